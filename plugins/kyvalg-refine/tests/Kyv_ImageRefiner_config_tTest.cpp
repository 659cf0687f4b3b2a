// Tests of the image-refiner configuration: parsing, per-imager quality, capability, user mode.
#include "Kyv_ImageRefiner_config_t.h"

#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Separates two kinds of null result: a node that is disabled or has no enable key gives no error
// line, while an enabled one with a missing, quoted or out-of-range quality gives exactly one.
// With the array [90, 85], sensor 1 gets 85 and sensor 2 lies past the end, so it fails.
TEST(Kyv_ImageRefiner_config_t, ParseJson_WhenNodeVaries_GivesRecordOrItsMessage) {
    const struct {
        const char* json;
        int32_t sensorIndex;
        int32_t quality;    // expected quality, -1 for no record
        const char* error;  // our error line, null when none
    } cases[] = {
            {R"({"enable": true, "quality": 95})", 0, 95, nullptr},
            {R"({"enable": true, "quality": [90, 85]})", 1, 85, nullptr},
            {R"({"enable": false, "quality": 95})", 0, -1, nullptr},
            {R"({"quality": 95})", 0, -1, nullptr},
            {R"({"enable": true})", 0, -1, "KyvAlgInterface_ImageRefiner: parseJson: Failed to fully parse JSON node"},
            {R"({"enable": true, "quality": "95"})", 0, -1,
             "KyvAlgInterface_ImageRefiner: parseJson: Failed to fully parse JSON node"},
            {R"({"enable": true, "quality": [90, 85]})", 2, -1,
             "KyvAlgInterface_ImageRefiner: parseJson: Failed to fully parse JSON node"},
            {R"([])", 0, -1, "KyvAlgInterface_ImageRefiner: parseJson: Object type expected but not found"},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        auto record = Kyv_ImageRefiner_config_t::parseJson(doc, c.sensorIndex);
        size_t ours = 0;
        // rfind with position 0 matches only at the start of the line, making this a prefix test
        // whose bool adds 0 or 1. Lines under other tags are left out of the count.
        for (const auto& line : log.lines()) ours += line.rfind("KyvAlgInterface_ImageRefiner:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
        // The continue keeps the checks below from dereferencing a null record.
        if (c.quality < 0) {
            EXPECT_EQ(record, nullptr) << c.json;
            continue;
        }
        ASSERT_NE(record, nullptr) << c.json;
        EXPECT_EQ(record->quality, c.quality);
        EXPECT_EQ(record->algorithmId, KYV_ALGO_IMAGE_REFINER);
        EXPECT_EQ(record->userMode.load(), 1);
        EXPECT_EQ(record->activeMode.load(), 1);
        EXPECT_TRUE(record->needCheckUserMode);
    }
}

// The literal 65 pins the numeric key under which setCapabilities stores its list, so changing the
// constant's value fails here.
TEST(Kyv_ImageRefiner_config_t, UpdateAndCapabilities_WhenEnabledOrNot_ActOnlyOnEnabledRecord) {
    auto doc = test::parseDoc(R"({"enable": true, "quality": 90})");
    auto record = Kyv_ImageRefiner_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    record->updateImageRefinerParams(KYV_MODE_AUTO);
    EXPECT_EQ(record->userMode.load(), KYV_MODE_AUTO);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    ASSERT_NE(caps->getIntArrCaps(65), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(65), (std::vector<int32_t>{1}));

    // Built without parsing, so enable is still false and userMode 0. Both calls must then leave
    // no trace.
    Kyv_ImageRefiner_config_t disabled;
    disabled.updateImageRefinerParams(KYV_MODE_ON);
    EXPECT_EQ(disabled.userMode.load(), 0);
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(65), nullptr);
}

TEST(Kyv_ImageRefiner_config_t, ParseJson_WhenDumpBitSet_LogsTheSwitch) {
    auto doc = test::parseDoc(R"({"enable": true, "quality": 90})");
    // Declared outside the block so that it outlives the mask and can still be read afterwards.
    test::LogCollector log;
    {
        // The mask needs to cover only the parse, since parseJson itself triggers the dump; the
        // test never calls DEBUG_logInfo.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_ImageRefiner_config_t::parseJson(doc, 0), nullptr);
    }
    EXPECT_EQ(log.count("KyvAlgInterface_ImageRefiner: DEBUG_logInfo: KyvImageRefinerInParams: enable=1"), 1u);
}

}  // namespace
}  // namespace kyv
