// Tests of the background face-analysis configuration: keys, ranges, per-imager values, dump.
#include "Kyv_BG_FA_config_t.h"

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

// Feeds JSON sections to Kyv_BG_FA_config_t::parseJson and checks the record or null it returns
// together with the lines logged meanwhile. The table test parses each section under a fresh log
// collector, so one case's lines cannot count in the next. A section that is disabled or lacks
// "enable" must give null silently, while a faulty one in the table must give null and exactly one
// error line of this class. The other tests cover the debug dump and the limits of the rest
// values.
TEST(Kyv_BG_FA_config_t, ParseJson_WhenSectionVaries_GivesRecordOrItsMessage) {
    const char* kFailed = "Kyv_BG_FA_config_t: parseJson: Failed to fully parse JSON node";
    const struct {
        const char* json;
        // Selects the entry of values given as lists: index 1 takes 300 from [100, 300] and 1 from
        // [4, 1], while plain values such as 10 apply to any index.
        int32_t sensorIndex;
        std::vector<int32_t> fields;  // period, smile rest, blink rest, divisor; empty for no record
        std::string error;            // our error line, empty when none
    } cases[] = {
            {R"({"enable": true, "schedule-period-ms": 100, "smile-rest-value": 10, "blink-rest-value": 20,
                 "smoothing-divisor": 4})", 0, {100, 10, 20, 4}, ""},
            {R"({"enable": true, "schedule-period-ms": [100, 300], "smile-rest-value": 10, "blink-rest-value": 20,
                 "smoothing-divisor": [4, 1]})", 1, {300, 10, 20, 1}, ""},
            {R"({"enable": false})", 0, {}, ""},
            {R"({"schedule-period-ms": 100})", 0, {}, ""},
            {R"("face")", 0, {}, "Kyv_BG_FA_config_t: parseJson: Object type expected but not found"},
            {R"({"enable": true, "schedule-period-ms": 100, "smile-rest-value": 10, "blink-rest-value": 20})", 0, {},
             kFailed},
            {R"({"enable": true, "schedule-period-ms": "100", "smile-rest-value": 10, "blink-rest-value": 20,
                 "smoothing-divisor": 4})", 0, {}, kFailed},
            // The period is held to 0..300 ms where it is used, and a divisor
            // of 0 keeps the offline values: any whole number loads.
            {R"({"enable": true, "schedule-period-ms": 100, "smile-rest-value": 10, "blink-rest-value": 20,
                 "smoothing-divisor": 0})", 0, {100, 10, 20, 0}, ""},
            {R"({"enable": true, "schedule-period-ms": -5, "smile-rest-value": 10, "blink-rest-value": 20,
                 "smoothing-divisor": -2147483648})", 0, {-5, 10, 20, INT32_MIN}, ""},
            {R"({"enable": true, "schedule-period-ms": 2147483647, "smile-rest-value": 10, "blink-rest-value": 20,
                 "smoothing-divisor": 2147483647})", 0, {INT32_MAX, 10, 20, INT32_MAX}, ""},
    };
    for (const auto& c : cases) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(c.json);
        auto record = Kyv_BG_FA_config_t::parseJson(doc, c.sensorIndex);
        size_t ours = 0;
        // rfind with position 0 matches only at the start of the line, so this adds 1 for a line
        // under this class's tag and 0 for lines logged under other tags.
        for (const auto& line : log.lines()) ours += line.rfind("Kyv_BG_FA_config_t:", 0) == 0;
        EXPECT_EQ(ours, c.error.empty() ? 0u : 1u) << c.json;
        if (!c.error.empty()) {
            EXPECT_EQ(log.count(c.error), 1u) << c.json;
        }
        // A case without fields ends here, before the record is dereferenced below.
        if (c.fields.empty()) {
            EXPECT_EQ(record, nullptr) << c.json;
            continue;
        }
        ASSERT_NE(record, nullptr) << c.json;
        EXPECT_EQ((std::vector<int32_t>{record->schedulePeriodMs, record->smileRestValue, record->blinkRestValue,
                                        record->smoothingDivisor}),
                  c.fields);
        EXPECT_EQ(record->algorithmId, KYV_ALGO_BG_FACE_ANALYSIS);
        // Shows that parseJson ran initDynamicParams after reading the keys, since that call
        // derives the active mode from enable.
        EXPECT_EQ(record->activeMode.load(), 1);
    }
}

TEST(Kyv_BG_FA_config_t, ParseJson_WhenDumpBitSet_LogsTheRecord) {
    auto doc = test::parseDoc(R"({"enable": true, "schedule-period-ms": 50, "smile-rest-value": 1, "blink-rest-value": 2,
                        "smoothing-divisor": 3})");
    // Declared outside the block below so that the collected lines can still be counted once the
    // mask is gone.
    test::LogCollector log;
    {
        // parseJson dumps the record only while KYV_LOGDD_CONFIG_DUMP is set in gKyvLogDD, so the
        // parse has to happen within this object's lifetime.
        test::ScopedDebugMask mask(0x200000);
        ASSERT_NE(Kyv_BG_FA_config_t::parseJson(doc, 0), nullptr);
    }
    EXPECT_EQ(log.count("Kyv_BG_FA_config_t: DEBUG_logInfo: enable=1, schedulePeriodMs=50, smileRestValue=1, "
                        "blinkRestValue=2, smoothingDivisor=3"),
              1u);
}

// The rest values are degrees in percent, as the faces' own.
TEST(Kyv_BG_FA_config_t, ParseJson_WhenARestValueIsOutOfRange_RefusesNamingTheKey) {
    // The bounds repeat kMaxDegree of the parser, so a change there must be made here too. The
    // period and the divisor are not listed because parseJson takes any int32 for them.
    test::expectKeyBounds(R"({"enable": true, "schedule-period-ms": 200, "smile-rest-value": 0, "blink-rest-value": 0,
                              "smoothing-divisor": 4})",
                          {{"/smile-rest-value", 0, 100}, {"/blink-rest-value", 0, 100}},
                          [](const rapidjson::Value& node) { return Kyv_BG_FA_config_t::parseJson(node, 0) != nullptr; });
}

}  // namespace
}  // namespace kyv
