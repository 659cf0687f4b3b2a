// Tests of the AI-scene base record: the shared keys, the stop at the first bad key and the capability.
#include "Kyv_AISD_config_t.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;

// analysisDelayMs holds one entry per imager, while the other values are single and serve both
// imagers. A missing key fails the parse, so a key that the record comes to require must be added
// here too.
const char* const kAisd = R"({"enabled": true, "analysisDelayMs": [500, 800], "macroLensPercentage": 0.1,
    "luxThresholdForNight": 20, "luxThresholdForPortrait": 30, "motionThresholdForAction": 5,
    "minZoomRatioForMoon": 4, "maxZoomRatioForPortrait": 8, "luxThresholdForFireworks": 2,
    "luxThresholdForHoliday": 3})";

TEST(KyvAisdConfigTest, ParseJsonDerived_WhenEveryKeyReads_FillsRecordPerImagerAndActivates) {
    auto doc = parseDoc(kAisd);
    for (int32_t imager : {0, 1}) {
        Kyv_AISD_config_t record;
        ASSERT_TRUE(record.parseJsonDerived(doc, imager));
        EXPECT_EQ(record.algorithmId, KYV_ALGO_AI_SCENE);
        // Imager n takes entry n of the two-entry array: 500 for imager 0 and 800 for imager 1.
        EXPECT_EQ(record.analysisDelayMs, imager == 0 ? 500 : 800);
        EXPECT_FLOAT_EQ(record.macroLensPercentage, 0.1f);
        EXPECT_FLOAT_EQ(record.luxThresholdForHoliday, 3.0f);
        EXPECT_EQ(record.activeMode.load(), 1);
        EXPECT_TRUE(record.needCheckUserMode);
    }
}

TEST(KyvAisdConfigTest, ParseJsonDerived_WhenAKeyIsBad_StopsThereAndKeepsLaterDefaults) {
    auto doc = parseDoc(kAisd);
    doc["luxThresholdForNight"].SetString("bright");
    Kyv_AISD_config_t record;
    // 77 differs from the document's 30, so it survives only if the parser stopped at
    // luxThresholdForNight before it came to this field. macroLensPercentage is read earlier and
    // so does get its 0.1.
    record.luxThresholdForPortrait = 77.0f;  // a default the parser put in
    LogCollector log;
    EXPECT_FALSE(record.parseJsonDerived(doc, 0));
    EXPECT_EQ(log.count("KyvAlgInterface_AISD: parseJsonDerived: bad json parse for ai-scene-detect."), 1u);
    EXPECT_FLOAT_EQ(record.macroLensPercentage, 0.1f);
    EXPECT_FLOAT_EQ(record.luxThresholdForPortrait, 77.0f);
    EXPECT_EQ(record.activeMode.load(), 0);
}

TEST(KyvAisdConfigTest, ParseJsonDerived_WhenAKeyIsMissing_StopsThereWithTheSameLine) {
    auto doc = parseDoc(kAisd);
    doc.RemoveMember("motionThresholdForAction");
    Kyv_AISD_config_t record;
    record.minZoomRatioForMoon = 2.0f;  // a default the parser put in
    LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_FALSE(record.parseJsonDerived(doc, 0));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"KyvJsonUtils: parseJsonDerived: Error: missing JSON value: motionThresholdForAction",
                                        "KyvAlgInterface_AISD: parseJsonDerived: bad json parse for ai-scene-detect."}));
    // The stop lies between these two fields: the portrait threshold, read before
    // motionThresholdForAction, has the document's 30, while the moon zoom keeps its preset 2
    // rather than 4.
    EXPECT_FLOAT_EQ(record.luxThresholdForPortrait, 30.0f);
    EXPECT_FLOAT_EQ(record.minZoomRatioForMoon, 2.0f);
    EXPECT_EQ(record.activeMode.load(), 0);
}

TEST(KyvAisdConfigTest, ParseJsonDerived_WhenNotEnabled_FailsQuietlyUnlessFlagged) {
    const char* kNotEnabled = "KyvAlgInterface_AISD: parseJsonDerived: no AISD enabled on this device/sensor.";
    // False, absent, and a string where a bool belongs all count as not enabled.
    for (const char* json : {R"({"enabled": false})", R"({})", R"({"enabled": "yes"})"}) {
        auto doc = parseDoc(json);
        Kyv_AISD_config_t record;
        LogCollector log;
        EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << json;
        EXPECT_EQ(log.count(kNotEnabled), 0u) << json;
        // The flags are global, so this one goes back to 0 right after the call, before it can add
        // lines to other tests. The check between is an EXPECT, which carries on after a failure,
        // so the reset still runs.
        gKyvAlgorithmDebugFlags[12] = 1;
        EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << json;
        gKyvAlgorithmDebugFlags[12] = 0;
        EXPECT_EQ(log.count(kNotEnabled), 1u) << json;
    }
}

TEST(KyvAisdConfigTest, SetCapabilities_WhenEnabled_PublishesSceneDetection) {
    Kyv_AISD_config_t record;
    auto caps = std::make_shared<KyvCapabilities>();
    record.setCapabilities(caps);
    // A fresh record has enabled false and leaves the store empty, so the same store can be used
    // for the second call.
    EXPECT_TRUE(intCaps(*caps).empty());
    record.enabled = true;
    record.setCapabilities(caps);
    EXPECT_EQ(intCaps(*caps), (std::map<int32_t, std::vector<int32_t>>{{61, {1, 0}}}));
}

}  // namespace
}  // namespace kyv
