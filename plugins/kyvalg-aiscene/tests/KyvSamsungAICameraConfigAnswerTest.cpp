// Tests of the Samsung AI camera loader with a library whose set-up call answers -1: the library is used all the same.
#include "KyvSamsungAICameraWrapper.h"

#include <memory>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvSceneIndex.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

TEST(KyvSamsungAICameraConfigAnswerTest, Process_WhenTheLibrarysSetUpAnswersMinusOne_StillClassifies) {
    auto config = std::make_shared<Kyv_SS_AICam_config_t>();
    for (const Kyv_SSAICamScene_t& scene : KYV_SS_AICAM_SCENES) config->confidenceThresholds[scene.code] = 500;
    auto results = std::make_shared<Kyv_SSAICam_results_t>();
    auto wrapper = sp<KyvSamsungAICameraWrapper>::make(nullptr, config, results);
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(128, 64, 48);
    frame->setTimestamp(99);
    test::LogCollector log;
    wrapper->mInputFrames.push_back(frame);
    ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // The stand-in library answers every frame with food at 0.9.
    EXPECT_EQ(results->timestamp, 99);
    EXPECT_EQ(results->scene.sceneIndex, KYV_AI_SCENE_FOOD);
    EXPECT_EQ(results->scene.confidence, 900);
    EXPECT_EQ(log.countContaining("load success for libaicamera.so"), 1u);
    EXPECT_EQ(log.countContaining("failed to load aicamera.so"), 0u);
}

}  // namespace
}  // namespace kyv
