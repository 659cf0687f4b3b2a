// Tests of the best-shot configuration record: reading "bestshot".
#include "Kyv_BestShot_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

constexpr const char* kFailed = "KyvAlgInterface_BestShot: parseJson: Failed to fully parse best shot JSON node";

TEST(KyvBestShotConfigTest, ParseJson_WhenEnableVaries_GivesRecordEitherWay) {
    struct Case {
        const char* json;
        bool enable;
        int32_t mode;  // user and active mode after the parse
    } cases[] = {
        {R"({"enable": true, "min-input-frames": 5, "output-frames": 1})", true, 1},
        {R"({"enable": false, "min-input-frames": 5, "output-frames": 1})", false, 0},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        auto record = Kyv_BestShot_config_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << c.json;
        EXPECT_EQ(record->algorithmId, KYV_ALGO_BEST_SHOT);
        EXPECT_EQ(record->enable, c.enable);
        EXPECT_EQ(record->minInputFrames, 5);
        EXPECT_EQ(record->outputFrames, 1);
        EXPECT_EQ(record->userMode.load(), c.mode) << c.json;
        EXPECT_EQ(record->activeMode.load(), c.mode) << c.json;
        EXPECT_EQ(record->isConfigEnable(), c.enable);
    }
}

TEST(KyvBestShotConfigTest, ParseJson_WhenKeyMissingOrMistyped_GivesNoRecord) {
    struct Case {
        const char* json;
        bool failedLine;  // the record's "Failed to fully parse" line
    } cases[] = {
        {R"(["bestshot"])", false},
        {R"({"min-input-frames": 5, "output-frames": 1})", true},
        {R"({"enable": false, "output-frames": 1})", true},
        {R"({"enable": true, "min-input-frames": 5})", true},
        {R"({"enable": "yes", "min-input-frames": 5, "output-frames": 1})", true},
        {R"({"enable": true, "min-input-frames": 5.5, "output-frames": 1})", true},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_BestShot_config_t::parseJson(doc, 0), nullptr) << c.json;
        EXPECT_EQ(log.count(kFailed), c.failedLine ? 1u : 0u) << c.json;
        if (!c.failedLine) {
            EXPECT_EQ(log.count("KyvAlgInterface_BestShot: parseJson: Object type expected but not found"), 1u);
        }
    }
}

TEST(KyvBestShotConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enable": [true, false], "min-input-frames": [5, 3], "output-frames": 1})");
    auto first = Kyv_BestShot_config_t::parseJson(doc, 0);
    auto second = Kyv_BestShot_config_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->enable);
    EXPECT_EQ(first->minInputFrames, 5);
    EXPECT_FALSE(second->enable);
    EXPECT_EQ(second->minInputFrames, 3);
    EXPECT_EQ(second->activeMode.load(), 0);
    // An imager without an entry cannot be read; the best-shot record is then refused.
    EXPECT_EQ(Kyv_BestShot_config_t::parseJson(doc, 2), nullptr);
}

TEST(KyvBestShotConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(R"({"enable": false, "min-input-frames": 5, "output-frames": 1})");
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    ASSERT_NE(Kyv_BestShot_config_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvAlgInterface_BestShot: DEBUG_logInfo: bestshot enabled=0"});
}

// Each output becomes a frame buffer of the capture: a count beyond the frame
// limit is refused where it is read, with a line naming the key; 0 or less
// makes no output and is read.
TEST(KyvBestShotConfigTest, ParseJson_WhenTheOutputCountIsBeyondTheLimit_RefusesNamingTheKey) {
    test::expectKeyBounds(R"({"enable": true, "min-input-frames": 5, "output-frames": 1})",
                          {{"/output-frames", INT32_MIN, 64}},
                          [](const rapidjson::Value& node) { return Kyv_BestShot_config_t::parseJson(node, 0) != nullptr; });
}

// The least burst is only compared with the frames at hand: any 32-bit value
// is read and kept.
TEST(KyvBestShotConfigTest, ParseJson_WhenTheLeastBurstIsAnyInt32_KeepsTheRecordAndTheValue) {
    test::expectKeysTakeAnyInt32(R"({"enable": true, "min-input-frames": 5, "output-frames": 1})",
                                 {{"/min-input-frames", 0, 64}}, [](const rapidjson::Value& node) {
                                     const auto record = Kyv_BestShot_config_t::parseJson(node, 0);
                                     return record != nullptr &&
                                            record->minInputFrames == node["min-input-frames"].GetInt();
                                 });
}

}  // namespace
}  // namespace kyv
