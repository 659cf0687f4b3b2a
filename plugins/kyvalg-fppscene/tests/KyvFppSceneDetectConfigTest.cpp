// Tests of the Face++ scene-detection record: its class-name table and reading "facepp-scene-detect".
#include "Kyv_FPP_SceneDetectConfig_t.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// The 19 class names in name order with the AI scene each selects.
const std::vector<std::pair<std::string, int32_t>> kClasses = {
    {"BlueSky", 14}, {"Building", 0}, {"Cat", 3},    {"Document", 2},   {"Dog", 3},        {"Face", 0},
    {"Fireworks", 12}, {"Flower", 0}, {"Food", 1},   {"Meadow", 0},     {"Night", 0},      {"Plants", 0},
    {"SandBeach", 0}, {"Snow", 0},   {"Succulents", 0}, {"Sunriseset", 10}, {"christmas", 9}, {"kids", 5},
    {"moon", 11},
};

// The shared AI-scene keys, all of which the base record requires.
const std::string kSharedKeys = R"("analysisDelayMs": 500, "macroLensPercentage": 0.05, "luxThresholdForNight": 300.0,
    "luxThresholdForPortrait": 0.0, "motionThresholdForAction": 10.0, "minZoomRatioForMoon": 2.0,
    "maxZoomRatioForPortrait": 100.0, "luxThresholdForFireworks": 0.0, "luxThresholdForHoliday": 0.0)";

// A complete node whose class thresholds are 500 + the class's position.
std::string fixture() {
    std::string thresholds;
    for (size_t i = 0; i < kClasses.size(); ++i) {
        // The right-hand part is bracketed so that it becomes a std::string first; two plain
        // character pointers cannot be added. The thresholds run from 500 for BlueSky to 518 for
        // moon, so a value read for the wrong class shows up.
        thresholds += (i ? "," : "") + ("\"" + kClasses[i].first + "\":" + std::to_string(500 + i));
    }
    return R"({"enabled": true, )" + kSharedKeys + R"(, "facepp-scene-detect": {"vendor": 3,
        "use-downscale": true, "ability": 7, "fps": 15, "dps": 5, "use-snpe": true, "bind-smallcpu": false,
        "confidenceThresholds": {)" + thresholds + "}}}";
}

TEST(KyvFppSceneDetectConfigTest, SceneNameTable_WhenWalked_HoldsTheNineteenClassesInNameOrder) {
    // The size check must stop the test, because the loop below indexes kClasses by position and a
    // longer table would run past its end.
    ASSERT_EQ(sceneNameToIndexMap.size(), kClasses.size());
    size_t i = 0;
    for (const auto& [name, scene] : sceneNameToIndexMap) {
        // Name order here is byte order, in which capitals come before small letters. That is why
        // christmas, kids and moon follow Sunriseset.
        EXPECT_EQ(name, kClasses[i].first) << i;
        EXPECT_EQ(scene, kClasses[i].second) << name;
        ++i;
    }
}

TEST(KyvFppSceneDetectConfigTest, ParseJsonDerived_WhenComplete_ReadsEveryKeyAndEveryThreshold) {
    auto doc = test::parseDoc(fixture());
    // A fixture that is not valid JSON ends the test here, before its members are looked up.
    ASSERT_FALSE(doc.HasParseError());
    Kyv_FPP_SceneDetectConfig_t record;
    ASSERT_TRUE(record.parseJsonDerived(doc, 0));
    EXPECT_TRUE(record.enabled);
    // One shared key is checked as well, to show that the base part of the record is filled by the
    // same call.
    EXPECT_FLOAT_EQ(record.luxThresholdForNight, 300.0f);
    EXPECT_EQ(record.faceppVendor, 3);
    EXPECT_TRUE(record.useDownscale);
    EXPECT_EQ(record.ability, 7);
    EXPECT_EQ(record.fps, 15);
    EXPECT_EQ(record.dps, 5);
    EXPECT_TRUE(record.useSnpe);
    EXPECT_FALSE(record.bindSmallCpu);
    ASSERT_EQ(record.confidenceThresholds.size(), kClasses.size());
    for (size_t i = 0; i < kClasses.size(); ++i) {
        // The index operator adds an absent name with the value 0, which can never equal 500 or
        // more. Together with the size check above, this proves that exactly the expected names
        // were stored.
        EXPECT_EQ(record.confidenceThresholds[kClasses[i].first], static_cast<int32_t>(500 + i)) << i;
    }
}

// A missing key or threshold makes the section fail with one line naming it.
TEST(KyvFppSceneDetectConfigTest, ParseJsonDerived_WhenAKeyIsMissing_FailsNamingIt) {
    for (const char* key :
         {"vendor", "use-downscale", "ability", "fps", "dps", "use-snpe", "bind-smallcpu", "confidenceThresholds"}) {
        // The document is built anew for each key because RemoveMember changes it. Each pass
        // therefore lacks exactly one key.
        auto doc = test::parseDoc(fixture());
        doc["facepp-scene-detect"].RemoveMember(key);
        Kyv_FPP_SceneDetectConfig_t record;
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << key;
        // The whole message list is compared, so a second error line for the same missing key
        // would also fail the test.
        EXPECT_EQ(log.messages(), std::vector<std::string>{std::string("parseFaceppJson: Error: missing JSON value: ") +
                                                           key})
                << key;
    }
}

