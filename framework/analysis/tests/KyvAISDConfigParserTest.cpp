// Tests of the AI-scene configuration parser: vendor choice, defaults and refusals.
#include "KyvAISDConfigParser.h"

#include <functional>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "android/log.h"
#include "KyvTestJson.h"
#include "Kyv_FPP_SceneDetectConfig_t.h"
#include "Kyv_SS_AICam_config_t.h"

namespace kyv {
namespace {

// These are bare members without braces, so that node() can put "enabled" in front and a vendor
// part behind. Each value differs from the one setDefaults gives (700 against 1000 for the delay,
// 300.0 against 5000.0 for the night limit), so a default left in a record can't pass for a value
// that was read.
const std::string kSharedKeys = R"("analysisDelayMs": 700, "macroLensPercentage": 0.1, "luxThresholdForNight": 300.0,
    "luxThresholdForPortrait": 50.0, "motionThresholdForAction": 12.0, "minZoomRatioForMoon": 3.0,
    "maxZoomRatioForPortrait": 4.0, "luxThresholdForFireworks": 20.0, "luxThresholdForHoliday": 30.0)";

const std::string kSamsung = R"("ss-aicamera": {"confidenceThresholds": {"food": 1, "text": 1, "pet": 1,
    "moon": 1, "sunriseSunset": 1, "person": 1, "holidayLights": 1, "fireworks": 1}})";

// The thresholds are built from sceneNameToIndexMap, one entry of 500 for each name in it, so the
// part stays complete when a scene is added to the map.
std::string faceppPart() {
    std::string thresholds;
    for (const auto& entry : sceneNameToIndexMap) {
        // The comma goes before each entry except the first, because JSON allows no trailing
        // comma.
        thresholds += (thresholds.empty() ? "\"" : ",\"") + entry.first + "\": 500";
    }
    return R"("facepp-scene-detect": {"vendor": 0, "use-downscale": false, "ability": 1, "fps": 10, "dps": 2,
        "use-snpe": true, "bind-smallcpu": true, "confidenceThresholds": {)" + thresholds + "}}";
}

// The argument enabled is pasted in as raw JSON text, so "true" becomes a boolean and not a
// string. With empty vendorParts the separating comma is left out too, which keeps the object
// valid.
std::string node(const std::string& enabled, const std::string& vendorParts) {
    return "{\"enabled\": " + enabled + ", " + kSharedKeys + (vendorParts.empty() ? "" : ", " + vendorParts) + "}";
}

// The presence of a vendor's part selects both the record type and the vendor number: none gives
// 0, the Samsung part 1 and the Face++ part 2. With both parts present the Samsung one is taken.
// The base row compares typeid, since a cast to the base type would also accept the derived
// records.
TEST(KyvAISDConfigParserTest, ParseJson_WhenVendorPartsVary_ChoosesTheRecordOfTheVendor) {
    struct Case {
        const char* title;
        std::string parts;
        int32_t vendor;
        std::function<bool(const Kyv_AISD_config_t*)> isType;
    } cases[] = {
        {"base", "", 0, [](const Kyv_AISD_config_t* r) { return typeid(*r) == typeid(Kyv_AISD_config_t); }},
        {"samsung", kSamsung, 1,
         [](const Kyv_AISD_config_t* r) { return dynamic_cast<const Kyv_SS_AICam_config_t*>(r) != nullptr; }},
        {"face++", faceppPart(), 2,
         [](const Kyv_AISD_config_t* r) {
             return dynamic_cast<const Kyv_FPP_SceneDetectConfig_t*>(r) != nullptr;
         }},
        {"both: samsung wins", kSamsung + ", " + faceppPart(), 1,
         [](const Kyv_AISD_config_t* r) { return dynamic_cast<const Kyv_SS_AICam_config_t*>(r) != nullptr; }},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(node("true", c.parts));
        // A typing error in the assembled text should stop here, and not show up below as a
        // missing record.
        ASSERT_FALSE(doc.HasParseError()) << c.title;
        // Index 0 is the imager. The values here are plain scalars and not arrays with an entry
        // per imager.
        auto record = KyvAISDConfigParser::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << c.title;
        EXPECT_TRUE(c.isType(record.get())) << c.title;
        EXPECT_EQ(record->vendor, c.vendor) << c.title;
        EXPECT_EQ(record->algorithmId, KYV_ALGO_AI_SCENE) << c.title;
        EXPECT_TRUE(record->enabled) << c.title;
        // The first and the last shared key stand for the whole list, which is read in order.
        EXPECT_EQ(record->analysisDelayMs, 700) << c.title;
        EXPECT_FLOAT_EQ(record->luxThresholdForHoliday, 30.0f) << c.title;
        EXPECT_EQ(record->activeMode.load(), 1) << c.title;
    }
}

