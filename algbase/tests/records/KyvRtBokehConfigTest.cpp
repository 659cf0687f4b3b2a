// Tests of the real-time bokeh record: reading, per-imager values, run-time reset and capabilities.
#include "Kyv_RtBokeh_Config_t.h"

#include <functional>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;
using test::without;

// Every test starts from this complete JSON text or a small one of its own, passes the parsed
// document to parseJson with an imager index, and checks the record, the logged lines or the
// published capabilities. The text stays constant; tests that need a variation change their own
// parsed copy. For the capability test the record is parsed once and its switches are then changed
// directly, with a new store for each publication that is inspected.
const std::string kRtBokeh = R"({
    "enable": true, "segmentation-enable": true, "chroma-enable": false,
    "max-fps": [30, 24], "resolution": 1080,
    "disparity-offset": 1.5, "chroma-disparity-offset": 2.5,
    "disparity-too-far": 3.5, "disparity-too-close": 4.5, "low-light-lux": 50,
    "pixel-capability": 7, "blur-strength-ratio": 0.25, "blur-strength": 9,
    "bokeh-tuning-lut": [0.1, 0.2], "depth-every-n-frame": 2, "depth-downsample-rate": 4,
    "bokeh-blur-level-mapping": [1, 2, 3, 4, 5], "bokeh-default-blur-level": 3,
    "dual-camera-cal": 11, "isp-mirror-flip-setting": 12, "disparity-positive": 13,
    "1d-y-disparity": true, "performance-mask": 14, "dual-luma-offset": 15
})";

const char* const kFailure = "Kyv_RtBokeh_Config_t: parseJson: Failed to fully parse RT Bokeh config JSON node";

// Parses for imager 0, so "max-fps" [30, 24] gives 30. The fields checked from bokehMode on
// include run-time state that no key in the text names.
TEST(KyvRtBokehConfigTest, ParseJson_WhenEveryKeyReads_FillsRecordAndResetsRunTimeState) {
    auto doc = parseDoc(kRtBokeh);
    auto record = Kyv_RtBokeh_Config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_RT_BOKEH);
    EXPECT_TRUE(record->segmentationEnable);
    EXPECT_EQ(record->maxFps, 30);
    EXPECT_FLOAT_EQ(record->disparityTooClose, 4.5f);
    EXPECT_FLOAT_EQ(record->blurStrengthRatio, 0.25f);
    // Both numbers are expected although one imager was asked for: this flat list is a value in
    // itself, unlike "max-fps", where each entry belongs to one imager.
    EXPECT_EQ(record->bokehTuningLut, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_TRUE(record->oneDYDisparity);
    EXPECT_EQ(record->dualLumaOffset, 15);
    EXPECT_EQ(record->bokehMode, 0);
    // The upper limit 5 agrees with the mapping [1, 2, 3, 4, 5], and the current level starts at
    // the default of 3.
    EXPECT_EQ(record->maxBlurLevel.load(), 5);
    EXPECT_EQ(record->currentBlurLevel.load(), 3);
    EXPECT_EQ(record->userMode.load(), 0);
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_TRUE(record->needCheckUserMode);
    EXPECT_TRUE(record->isConfigEnable());
}

// Index 2 lies past the two entries of "max-fps", and that one failed value makes the whole parse
// return null. There is no fallback to 30 or 24.
TEST(KyvRtBokehConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = parseDoc(kRtBokeh);
    EXPECT_EQ(Kyv_RtBokeh_Config_t::parseJson(doc, 0)->maxFps, 30);
    EXPECT_EQ(Kyv_RtBokeh_Config_t::parseJson(doc, 1)->maxFps, 24);
    EXPECT_EQ(Kyv_RtBokeh_Config_t::parseJson(doc, 2), nullptr);  // no entry for a third imager
}

// Removes one key at a time from a fresh copy, so each failure can only come from that key.
// "enable" and "segmentation-enable" are left out of the list because their absence does not
// produce this message; the next test covers them.
TEST(KyvRtBokehConfigTest, ParseJson_WhenARequiredKeyIsMissing_FailsWithItsMessage) {
    for (const char* key :
         {"chroma-enable", "max-fps", "resolution", "disparity-offset", "chroma-disparity-offset",
          "disparity-too-far", "disparity-too-close", "low-light-lux", "pixel-capability", "blur-strength-ratio",
          "blur-strength", "bokeh-tuning-lut", "depth-every-n-frame", "depth-downsample-rate",
          "bokeh-blur-level-mapping", "bokeh-default-blur-level", "dual-camera-cal", "isp-mirror-flip-setting",
          "disparity-positive", "1d-y-disparity", "performance-mask", "dual-luma-offset"}) {
        // A new collector in each round keeps the count of 1 tied to the current key instead of
        // adding up over the loop.
        LogCollector log;
        auto doc = without(kRtBokeh, key);
        EXPECT_EQ(Kyv_RtBokeh_Config_t::parseJson(doc, 0), nullptr) << key;
        EXPECT_EQ(log.count(kFailure), 1u) << key;
    }
}

