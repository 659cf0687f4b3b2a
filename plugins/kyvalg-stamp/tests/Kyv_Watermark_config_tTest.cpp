// Tests of the watermark configuration: enable-only parsing, per-imager switch, capability, user mode.
#include "Kyv_Watermark_config_t.h"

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

// Feeds short JSON documents to parseJson and checks the record that comes back, then what an
// enabled and a disabled record do with a mode change and with the capabilities. An enabled node
// gives a record with both modes at 1 and the watermark itself still off, without size or file.
// Other nodes give null, and just the node that is not an object also logs an error. With an
// array, the sensor index picks the element, so [false, true] gives no record for imager 0 and one
// for imager 1.
TEST(Kyv_Watermark_config_t, ParseJson_WhenNodeVaries_GivesRecordOnlyWhenEnabled) {
    const struct {
        const char* json;
        int32_t sensorIndex;
        bool record;
        const char* error;  // our error line, null when none
    } cases[] = {
            {R"({"enable": true})", 0, true, nullptr},
            {R"({"enable": false})", 0, false, nullptr},
            {R"({})", 0, false, nullptr},
            {R"({"enable": "yes"})", 0, false, nullptr},
            {R"(true)", 0, false, "KyvAlgInterface_Watermark: parseJson: Object type expected but not found"},
            {R"({"enable": [false, true]})", 0, false, nullptr},
            {R"({"enable": [false, true]})", 1, true, nullptr},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        auto record = Kyv_Watermark_config_t::parseJson(doc, c.sensorIndex);
        EXPECT_EQ(record != nullptr, c.record) << c.json << " imager " << c.sensorIndex;
        size_t ours = 0;
        // rfind with position 0 matches only at the start of the line, so this counts lines under
        // our own tag and ignores errors logged under others.
        for (const auto& line : log.lines()) ours += line.rfind("KyvAlgInterface_Watermark:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u);
        }
        // A null record has no fields to check; the log checks above have already run for it.
        if (!record) continue;
        EXPECT_EQ(record->algorithmId, KYV_ALGO_WATERMARK);
        EXPECT_EQ(record->userMode.load(), 1);
        EXPECT_EQ(record->activeMode.load(), 1);
        EXPECT_TRUE(record->needCheckUserMode);
        EXPECT_FALSE(record->waterMarkEnabled);
        EXPECT_EQ(record->watermarkWidth, 0);
        EXPECT_TRUE(record->watermarkFile.empty());
    }
}

TEST(Kyv_Watermark_config_t, UpdateAndCapabilities_WhenEnabledOrNot_ActOnlyOnEnabledRecord) {
    auto doc = test::parseDoc(R"({"enable": true})");
    auto record = Kyv_Watermark_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    // The user mode is switched off before the capabilities are asked for, so the check below also
    // shows that publishing does not depend on that mode.
    record->updateWatermarkParams(KYV_MODE_OFF);
    EXPECT_EQ(record->userMode.load(), KYV_MODE_OFF);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(caps->getIntArrCaps(64), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(64), (std::vector<int32_t>{1}));

    // Built directly and never enabled, as parseJson gives no record for a disabled node. The mode
    // change must leave its user mode at 0.
    Kyv_Watermark_config_t disabled;
    disabled.updateWatermarkParams(KYV_MODE_ON);
    EXPECT_EQ(disabled.userMode.load(), 0);
    // A fresh object, since the first one already holds entry 64.
    auto none = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(none);
    EXPECT_EQ(none->getIntArrCaps(64), nullptr);
}

TEST(Kyv_Watermark_config_t, ParseJson_WhenDumpBitSet_LogsTheSwitch) {
    auto doc = test::parseDoc(R"({"enable": true})");
    test::LogCollector log;
    {
        // The block limits the mask to the parse. The collector outlives it, so the lines can be
        // counted afterwards.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_Watermark_config_t::parseJson(doc, 0), nullptr);
    }
    EXPECT_EQ(log.count("KyvAlgInterface_Watermark: DEBUG_logInfo: KyvWatermarkInParams: enable=1"), 1u);
}

}  // namespace
}  // namespace kyv