TEST(KyvAISDConfigParserTest, SetDefaults_WhenApplied_GivesTheDocumentedValues) {
    Kyv_AISD_config_t record;
    // The id and the flag start with values other than the defaults, so the checks below hold only
    // if setDefaults overwrites them.
    record.algorithmId = KYV_ALGO_NONE;
    record.enabled = true;
    KyvAISDConfigParser::setDefaults(record);
    // All values are widened to double so that one loop can compare them. The macro percentage is
    // therefore expected as 0.05f: the float nearest to 0.05, once widened, isn't the double 0.05,
    // and EXPECT_DOUBLE_EQ would tell them apart. The other expected values are whole numbers that
    // both types hold exactly.
    const struct {
        const char* name;
        double actual;
        double expected;
    } fields[] = {
        {"algorithm id", static_cast<double>(record.algorithmId), 46},
        {"enabled", record.enabled ? 1.0 : 0.0, 0},
        {"analysisDelayMs", static_cast<double>(record.analysisDelayMs), 1000},
        {"macroLensPercentage", record.macroLensPercentage, 0.05f},
        {"luxThresholdForNight", record.luxThresholdForNight, 5000.0},
        {"luxThresholdForPortrait", record.luxThresholdForPortrait, 0.0},
        {"motionThresholdForAction", record.motionThresholdForAction, 10.0},
        {"minZoomRatioForMoon", record.minZoomRatioForMoon, 2.0},
        {"maxZoomRatioForPortrait", record.maxZoomRatioForPortrait, 100.0},
        {"luxThresholdForFireworks", record.luxThresholdForFireworks, 0.0},
        {"luxThresholdForHoliday", record.luxThresholdForHoliday, 0.0},
    };
    for (const auto& f : fields) EXPECT_DOUBLE_EQ(f.actual, f.expected) << f.name;
}

TEST(KyvAISDConfigParserTest, ParseJson_WhenOnlyEnabledIsGiven_GivesNoRecord) {
    // Every shared key is read in its order; the first one missing ends the read.
    auto doc = test::parseDoc(R"({"enabled": true})");
    // The collector has to exist before the parse, as it is what captures the error line counted
    // below.
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(KyvAISDConfigParser::parseJson(doc, 0), nullptr);
    EXPECT_EQ(log.count("KyvAlgInterface_AISD: parseJsonDerived: bad json parse for ai-scene-detect."), 1u);
}

// Each row is valid JSON that the parser must turn down as a whole: the caller gets a null pointer
// and not a partly filled record. A vendor part that is present but unusable refuses the record
// too; there is no fall back to the base vendor.
TEST(KyvAISDConfigParserTest, ParseJson_WhenRefused_GivesNoRecord) {
    struct Case {
        const char* title;
        std::string json;
    } cases[] = {
        {"not an object", "[1]"},
        {"not enabled", node("false", "")},
        {"enabled missing", "{" + kSharedKeys + "}"},
        {"samsung part incomplete", node("true", R"("ss-aicamera": {"confidenceThresholds": {"food": 1}})")},
        {"face++ part not an object", node("true", R"("facepp-scene-detect": 3)")},
        {"shared key of the wrong type", R"({"enabled": true, "luxThresholdForNight": "dark"})"},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        // Without this check a row with broken JSON could also end in a null record, and the
        // refusal would prove nothing.
        ASSERT_FALSE(doc.HasParseError()) << c.title;
        test::LogCollector log;
        EXPECT_EQ(KyvAISDConfigParser::parseJson(doc, 0), nullptr) << c.title;
    }
}

// A key may hold an array with one entry per imager or a single value that serves for the index
// asked for. Both forms are mixed here: "enabled" and the delay are arrays, the rest are scalars.
TEST(KyvAISDConfigParserTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enabled": [false, true], "analysisDelayMs": [500, 2000], "macroLensPercentage": 0.1,
        "luxThresholdForNight": 300.0, "luxThresholdForPortrait": 50.0, "motionThresholdForAction": 12.0,
        "minZoomRatioForMoon": 3.0, "maxZoomRatioForPortrait": 4.0, "luxThresholdForFireworks": 20.0,
        "luxThresholdForHoliday": 30.0})");
    // Imager 0 takes false from "enabled", so it gets no record although every other key can be
    // read.
    EXPECT_EQ(KyvAISDConfigParser::parseJson(doc, 0), nullptr);
    auto second = KyvAISDConfigParser::parseJson(doc, 1);
    ASSERT_NE(second, nullptr);
    // Index 1 picks 2000 out of [500, 2000].
    EXPECT_EQ(second->analysisDelayMs, 2000);
    EXPECT_EQ(second->vendor, 0);
}

}  // namespace
}  // namespace kyv
