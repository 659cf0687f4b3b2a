// Tests of the refocus preview configuration: keys, required and optional keys, per-imager values, run-time reset.
#include "Kyv_RefocusPreview_Config_t.h"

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

// The preview configuration is parsed from one complete document, which the tests then damage,
// extend or replace to see what parseJson returns and logs. Unlike the capture configuration,
// nearly every key is required here, so a test that needs a valid record starts from this text.
// The tests also cover values the parse derives, such as the highest blur level, and the
// capabilities published from the finished record.
constexpr const char* kCompletePreview = R"({"enable": true, "segmentation-enable": true, "chroma-enable": false,
    "max-fps": 30, "resolution": 1080, "disparity-offset": 1.5, "disparity-too-far": 2.5,
    "disparity-too-close": 3.5, "low-light-lux": 20.0, "pixel-capability": 12, "blur-strength-ratio": 0.25,
    "blur-strength": 40, "bokeh-tuning-lut": [1.0, 2.0], "depth-every-n-frame": 2, "depth-downsample-rate": 4,
    "bokeh-blur-level-mapping": [0.1, 0.4, 0.7, 1.0, 1.3], "bokeh-default-blur-level": 3, "dual-camera-cal": 1,
    "isp-mirror-flip-setting": 2, "disparity-positive": 1, "1d-y-disparity": true, "performance-mask": 7,
    "3D-calibration-reliable": true, "faceThresholdForDistance": 8.5, "dual-luma-offset": 9,
    "mean-dev-tolerance": 30.0, "depth-len-cov-threshold": 2.0, "sensor-degree": 90,
    "lib-name": "libarcsoft_dualcam_refocus_video.so"})";

