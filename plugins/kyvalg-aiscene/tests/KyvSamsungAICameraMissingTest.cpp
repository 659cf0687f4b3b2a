// Tests of the Samsung AI camera wrapper without its library: every run says so and leaves the results of the last one.
#include "KyvSamsungAICameraWrapper.h"

#include <memory>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvSceneIndex.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

TEST(KyvSamsungAICameraMissingTest, Process_WithoutTheLibrary_KeepsTheLastResults) {
    auto results = std::make_shared<Kyv_SSAICam_results_t>();
    results->timestamp = 77;
    results->scene = {KYV_AI_SCENE_FOOD, 800};
    auto wrapper = sp<KyvSamsungAICameraWrapper>::make(nullptr, std::make_shared<Kyv_SS_AICam_config_t>(), results);
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(128, 64, 48);
    frame->setTimestamp(99);
    test::LogCollector log;
    for (int run = 0; run < 2; ++run) {
        wrapper->clearInputFrames();
        wrapper->mInputFrames.push_back(frame);
        ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    }
    EXPECT_EQ(results->timestamp, 77);
    EXPECT_EQ(results->scene.sceneIndex, KYV_AI_SCENE_FOOD);
    EXPECT_EQ(results->scene.confidence, 800);
    EXPECT_EQ(log.count("SamsungAICamera: processFrame: failed to load aicamera.so"), 2u);
}

}  // namespace
}  // namespace kyv
