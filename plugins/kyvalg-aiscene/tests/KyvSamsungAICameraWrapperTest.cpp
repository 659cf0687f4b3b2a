// Tests of the Samsung AI camera wrapper: the thresholds on the library's answer and real photos through the library.
#include "KyvSamsungAICameraWrapper.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KyvSceneIndex.h"
#include "KyvTestFrames.h"
#include "KyvTestPictures.h"

namespace kyv {
namespace {

std::shared_ptr<Kyv_SS_AICam_config_t> samsungConfig(int32_t threshold) {
    auto config = std::make_shared<Kyv_SS_AICam_config_t>();
    for (const Kyv_SSAICamScene_t& scene : KYV_SS_AICAM_SCENES) config->confidenceThresholds[scene.code] = threshold;
    return config;
}

TEST(KyvSamsungAICameraWrapperTest, SceneConfidence_AppliesTheThresholdOfTheCode) {
    const struct {
        int32_t code;
        float confidence;
        int32_t threshold;
        int32_t scene;
        int32_t kept;
    } cases[] = {
        {4, 0.75f, 750, KYV_AI_SCENE_MOON, 750},   // equality is enough
        {4, 0.75f, 751, KYV_AI_SCENE_NONE, 0},
        {6, 0.9f, 500, KYV_AI_SCENE_NONE, 900},    // "person" selects no scene
        {0, 0.5f, 500, KYV_AI_SCENE_NONE, 500},
        {9, 0.9f, 500, KYV_AI_SCENE_NONE, 0},      // no threshold for the code
        {1, 0.6f, 500, KYV_AI_SCENE_FOOD, 600},
        {2, 0.6f, 500, KYV_AI_SCENE_TEXT, 600},
        // What a library's network may answer: held at the int32 limits, a
        // value that is no number counting as 0.
        {1, 3e9f, 500, KYV_AI_SCENE_FOOD, INT32_MAX},
        {0, -3e9f, 500, KYV_AI_SCENE_NONE, INT32_MIN},
        {4, FLT_MAX, 500, KYV_AI_SCENE_MOON, INT32_MAX},
        {4, std::numeric_limits<float>::infinity(), 500, KYV_AI_SCENE_MOON, INT32_MAX},
        {4, std::numeric_limits<float>::quiet_NaN(), 0, KYV_AI_SCENE_MOON, 0},
    };
    for (const auto& c : cases) {
        auto wrapper = sp<KyvSamsungAICameraWrapper>::make(nullptr, samsungConfig(c.threshold),
                                                           std::make_shared<Kyv_SSAICam_results_t>());
        Kyv_Scene_Confidence_t record{-5, -5};
        wrapper->getSceneConfidenceFromSSAICamResult(scene_t{c.code, c.confidence}, record);
        EXPECT_EQ(record.sceneIndex, c.scene) << c.code << " " << c.threshold;
        EXPECT_EQ(record.confidence, c.kept) << c.code << " " << c.threshold;
    }
}

TEST(KyvSamsungAICameraWrapperTest, Process_RealPhotos_GiveTheirScenes) {
    auto results = std::make_shared<Kyv_SSAICam_results_t>();
    auto wrapper = sp<KyvSamsungAICameraWrapper>::make(nullptr, samsungConfig(500), results);
    EXPECT_EQ(results->mName, "Kyv SS AICamera");
    const struct {
        const char* file;
        float gain;
        int32_t scene;
    } cases[] = {
        {"coffee-160x120.ppm", 1.0f, KYV_AI_SCENE_FOOD},
        {"page-384x191.pgm", 1.0f, KYV_AI_SCENE_TEXT},
        {"rocket-120x160.ppm", 1.0f, KYV_AI_SCENE_NONE},  // no code for a blue sky
        {"coffee-160x120.ppm", 0.1f, KYV_AI_SCENE_NONE},  // nor for night
    };
    int64_t timestamp = 2000;
    for (const auto& c : cases) {
        const auto frame = test::pictureFrame(std::string(KYV_SCENE_PICTURES) + "/" + c.file, 640, 480, c.gain,
                                              ++timestamp);
        ASSERT_NE(frame, nullptr) << c.file;
        wrapper->clearInputFrames();
        wrapper->mInputFrames.push_back(frame);
        ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        ASSERT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(results->scene.sceneIndex, c.scene) << c.file << " x" << c.gain;
        EXPECT_EQ(results->timestamp, timestamp) << c.file;
    }
    wrapper->clearInputFrames();
    EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
}

}  // namespace
}  // namespace kyv