TEST(Kyv_RefocusPreview_Config_t, ParseJson_WhenComplete_ReadsEveryKeyAndResetsRunTimeValues) {
    auto doc = test::parseDoc(kCompletePreview);
    auto r = Kyv_RefocusPreview_Config_t::parseJson(doc, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->algorithmId, KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW);
    EXPECT_EQ((std::vector<int64_t>{r->segmentationEnable, r->chromaEnable, r->maxFps, r->resolution,
                                    r->pixelCapability, r->blurStrength, r->depthEveryNFrame, r->depthDownsampleRate,
                                    r->defaultBlurLevel, r->dualCameraCal, r->ispMirrorFlipSetting,
                                    r->disparityPositive, r->oneDYDisparity, r->performanceMask,
                                    r->calibrationReliable, r->dualLumaOffset, r->sensorDegree}),
              (std::vector<int64_t>{1, 0, 30, 1080, 12, 40, 2, 4, 3, 1, 2, 1, 1, 7, 1, 9, 90}));
    // Exact comparison works because these numbers have exact float forms. "mean-dev-tolerance"
    // lands in lensCoverTolerance and "depth-len-cov-threshold" in lensCoverFrames. The chroma
    // offset has no key and stays 0.
    EXPECT_EQ((std::vector<float>{r->disparityOffset, r->disparityTooFar, r->disparityTooClose, r->lowLightLux,
                                  r->blurStrengthRatio, r->faceThresholdForDistance, r->lensCoverTolerance,
                                  r->lensCoverFrames, r->chromaDisparityOffset}),
              (std::vector<float>{1.5f, 2.5f, 3.5f, 20.0f, 0.25f, 8.5f, 30.0f, 2.0f, 0.0f}));
    EXPECT_EQ(r->bokehTuningLut, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(r->libName, "libarcsoft_dualcam_refocus_video.so");
    // Run-time values after the parse.
    EXPECT_EQ(r->userMode.load(), 0);
    // The active mode is 1 while the user mode starts at 0, unlike the capture record, where both
    // start at 1.
    EXPECT_EQ(r->activeMode.load(), 1);
    EXPECT_TRUE(r->needCheckUserMode);
    // The highest level is the number of entries in "bokeh-blur-level-mapping", five here. The
    // current level starts from "bokeh-default-blur-level", which is 3.
    EXPECT_EQ(r->maxBlurLevel.load(), 5);
    EXPECT_EQ(r->currentBlurLevel.load(), 3);
    EXPECT_EQ(r->effectSelection.load(), 0);

    auto caps = std::make_shared<KyvCapabilities>();
    r->setCapabilities(caps);
    // Ids 20, 21 and 22 repeat the frame rate, resolution and pixel capability of the document; 30
    // and 31 carry the highest and the starting blur level, 5 and 3.
    const std::pair<int32_t, std::vector<int32_t>> expected[] = {
            {16, {0, 1}}, {17, {0, 1}}, {20, {30}}, {21, {1080}}, {22, {12}}, {30, {5}}, {31, {3}}, {32, {0}}};
    for (const auto& [id, values] : expected) {
        ASSERT_NE(caps->getIntArrCaps(id), nullptr) << id;
        EXPECT_EQ(*caps->getIntArrCaps(id), values) << id;
    }
    EXPECT_EQ(caps->getIntArrCaps(44), nullptr);
}

TEST(Kyv_RefocusPreview_Config_t, ParseJson_WhenAKeyIsMissing_GivesNoRecordExceptForSegmentation) {
    auto complete = test::parseDoc(kCompletePreview);
    // The key list comes from the document itself, so a key added there is tested without further
    // work, but the expected count of 28 must be raised with it. "enable" is left out because its
    // absence is silent and is checked separately below.
    std::vector<std::string> keys;
    for (auto it = complete.MemberBegin(); it != complete.MemberEnd(); ++it) {
        if (std::string(it->name.GetString()) != "enable") keys.push_back(it->name.GetString());
    }
    ASSERT_EQ(keys.size(), 28u);
    for (const auto& key : keys) {
        for (bool mistype : {false, true}) {
            // Both changes destroy part of the document, so each of the 56 passes parses a new
            // one.
            auto doc = test::parseDoc(kCompletePreview);
            if (mistype) {
                // An object is a wrong type for all of these keys, whether they expect a flag, a
                // number, a text or a list.
                doc[key.c_str()].SetObject();
            } else {
                doc.RemoveMember(key.c_str());
            }
            test::LogCollector log(ANDROID_LOG_ERROR);
            auto r = Kyv_RefocusPreview_Config_t::parseJson(doc, 0);
            const bool optional = key == "segmentation-enable";
            EXPECT_EQ(r != nullptr, optional) << key << " mistyped " << mistype;
            EXPECT_EQ(log.count("Kyv_RefocusPreview_Config_t: parseJson: Failed to fully parse arcsoft refocus "
                                "preview config JSON node"),
                      optional ? 0u : 1u)
                    << key;
            if (r) {
                // The document says true, so false shows that the faulty or missing key fell back
                // to the default.
                EXPECT_FALSE(r->segmentationEnable);
            }
        }
    }
    // As with the capture record, "enable" being false or absent gives null without any error
    // line.
    for (const char* silent : {R"({"enable": false})", R"({"max-fps": 30})"}) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        auto doc = test::parseDoc(silent);
        EXPECT_EQ(Kyv_RefocusPreview_Config_t::parseJson(doc, 0), nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
    test::LogCollector log(ANDROID_LOG_ERROR);
    auto notObject = test::parseDoc("3");
    EXPECT_EQ(Kyv_RefocusPreview_Config_t::parseJson(notObject, 0), nullptr);
    EXPECT_EQ(log.count("Kyv_RefocusPreview_Config_t: parseJson: Object type expected but not found"), 1u);
}

TEST(Kyv_RefocusPreview_Config_t, ParseJson_WhenValuesGivenPerImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(kCompletePreview);
    auto& alloc = doc.GetAllocator();
    rapidjson::Value degrees(rapidjson::kArrayType);
    degrees.PushBack(90, alloc).PushBack(270, alloc);
    // rapidjson assignment moves the value: the document takes over the array and degrees is left
    // null. PushBack below does the same with first and second.
    doc["sensor-degree"] = degrees;
    // The mapping is a list already, so its per-imager form is a list of lists. Imager 0 takes two
    // entries and imager 1 takes one, which gives highest levels of 2 and 1. The default level of
    // 3 lies above both, and the parse still returns a record.
    rapidjson::Value levels(rapidjson::kArrayType);
    rapidjson::Value first(rapidjson::kArrayType);
    first.PushBack(0.1, alloc).PushBack(0.2, alloc);
    rapidjson::Value second(rapidjson::kArrayType);
    second.PushBack(0.3, alloc);
    levels.PushBack(first, alloc).PushBack(second, alloc);
    doc["bokeh-blur-level-mapping"] = levels;
    auto one = Kyv_RefocusPreview_Config_t::parseJson(doc, 0);
    auto two = Kyv_RefocusPreview_Config_t::parseJson(doc, 1);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->sensorDegree, 90);
    EXPECT_EQ(two->sensorDegree, 270);
    EXPECT_EQ(one->maxBlurLevel.load(), 2);
    EXPECT_EQ(two->maxBlurLevel.load(), 1);
}

TEST(Kyv_RefocusPreview_Config_t, ParseJson_WhenDumpMaskSet_LogsUnderItsOwnTag) {
    test::ScopedDebugMask mask(0x200000);
    test::LogCollector log;
    auto doc = test::parseDoc(kCompletePreview);
    ASSERT_NE(Kyv_RefocusPreview_Config_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(1u, log.count("Kyv_RefocusPreview_Config_t: DEBUG_logInfo: static config: 1"));
    EXPECT_EQ(1u, log.count("Kyv_RefocusPreview_Config_t: DEBUG_logInfo: user mode: 0"));
    // The dump must not contain any line under this other configuration's tag.
    EXPECT_EQ(0u, log.countContaining("Kyv_RtBokeh_Config_t:"));
}

}  // namespace
}  // namespace kyv
