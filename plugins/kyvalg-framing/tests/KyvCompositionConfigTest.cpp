// Tests of the composition configuration record: reading "composition" and its capability.
#include "Kyv_Composition_config_t.h"

#include <cstdint>
#include <string>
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

// This is LOG_TAG, then kFrame's failure text with its %s filled by the parsing function's name,
// so it changes together with either of them.
constexpr const char* kFailed = "KyvAlgInterface_Composition: parseJson: Failed to fully parse Composition JSON node";

// Has to stay enabled and complete: the tests below remove or replace one key at a time and put
// the outcome down to that key.
const char* const kFixture = R"({
    "enable": true, "ruleOfThirds-enable": true, "leveler-enable": false, "min-input-frames": 1,
    "output-frames": 1, "leveler-lower-angle-bound": 0.5, "leveler-upper-angle-bound": 15.0
})";

TEST(KyvCompositionConfigTest, ParseJson_WhenEnabled_ReadsEveryKeyAndTurnsOn) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_Composition_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_COMPOSITION);
    EXPECT_TRUE(record->enable);
    EXPECT_TRUE(record->ruleOfThirdsEnable);
    EXPECT_FALSE(record->levelerEnable);
    EXPECT_EQ(record->minInputFrames, 1);
    EXPECT_EQ(record->outputFrames, 1);
    EXPECT_FLOAT_EQ(record->levelerLowerAngleBound, 0.5f);
    EXPECT_FLOAT_EQ(record->levelerUpperAngleBound, 15.0f);
    // The two modes are not in the fixture; parseJson's second callback sets them once the record
    // is known to be enabled.
    EXPECT_EQ(record->userMode.load(), 1);
    EXPECT_EQ(record->activeMode.load(), 1);
    // Neither callback of parseJson sets algorithmMode, so this checks the shared parsing or the
    // base class.
    EXPECT_EQ(record->algorithmMode.load(), 1);
    EXPECT_TRUE(record->isConfigEnable());
}

TEST(KyvCompositionConfigTest, ParseJson_WhenAnyKeyMissingOrMistyped_GivesNoRecord) {
    // "enable" is left out because its absence means a disabled record, which has another message
    // and is covered by the next test.
    for (const char* key : {"ruleOfThirds-enable", "leveler-enable", "min-input-frames", "output-frames",
                            "leveler-lower-angle-bound", "leveler-upper-angle-bound"}) {
        for (bool remove : {true, false}) {
            // Parsed anew for each variant, since the removal or replacement below changes the
            // document.
            auto doc = test::parseDoc(kFixture);
            if (remove) {
                doc.RemoveMember(key);
            } else {
                // A string is the wrong type for all six keys, so one replacement serves the
                // bools, integers and floats alike.
                doc[key].SetString("1");
            }
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(Kyv_Composition_config_t::parseJson(doc, 0), nullptr) << key;
            // Exactly one line: the failure is reported once for the node.
            EXPECT_EQ(log.count(kFailed), 1u) << key;
        }
    }
}

TEST(KyvCompositionConfigTest, ParseJson_WhenNotObjectOrDisabled_GivesNoRecordWithItsMessage) {
    struct Case {
        const char* json;
        const char* line;
    } cases[] = {
        {R"([])", "KyvAlgInterface_Composition: parseJson: Object type expected but not found"},
        {R"({"enable": false, "ruleOfThirds-enable": true})",
         "KyvAlgInterface_Composition: parseJson: super Kyv_Composition_config_t not enabled on sensor 1"},
        {R"({"ruleOfThirds-enable": true})",
         "KyvAlgInterface_Composition: parseJson: super Kyv_Composition_config_t not enabled on sensor 1"},
    };
    // The disabled cases also lack most other keys, yet no parse failure is logged, so enable
    // decides before missing keys count. A missing enable is treated like false.
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log;
        EXPECT_EQ(Kyv_Composition_config_t::parseJson(doc, 1), nullptr) << c.json;
        // The collector has no level filter here and the whole list is compared, so an extra line
        // of another kind would fail the case.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.json;
    }
}

TEST(KyvCompositionConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    // An array gives one entry per sensor, picked by sensorIndex, while a plain value such as the
    // upper bound of 20 serves all of them.
    auto doc = test::parseDoc(R"({"enable": [false, true], "ruleOfThirds-enable": true, "leveler-enable": [true, false],
                         "min-input-frames": 1, "output-frames": 1, "leveler-lower-angle-bound": [1.0, 2.0],
                         "leveler-upper-angle-bound": 20})");
    // Entry 0 of enable is false, so the same node gives no record for this sensor.
    EXPECT_EQ(Kyv_Composition_config_t::parseJson(doc, 0), nullptr);
    auto second = Kyv_Composition_config_t::parseJson(doc, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->levelerEnable);
    EXPECT_FLOAT_EQ(second->levelerLowerAngleBound, 2.0f);
    EXPECT_FLOAT_EQ(second->levelerUpperAngleBound, 20.0f);
}

TEST(KyvCompositionConfigTest, SetCapabilities_WhenEnabledOrNot_PublishesOnlyWhenEnabled) {
    auto doc = test::parseDoc(kFixture);
    auto record = Kyv_Composition_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The literal 52 pins the number that readers of the capability see; changing the value of
    // KYV_CAPS_COMPOSITION would fail here.
    ASSERT_NE(caps->getIntArrCaps(52), nullptr);
    EXPECT_EQ(*caps->getIntArrCaps(52), (std::vector<int32_t>{0, 1}));

    // A record that was never parsed is disabled by default, so nothing is published.
    Kyv_Composition_config_t disabled;
    auto untouched = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(untouched);
    EXPECT_EQ(untouched->getIntArrCaps(52), nullptr);
    std::shared_ptr<KyvCapabilities> none;
    // There is nothing to expect afterwards: the call only has to return without touching the null
    // pointer.
    record->setCapabilities(none);
}

TEST(KyvCompositionConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsTheRecordOnParse) {
    auto doc = test::parseDoc(kFixture);
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    // The test never calls DEBUG_logInfo itself, so the line shows that parsing dumps the finished
    // record when this mask bit is set.
    ASSERT_NE(Kyv_Composition_config_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvAlgInterface_Composition: DEBUG_logInfo: Composition enabled=1"});
}

// The two frame counts are read and kept as given: nothing in the plug-in
// or the adapter counts frames by them, so no value of theirs costs the
// record.
TEST(KyvCompositionConfigTest, ParseJson_WhenAFrameCountIsAnyInt32_KeepsTheRecordAndTheValue) {
    for (const char* key : {"min-input-frames", "output-frames"}) {
        // 64-bit values let one list hold both int32 limits and be passed to SetInt64; each of
        // them still fits the int32 the record reads.
        for (const int64_t value : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{65}, int64_t{INT32_MAX}}) {
            SCOPED_TRACE(std::string(key) + " = " + std::to_string(value));
            auto doc = test::parseDoc(kFixture);
            doc[key].SetInt64(value);
            test::LogCollector errors(ANDROID_LOG_ERROR);
            const auto record = Kyv_Composition_config_t::parseJson(doc, 0);
            ASSERT_NE(record, nullptr);
            // The int32 field is widened for the comparison, so a value cut or clamped on the way
            // in would show.
            EXPECT_EQ(std::string(key) == "output-frames" ? record->outputFrames : record->minInputFrames, value);
            EXPECT_EQ(errors.lines(), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace kyv
