// Quality of the super-night merge on the exposures the super-night request filter plans, rendered by the simulated sensor: brightness of the reference exposure, half its noise or less.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgorithmIds.h"
#include "ImagingTestUtils.h"
#include "KyvArcsoftSuperNightWrapper.h"
#include "KyvExposureModel.h"
#include "KyvRecordingParent.h"
#include "KyvRequestFilterSuperNight.h"
#include "KyvTestBurst.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

constexpr int kPlanW = 240;
constexpr int kPlanH = 160;

// The product configuration's super-night section (config/kyv-product.json).
std::shared_ptr<Kyv_StateMachine_config_t> productNightSection() {
    auto section = std::make_shared<Kyv_StateMachine_config_t>();
    Kyv_stateMachineSubConfigSuperNight_t& sn = section->superNightConfig;
    sn.expSuppressRatio = 0.5f;
    sn.extremeNightThres = 1.0f;
    sn.maxIsoCap = 3200;
    sn.luxExpThresholdRange = {1.0, 5.0, 20.0, 50.0};
    sn.luxExpThresholdValue = {250000000.0, 125000000.0, 66000000.0, 33000000.0};
    sn.luxIsoThresholdRange = {1.0, 5.0, 20.0, 50.0};
    sn.luxIsoThresholdValue = {3200.0, 1600.0, 800.0, 400.0};
    sn.frameEvStep = {0.0, -1.0, -2.0, 1.0, 0.0};
    return section;
}

// A scene's brightness and the analog gain its auto exposure takes there.
struct Light {
    float lux;
    double gain;
};

class KyvArcsoftSuperNightPlan : public ::testing::TestWithParam<Light> {};

