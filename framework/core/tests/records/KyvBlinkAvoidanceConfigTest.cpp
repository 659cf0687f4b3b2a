// Tests of the blink-avoidance record.
#include "Kyv_BlinkAvoidance_config_t.h"

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// A disabled section still gives a record, with both modes 0 and the default threshold 0.1, so
// callers must look at enable and not just at the pointer. Arrays are read per imager: imager 1
// takes true and 0.3 in the last case.
TEST(KyvBlinkAvoidanceConfigTest, ParseJson_WhenEnableVaries_GivesRecordWithItsModes) {
    struct Case {
        const char* json;
        int32_t imager;
        bool enable;
        float threshold;
    } cases[] = {
        {R"({"enable": true, "ref-frame-threshold": 0.25})", 0, true, 0.25f},
        {R"({"enable": false})", 0, false, 0.1f},
        {R"({"enable": [false, true], "ref-frame-threshold": [0.2, 0.3]})", 1, true, 0.3f},
    };
    for (const Case& c : cases) {
        auto doc = parseDoc(c.json);
        auto record = Kyv_BlinkAvoidance_config_t::parseJson(doc, c.imager);
        ASSERT_NE(record, nullptr) << c.json;
        EXPECT_EQ(record->algorithmId, KYV_ALGO_BLINK_AVOIDANCE);
        EXPECT_EQ(record->enable, c.enable) << c.json;
        EXPECT_FLOAT_EQ(record->refFrameThreshold, c.threshold) << c.json;
        // Both modes follow enable at parsing: 1 when it is on, 0 when it is off.
        EXPECT_EQ(record->userMode.load(), c.enable ? 1 : 0) << c.json;
        EXPECT_EQ(record->activeMode.load(), c.enable ? 1 : 0) << c.json;
        EXPECT_EQ(record->isConfigEnable(), c.enable) << c.json;
    }
}

// "enable" is needed in every section, and "ref-frame-threshold" becomes necessary once enable is
// true; the default of 0.1 does not stand in for it then. A value that is not an object is
// reported with a line of its own.
TEST(KyvBlinkAvoidanceConfigTest, ParseJson_WhenAKeyFails_GivesNothing) {
    struct Case {
        const char* json;
        const char* log;
    } cases[] = {
        {"{}", "KyvBlinkAvoidanceConfig: parseJson: Failed to fully parse blink avoidance JSON node"},
        {R"({"enable": true})", "KyvBlinkAvoidanceConfig: parseJson: Failed to fully parse blink avoidance JSON node"},
        {"7", "KyvBlinkAvoidanceConfig: parseJson: Object type expected but not found"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        EXPECT_EQ(Kyv_BlinkAvoidance_config_t::parseJson(doc, 0), nullptr) << c.json;
        EXPECT_EQ(log.count(c.log), 1u) << c.json;
    }
}

TEST(KyvBlinkAvoidanceConfigTest, DebugLogInfo_WhenFlagThirtyThreeIsSet_LogsTheSwitch) {
    auto doc = parseDoc(R"({"enable": true, "ref-frame-threshold": 0.25})");
    LogCollector log;
    // The same document is parsed twice with this mask set, first with flag 33 at 0 and then at 1.
    // The single expected line therefore comes from the second parse and shows that the mask alone
    // does not log.
    gKyvLogDD = 0x200000;
    Kyv_BlinkAvoidance_config_t::parseJson(doc, 0);
    gKyvAlgorithmDebugFlags[33] = 1;
    Kyv_BlinkAvoidance_config_t::parseJson(doc, 0);
    // Both globals are shared by the whole process, so they go back to 0 before the check and
    // later tests do not log because of this one.
    gKyvAlgorithmDebugFlags[33] = 0;
    gKyvLogDD = 0;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvBlinkAvoidanceConfig: DEBUG_logInfo: blink avoidance enabled=1"});
}

}  // namespace
}  // namespace kyv
