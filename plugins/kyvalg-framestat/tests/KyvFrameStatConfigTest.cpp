// Tests of the frame-statistics configuration record: reading "frame-stat".
#include "Kyv_frameStat_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Both values are plain scalars here, so imager index 0 reads them directly, without the
// per-imager lookup tested further down. The two modes are atomics, hence the load() calls; both
// must be 1 once "enable" is true.
TEST(KyvFrameStatConfigTest, ParseJson_WhenEnabled_ReadsBothSwitchesAndTurnsActive) {
    auto doc = test::parseDoc(R"({"enable": true, "secondDS": true})");
    auto record = Kyv_frameStat_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_FRAME_STAT);
    EXPECT_TRUE(record->enable);
    EXPECT_TRUE(record->secondDS);
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_EQ(record->algorithmMode.load(), 1);
}

// Separates a refusal that logs an error from a silent one. A false or absent "enable" just means
// the feature is off, so "secondDS" alone gives null without a message. Once "enable" is true,
// "secondDS" must be present and a real boolean: the number 1 is refused.
TEST(KyvFrameStatConfigTest, ParseJson_WhenNodeIsRefused_GivesNoRecordWithItsMessage) {
    struct Case {
        const char* json;
        const char* error;  // the record's error line, null for none
    } cases[] = {
        {R"([true])", "KYV_AlgInterface_frameStat: parseJson: Object type expected but not found"},
        {R"({"enable": false, "secondDS": true})", nullptr},
        {R"({"secondDS": true})", nullptr},
        {R"({"enable": true})", "KYV_AlgInterface_frameStat: parseJson: Failed to fully parse JSON node"},
        {R"({"enable": true, "secondDS": 1})",
         "KYV_AlgInterface_frameStat: parseJson: Failed to fully parse JSON node"},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        // Built anew for each case, so the count of 1 covers this parse alone.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_frameStat_config_t::parseJson(doc, 0), nullptr) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.json;
        }
    }
}

// The imager index selects the element in both arrays. Index 0 finds enable false, so its secondDS
// of true never matters; index 1 gives true and false, index 2 true and true.
TEST(KyvFrameStatConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [false, true, true], "secondDS": [true, false, true]})");
    EXPECT_EQ(Kyv_frameStat_config_t::parseJson(doc, 0), nullptr);
    auto second = Kyv_frameStat_config_t::parseJson(doc, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->secondDS);
    auto third = Kyv_frameStat_config_t::parseJson(doc, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->secondDS);
    // An imager without an entry has no value.
    EXPECT_EQ(Kyv_frameStat_config_t::parseJson(doc, 3), nullptr);
}

// The same parse runs twice: silent first, then with the mask set it must log exactly one line,
// with the booleans printed as 1.
TEST(KyvFrameStatConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(R"({"enable": true, "secondDS": true})");
    {
        test::LogCollector log;
        ASSERT_NE(Kyv_frameStat_config_t::parseJson(doc, 0), nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
    // Must be in place before the parse, because the record is logged during parseJson. 0x200000
    // is bit 21.
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    ASSERT_NE(Kyv_frameStat_config_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KYV_AlgInterface_frameStat: enable: 1 secondDS 1"});
}

}  // namespace
}  // namespace kyv