TEST(KyvRtBokehConfigTest, ParseJson_WhenNodeOrSwitchesVary_GivesRecordOrNothing) {
    // The change is made after parsing, so the document remains valid JSON and only the type of
    // the value differs: the integer 1 must not pass for true.
    auto wrongSegmentation = [] {
        auto doc = parseDoc(kRtBokeh);
        doc["segmentation-enable"].SetInt(1);
        return doc;
    };
    // The document is held as a function because a rapidjson::Document can be moved but not
    // copied, and the braced table copies its entries. Each case therefore builds its document
    // when it runs.
    struct Case {
        const char* title;
        std::function<rapidjson::Document()> doc;
        bool record;
        const char* log;  // the one error line expected, or null for none
    } cases[] = {
        {"not an object", [] { return parseDoc("[1]"); }, false,
         "Kyv_RtBokeh_Config_t: parseJson: Object type expected but not found"},
        {"disabled", [] { return parseDoc(R"({"enable": false})"); }, false, nullptr},
        {"no enable", [] { return parseDoc(R"({"max-fps": 30})"); }, false, nullptr},
        {"segmentation key absent", [] { return without(kRtBokeh, "segmentation-enable"); }, true, nullptr},
        // The optional key's outcome does not count: only the value reader's
        // own line, and the record with segmentation off.
        {"segmentation key of the wrong kind", wrongSegmentation, true,
         "KyvJsonUtils: parseValue: \"segmentation-enable\" 1 is not a valid bool for imager 0"},
    };
    for (const Case& c : cases) {
        LogCollector log(ANDROID_LOG_ERROR);
        auto doc = c.doc();
        auto record = Kyv_RtBokeh_Config_t::parseJson(doc, 0);
        EXPECT_EQ(record != nullptr, c.record) << c.title;
        // The cases that yield a record have no usable segmentation value, so the switch must be
        // false even though the shared text says true.
        if (record != nullptr) {
            EXPECT_FALSE(record->segmentationEnable) << c.title;
        }
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        } else {
            // A disabled or absent "enable" is a normal outcome, so null must come back without an
            // error line.
            EXPECT_TRUE(log.lines().empty()) << c.title;
        }
    }
}

// Uses imager 1, which is why capability 20 is expected to hold 24 and not the 30 of imager 0.
TEST(KyvRtBokehConfigTest, SetCapabilities_WhenSwitchesVary_PublishesTheirLists) {
    auto doc = parseDoc(kRtBokeh);
    auto record = Kyv_RtBokeh_Config_t::parseJson(doc, 1);
    ASSERT_NE(record, nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // The whole map is compared, so a capability that is published but not listed here fails the
    // test as much as a missing one, within the ids 0 to 99 that intCaps scans.
    const std::map<int32_t, std::vector<int32_t>> expected{
        {16, {0, 1}}, {17, {0, 1}}, {20, {24}}, {21, {1080}}, {22, {7}}, {30, {5}}, {31, {3}}, {32, {0}}};
    EXPECT_EQ(intCaps(*caps), expected);

    // Chroma on, segmentation off: 44 instead of 17.
    record->segmentationEnable = false;
    record->chromaEnable = true;
    // A second store is needed because capability 17 is already in the first one and would hide
    // whether this call published it.
    auto chromaCaps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(chromaCaps);
    auto chroma = intCaps(*chromaCaps);
    EXPECT_EQ(chroma.count(17), 0u);
    EXPECT_EQ(chroma[44], (std::vector<int32_t>{0, 1}));

    // Disabled, or without a store: nothing.
    record->enable = false;
    auto none = std::make_shared<KyvCapabilities>();
    record->setCapabilities(none);
    EXPECT_TRUE(intCaps(*none).empty());
    std::shared_ptr<KyvCapabilities> noStore;
    record->setCapabilities(noStore);
}

}  // namespace
}  // namespace kyv