TEST(KyvFppSceneDetectConfigTest, ParseJsonDerived_WhenAThresholdIsMissing_FailsNamingIt) {
    for (const auto& [name, scene] : kClasses) {
        auto doc = test::parseDoc(fixture());
        // Only the threshold of this class is taken out and the object around it stays, so the
        // failure comes from the inner reader and not from a missing confidenceThresholds key.
        doc["facepp-scene-detect"]["confidenceThresholds"].RemoveMember(name.c_str());
        Kyv_FPP_SceneDetectConfig_t record;
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << name;
        // The message carries the name of the inner function. The outer one adds no line of its
        // own when the thresholds fail.
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"parseConfidenceThresholds: Error: missing JSON value: " + name})
                << name;
    }
}

TEST(KyvFppSceneDetectConfigTest, ParseJsonDerived_WhenObjectsAreNotObjects_FailsWithItsMessage) {
    struct Case {
        std::string json;
        const char* line;
    } cases[] = {
        {R"({"enabled": true, )" + kSharedKeys + R"(, "facepp-scene-detect": 5})",
         "KyvAlgInterface_FaceppSceneDetect: parseFaceppJson: Object type expected but not found"},
        {R"({"enabled": true, )" + kSharedKeys + R"(, "facepp-scene-detect": {"vendor": 3, "use-downscale": true,
             "ability": 7, "fps": 15, "dps": 5, "use-snpe": true, "bind-smallcpu": false,
             "confidenceThresholds": "high"}})",
         "KyvAlgInterface_FaceppSceneDetect: parseConfidenceThresholds: Object type expected but not found"},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        Kyv_FPP_SceneDetectConfig_t record;
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_FALSE(record.parseJsonDerived(doc, 0)) << c.json;
        // The expected line here includes the log tag in front, whereas the messages compared in
        // the tests above come without it. Exactly one such line may appear.
        EXPECT_EQ(log.count(c.line), 1u) << c.json;
    }
    // Without the section: false, no line.
    {
        // An absent section is treated differently from one of the wrong type: the record is
        // refused in both cases, but here without an error line.
        auto doc = test::parseDoc(R"({"enabled": true, )" + kSharedKeys + "}");
        Kyv_FPP_SceneDetectConfig_t record;
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_FALSE(record.parseJsonDerived(doc, 0));
        EXPECT_TRUE(log.lines().empty());
    }
    // The shared part fails first.
    auto disabled = test::parseDoc(fixture());
    // The rest of the document is complete, so the false answer can only come from the shared
    // "enabled" key.
    disabled["enabled"].SetBool(false);
    Kyv_FPP_SceneDetectConfig_t record;
    EXPECT_FALSE(record.parseJsonDerived(disabled, 0));
}

TEST(KyvFppSceneDetectConfigTest, ParseJsonDerived_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(fixture());
    auto& facepp = doc["facepp-scene-detect"];
    auto& allocator = doc.GetAllocator();
    // An array gives one value per imager, picked by the index passed to parseJsonDerived: 15 for
    // imager 0 and 30 for imager 1.
    rapidjson::Value fps(rapidjson::kArrayType);
    fps.PushBack(15, allocator).PushBack(30, allocator);
    // Assignment in RapidJSON moves the value. The local fps is null afterwards and must not be
    // used again.
    facepp["fps"] = fps;
    rapidjson::Value food(rapidjson::kArrayType);
    food.PushBack(400, allocator).PushBack(900, allocator);
    // The same rule holds one level deeper, for a single class threshold, while the other classes
    // keep one plain number for both imagers.
    facepp["confidenceThresholds"]["Food"] = food;

    // Both records are read from the same document, which shows that parsing for one imager leaves
    // the values of the other untouched.
    Kyv_FPP_SceneDetectConfig_t first;
    Kyv_FPP_SceneDetectConfig_t second;
    ASSERT_TRUE(first.parseJsonDerived(doc, 0));
    ASSERT_TRUE(second.parseJsonDerived(doc, 1));
    EXPECT_EQ(first.fps, 15);
    EXPECT_EQ(first.confidenceThresholds["Food"], 400);
    EXPECT_EQ(second.fps, 30);
    EXPECT_EQ(second.confidenceThresholds["Food"], 900);
}

TEST(KyvFppSceneDetectConfigTest, ParseJsonDerived_WhenASectionIsAListOfObjects_FailsWithItsMessage) {
    const struct {
        const char* member;  // the member turned into a list holding it
        const char* line;
    } cases[] = {
        {"facepp-scene-detect", "KyvAlgInterface_FaceppSceneDetect: parseFaceppJson: Object type expected but not found"},
        {"confidenceThresholds",
         "KyvAlgInterface_FaceppSceneDetect: parseConfidenceThresholds: Object type expected but not found"},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(fixture());
        auto& allocator = doc.GetAllocator();
        // The owner is the object that holds the member to be wrapped: the document root for the
        // section itself, or the section for its thresholds.
        rapidjson::Value& owner = std::string(c.member) == "facepp-scene-detect"
                                          ? static_cast<rapidjson::Value&>(doc)
                                          : doc["facepp-scene-detect"];
        rapidjson::Value list(rapidjson::kArrayType);
        // Passing the allocator makes a deep copy. The original stays in its place until the list
        // replaces it below.
        rapidjson::Value entry(owner[c.member], allocator);
        list.PushBack(entry, allocator);
        owner[c.member] = list;
        // The list has one entry, so index 0 exists and index 1 does not. Both must fail alike,
        // because the one-value-per-imager form applies to single values and not to whole objects.
        for (int32_t imager : {0, 1}) {
            Kyv_FPP_SceneDetectConfig_t record;
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_FALSE(record.parseJsonDerived(doc, imager)) << c.member << " imager " << imager;
            EXPECT_EQ(log.count(c.line), 1u) << c.member << " imager " << imager;
        }
    }
}

}  // namespace
}  // namespace kyv
