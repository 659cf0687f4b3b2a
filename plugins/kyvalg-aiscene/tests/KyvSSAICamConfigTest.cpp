// Tests of the Samsung AI camera record: its scene-code table and reading "ss-aicamera".
#include "Kyv_SS_AICam_config_t.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// The shared AI-scene keys, all of which the base record requires.
const std::string kSharedKeys = R"("analysisDelayMs": 500, "macroLensPercentage": 0.05, "luxThresholdForNight": 300.0,
    "luxThresholdForPortrait": 0.0, "motionThresholdForAction": 10.0, "minZoomRatioForMoon": 2.0,
    "maxZoomRatioForPortrait": 100.0, "luxThresholdForFireworks": 0.0, "luxThresholdForHoliday": 0.0)";

// A node of one imager: "enabled", the shared keys, then rest.
std::string node(bool enabled, const std::string& rest) {
    return std::string("{\"enabled\": ") + (enabled ? "true" : "false") + ", " + kSharedKeys + rest + "}";
}

const std::string kFixture = node(true, R"(,
    "ss-aicamera": {"confidenceThresholds": {"food": 610, "text": 620, "pet": 630, "moon": 640,
                                             "sunriseSunset": 650, "person": 660, "holidayLights": 670,
                                             "fireworks": 680}})");

TEST(KyvSSAICamConfigTest, SceneTable_WhenRead_HoldsTheEightCodesInOrder) {
    const struct {
        int32_t code;
        const char* key;
        int32_t scene;
    } expected[] = {
        {1, "food", 1}, {2, "text", 2}, {3, "pet", 3}, {4, "moon", 11},
        {5, "sunriseSunset", 10}, {6, "person", 0}, {7, "holidayLights", 9}, {8, "fireworks", 12},
    };
    ASSERT_EQ(std::size(KYV_SS_AICAM_SCENES), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(KYV_SS_AICAM_SCENES[i].code, expected[i].code) << i;
        EXPECT_STREQ(KYV_SS_AICAM_SCENES[i].key, expected[i].key) << i;
        EXPECT_EQ(KYV_SS_AICAM_SCENES[i].scene, expected[i].scene) << i;
    }
}

TEST(KyvSSAICamConfigTest, ParseJsonDerived_WhenComplete_ReadsSharedKeysAndThresholdsByCode) {
    auto doc = test::parseDoc(kFixture);
    Kyv_SS_AICam_config_t record;
    ASSERT_TRUE(record.parseJsonDerived(doc, 0));
    EXPECT_TRUE(record.enabled);
    EXPECT_EQ(record.analysisDelayMs, 500);
    EXPECT_EQ(record.activeMode.load(), 1);
    const std::map<int32_t, int32_t> expected{{1, 610}, {2, 620}, {3, 630}, {4, 640},
                                              {5, 650}, {6, 660}, {7, 670}, {8, 680}};
    EXPECT_EQ(record.confidenceThresholds, expected);
}

TEST(KyvSSAICamConfigTest, ParseJsonDerived_WhenAThresholdIsMissingOrMistyped_Fails) {
    for (const auto& scene : KYV_SS_AICAM_SCENES) {
        for (bool remove : {true, false}) {
            auto doc = test::parseDoc(kFixture);
            auto& thresholds = doc["ss-aicamera"]["confidenceThresholds"];
            if (remove) {
                thresholds.RemoveMember(scene.key);
            } else {
                thresholds[scene.key].SetDouble(0.5);
            }
            Kyv_SS_AICam_config_t record;
            EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << scene.key;
        }
    }
}

TEST(KyvSSAICamConfigTest, ParseJsonDerived_WhenVendorPartOrSharedPartRefused_FailsWithoutALine) {
    for (const std::string& json : {
                 node(true, ""),
                 node(true, R"(, "ss-aicamera": 1)"),
                 node(true, R"(, "ss-aicamera": {})"),
                 node(true, R"(, "ss-aicamera": {"confidenceThresholds": [1, 2]})"),
                 node(true, R"(, "ss-aicamera": {"confidenceThresholds": {"food": 1}})"),
                 node(false, R"(, "ss-aicamera": {"confidenceThresholds": {}})"),
         }) {
        auto doc = test::parseDoc(json);
        Kyv_SS_AICam_config_t record;
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << json;
        // The record is refused quietly: the parser that asked for it decides.
        EXPECT_TRUE(log.lines().empty()) << json << "\n" << ::testing::PrintToString(log.lines());
    }
}

TEST(KyvSSAICamConfigTest, ParseJsonDerived_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(node(true, R"(, "ss-aicamera":
        {"confidenceThresholds": {"food": [100, 200], "text": 1, "pet": 1, "moon": 1, "sunriseSunset": 1,
                                  "person": 1, "holidayLights": 1, "fireworks": 1}})"));
    Kyv_SS_AICam_config_t first;
    Kyv_SS_AICam_config_t second;
    ASSERT_TRUE(first.parseJsonDerived(doc, 0));
    ASSERT_TRUE(second.parseJsonDerived(doc, 1));
    EXPECT_EQ(first.confidenceThresholds[1], 100);
    EXPECT_EQ(first.confidenceThresholds[2], 1);
    EXPECT_EQ(second.confidenceThresholds[1], 200);
    EXPECT_EQ(second.confidenceThresholds[2], 1);
}

TEST(KyvSSAICamConfigTest, ParseJsonDerived_WhenASectionIsAListOfObjects_Fails) {
    const std::string thresholds = R"({"food": 100, "text": 1, "pet": 1, "moon": 1, "sunriseSunset": 1,
                                       "person": 1, "holidayLights": 1, "fireworks": 1})";
    for (const std::string& json : {
                 node(true, R"(, "ss-aicamera": [{"confidenceThresholds": )" + thresholds + "}]"),
                 node(true, R"(, "ss-aicamera": {"confidenceThresholds": [)" + thresholds + "]}"),
         }) {
        auto doc = test::parseDoc(json);
        ASSERT_FALSE(doc.HasParseError()) << json;
        for (int32_t imager : {0, 1}) {
            Kyv_SS_AICam_config_t record;
            EXPECT_FALSE(record.parseJsonDerived(doc, imager)) << json << " imager " << imager;
        }
    }
}

}  // namespace
}  // namespace kyv
