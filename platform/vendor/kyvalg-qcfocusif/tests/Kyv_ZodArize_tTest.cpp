// Tests of the ZodArize configuration: keys, counts, per-imager values, dump.
#include "Kyv_ZodArize_t.h"

#include <cstdint>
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

TEST(Kyv_ZodArize_t, ParseJson_WhenSectionVaries_GivesRecordOrItsMessage) {
    const char* kFailed = "Kyv_ZodArize_t: parseJson: Failed to fully parse JSON node";
    const struct {
        const char* json;
        int32_t sensorIndex;
        std::vector<int32_t> fields;  // frames, outputs, dump; empty for no record
        const char* error;            // our error line, null when none
    } cases[] = {
            {R"({"enable": true, "num-frames": 5, "num-output-frames": 2, "frame-dump": true})", 0, {5, 2, 1}, nullptr},
            {R"({"enable": true, "num-frames": [5, 7], "num-output-frames": 1, "frame-dump": [true, false]})", 1,
             {7, 1, 0}, nullptr},
            {R"({"enable": false, "num-frames": 5})", 0, {}, nullptr},
            {R"({})", 0, {}, nullptr},
            {R"([5])", 0, {}, "Kyv_ZodArize_t: parseJson: Object type expected but not found"},
            {R"({"enable": true, "num-frames": 5, "frame-dump": true})", 0, {}, kFailed},
            {R"({"enable": true, "num-frames": 5, "num-output-frames": "2", "frame-dump": true})", 0, {}, kFailed},
            {R"({"enable": true, "num-frames": [5, 7], "num-output-frames": 1, "frame-dump": true})", 2, {}, kFailed},
            // The merge and the plug-in refuse fewer than one frame themselves.
            {R"({"enable": true, "num-frames": 0, "num-output-frames": 1, "frame-dump": true})", 0, {0, 1, 1},
             nullptr},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        auto record = Kyv_ZodArize_t::parseJson(doc, c.sensorIndex);
        size_t ours = 0;
        for (const auto& line : log.lines()) ours += line.rfind("Kyv_ZodArize_t:", 0) == 0;
        EXPECT_EQ(ours, c.error != nullptr ? 1u : 0u) << c.json;
        if (c.error != nullptr) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
        if (c.fields.empty()) {
            EXPECT_EQ(record, nullptr) << c.json;
            continue;
        }
        ASSERT_NE(record, nullptr) << c.json;
        EXPECT_EQ((std::vector<int32_t>{record->frameCount, record->outputFrameCount, record->dumpEnable}), c.fields);
        EXPECT_EQ(record->algorithmId, KYV_ALGO_ZODARIZE);
        EXPECT_EQ(record->activeMode.load(), 1);
        EXPECT_EQ(record->userMode.load(), 0);
        EXPECT_TRUE(record->needCheckUserMode);
    }
}

TEST(Kyv_ZodArize_t, ParseJson_WhenDumpBitSet_LogsTheRecord) {
    auto doc = test::parseDoc(R"({"enable": true, "num-frames": 5, "num-output-frames": 2, "frame-dump": false})");
    test::LogCollector log;
    {
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_ZodArize_t::parseJson(doc, 0), nullptr);
    }
    EXPECT_EQ(log.count("Kyv_ZodArize_t: DEBUG_logInfo: enable=1, frameCount=5, outputFrameCount=2, dumpEnable=0, "
                        "userMode=0"),
              1u);
}

// Each output becomes a frame buffer of the capture: more than 64 are refused
// where the count is read; 0 or less makes none, and the plug-in then
// refuses to run.
TEST(Kyv_ZodArize_t, ParseJson_WhenTheOutputCountIsBeyondTheLimit_RefusesNamingTheKey) {
    test::expectKeyBounds(R"({"enable": true, "num-frames": 4, "num-output-frames": 1, "frame-dump": false})",
                          {{"/num-output-frames", INT32_MIN, 64}},
                          [](const rapidjson::Value& node) { return Kyv_ZodArize_t::parseJson(node, 0) != nullptr; });
}

// The frames merged are only compared with the frames at hand (the merge
// refuses fewer than one itself): any 32-bit value is read and kept.
TEST(Kyv_ZodArize_t, ParseJson_WhenTheFrameCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    test::expectKeysTakeAnyInt32(R"({"enable": true, "num-frames": 4, "num-output-frames": 1, "frame-dump": false})",
                                 {{"/num-frames", 0, 64}}, [](const rapidjson::Value& node) {
                                     const auto record = Kyv_ZodArize_t::parseJson(node, 0);
                                     return record != nullptr && record->frameCount == node["num-frames"].GetInt();
                                 });
}

}  // namespace
}  // namespace kyv