TEST_P(KyvArcsoftSuperNightPlan, Merge_WhenFramesFollowTheFiltersPlan_KeepsTheReferenceBrightnessWithHalfItsNoise) {
    // The plan for the auto exposure at that lux (time x gain as the sensor
    // model's auto exposure takes it), unit-gain ISO 100. In the dark the
    // plan's frames lie at and below the auto exposure; in a bright scene
    // three of them lie above it.
    const float kLux = GetParam().lux;
    const double autoTotal = KyvExposureModel::autoExposureTotal(kLux);
    const Kyv_expInfo base{GetParam().gain, 1.0, autoTotal / GetParam().gain};
    const Kyv_expInfo limits{16.0, 8.0, 1e9};
    auto filter = sp<KyvRequestFilterSuperNight>::make(nullptr, nullptr, nullptr, KYV_FILTER_SUPER_NIGHT);
    std::vector<Kyv_expInfo> plan;
    ASSERT_EQ(filter->superNightDynamicExposureAlgo(base, limits, KyvRequestFilterBase::KYV_ANTIBANDING_NONE, kLux,
                                                    productNightSection(), 100.0f, 0.01f, plan),
              0);
    ASSERT_EQ(plan.size(), 5u);
    // Five requests, the last for four frames: eight frames.
    std::vector<Kyv_expInfo> frames(plan.begin(), plan.end());
    for (int i = 0; i < 3; ++i) frames.push_back(plan.back());

    // The scene: the burst chart, rendered by the sensor model.
    const burst_test::BurstFrame chart = burst_test::renderChart(kPlanW, kPlanH, 0, 0, 1.0, 0.0, 1);
    const sp<KyvPixelFrameData> source = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, kPlanW, kPlanH);
    std::memcpy(imaging_test::lumaOf(source), chart.luma.data(), chart.luma.size());
    std::memcpy(imaging_test::chromaOf(source), chart.chroma.data(), chart.chroma.size());
    KyvExposureModel::Scene scene;
    scene.lux = kLux;
    std::vector<sp<KyvPixelFrameData>> inputs;
    auto in = sp<KyvArcsoftSuperNightInParams>::make();
    for (size_t i = 0; i < frames.size(); ++i) {
        KyvExposureModel::Exposure e;
        e.timeNs = frames[i].time;
        e.gain = frames[i].gain * frames[i].boost;
        e.manual = true;
        e.seed = 40 + i;
        inputs.push_back(KyvExposureModel::render(source, scene, e));
        ASSERT_NE(inputs.back(), nullptr);
        in->frameEv.push_back(std::log2(frames[i].time * frames[i].gain * frames[i].boost / autoTotal));
    }
    // The reference: the auto exposure itself, noisy as the sensor gives it,
    // and its noiseless rendering for the brightness.
    KyvExposureModel::Exposure autoExposure;
    autoExposure.timeNs = base.time;
    autoExposure.gain = base.gain;
    autoExposure.manual = true;
    autoExposure.seed = 99;
    const sp<KyvPixelFrameData> reference = KyvExposureModel::render(source, scene, autoExposure);
    autoExposure.manual = false;
    const sp<KyvPixelFrameData> clean = KyvExposureModel::render(source, scene, autoExposure);

    test::RecordingParent parent;
    auto interface = sp<KyvSuperNightInterface>::make(KYV_ALGO_SUPER_NIGHT, "SuperNight", "00.00.000", in,
                                                      sp<KyvArcsoftSuperNightOutParams>::make());
    auto wrapper = sp<KyvArcsoftSuperNightWrapper>::make(&parent, interface);
    const sp<KyvPixelFrameData> out = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, kPlanW, kPlanH);
    wrapper->mInputFrames = inputs;
    wrapper->mOutputFrames = {out};
    ASSERT_EQ(wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);

    // Patch interiors far enough from the edges for the model's shifts.
    for (const auto& patch : burst_test::chartPatches(kPlanW, kPlanH, 4)) {
        SCOPED_TRACE("patch " + std::to_string(patch.level));
        const auto merged = burst_test::statsOf(imaging_test::lumaOf(out), kPlanW, patch.x0, patch.y0, patch.x1, patch.y1);
        const auto truth = burst_test::statsOf(imaging_test::lumaOf(clean), kPlanW, patch.x0, patch.y0, patch.x1, patch.y1);
        const auto noisy = burst_test::statsOf(imaging_test::lumaOf(reference), kPlanW, patch.x0, patch.y0, patch.x1, patch.y1);
        if (truth.mean >= 240.0) continue;  // clipped in the reference: no brightness to keep
        RecordProperty("patch_" + std::to_string(static_cast<int>(patch.level)),
                       "mean " + std::to_string(merged.mean) + " of " + std::to_string(truth.mean) + ", noise " +
                               std::to_string(merged.sigma) + " of " + std::to_string(noisy.sigma));
        EXPECT_NEAR(merged.mean, truth.mean, 0.03 * truth.mean);
        EXPECT_LE(merged.sigma, 0.5 * noisy.sigma) << "reference noise " << noisy.sigma;
    }
    // Nothing clips that the auto exposure keeps.
    size_t clipped = 0, clippedAuto = 0;
    const size_t pixels = static_cast<size_t>(kPlanW) * kPlanH;
    for (size_t i = 0; i < pixels; ++i) {
        clipped += imaging_test::lumaOf(out)[i] >= 250 ? 1 : 0;
        clippedAuto += imaging_test::lumaOf(clean)[i] >= 250 ? 1 : 0;
    }
    RecordProperty("clipped", std::to_string(clipped) + " of " + std::to_string(pixels) + ", auto exposure " +
                                      std::to_string(clippedAuto));
    EXPECT_LE(clipped, clippedAuto + pixels / 1000);
}

INSTANTIATE_TEST_SUITE_P(Scenes, KyvArcsoftSuperNightPlan,
                         ::testing::Values(Light{1.5f, 16.0}, Light{5.0f, 8.0}, Light{10.0f, 4.0},
                                           Light{250.0f, 1.0}));

}  // namespace
}  // namespace kyv
