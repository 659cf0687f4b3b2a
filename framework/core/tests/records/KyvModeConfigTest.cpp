// Tests of the stream-mode sizing sections.
#include "Kyv_Mode_config_t.h"

#include <string>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

TEST(KyvModeConfigTest, ParseJson_WhenThresholdVaries_HoldsItInNanoseconds) {
    const std::string kSizes = R"("ringbuffer-max-size": [12, 16], "framehist-max-size": 40,
        "rb-non-fullframe-entry-size": 6, "topscore-based-frame-sel": true)";
    struct Case {
        std::string json;
        int32_t imager;
        bool ok;
        int64_t thresholdNs;
    } cases[] = {
        {"{" + kSizes + "}", 0, true, 10000000},
        {"{" + kSizes + R"(, "ts-frame-thresh-ms": 0})", 0, true, 0},
        {"{" + kSizes + R"(, "ts-frame-thresh-ms": 25})", 1, true, 25000000},
        // An optional key that does not read keeps the default.
        {"{" + kSizes + R"(, "ts-frame-thresh-ms": "25"})", 0, true, 10000000},
        {R"({"ringbuffer-max-size": 12})", 0, false, 0},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = Kyv_Mode_config_t::parseJson(doc, c.imager);
        ASSERT_EQ(record != nullptr, c.ok) << c.json;
        if (record) {
            EXPECT_EQ(record->tsFrameThreshNs, c.thresholdNs) << c.json;
            EXPECT_EQ(record->ringBufferMaxSize, c.imager == 0 ? 12 : 16);
            EXPECT_TRUE(record->topScoreBasedFrameSel);
        } else {
            EXPECT_EQ(log.count("KyvModeConfig: parseJson: failed to parse all buffers config"), 1u) << c.json;
        }
    }
}

TEST(KyvModeConfigTest, ParseJson_WhenSizesVary_RefusesOnlyANegativeHistory) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"({"ringbuffer-max-size": 0, "framehist-max-size": 0, "rb-non-fullframe-entry-size": -1,
             "topscore-based-frame-sel": false})",
         true},
        {R"({"ringbuffer-max-size": 10, "framehist-max-size": -1, "rb-non-fullframe-entry-size": 8,
             "topscore-based-frame-sel": false})",
         false},
    };
    for (const Case& c : cases) {
        auto doc = parseDoc(c.json);
        auto record = Kyv_Mode_config_t::parseJson(doc, 0);
        ASSERT_EQ(record != nullptr, c.ok) << c.json;
        if (record) {
            EXPECT_EQ(record->ringBufferMaxSize, 0);
            EXPECT_EQ(record->frameHistMaxSize, 0);
            EXPECT_EQ(record->rbNonFullframeEntrySize, -1);
        }
    }
}

}  // namespace
}  // namespace kyv
