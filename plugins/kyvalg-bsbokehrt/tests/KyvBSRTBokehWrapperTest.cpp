// The BS real-time bokeh wrapper: the lux floor, a stereo pair with a near subject, a pair without texture, status changes reported once.
#include "KyvBSRTBokehWrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KyvRecordingParent.h"
#include "KyvStereoPairSource.h"
#include "KyvTestFrames.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

// Drives the wrapper with small generated frames and checks its result code, depth status, active
// flag and pixels. A rig builds the record and interface around one wrapper, and its run method
// takes a frame pair through set-up, prepare and process in that order. The first test gives each
// scene its own rig; the second keeps one rig across frames, because a change report depends on
// what was reported before.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

struct Rig {
    Rig() {
        auto config = std::make_shared<Kyv_RtBokeh_BS_Config_t>();
        // The lux values in both tests are chosen around this floor of 20.
        config->lowLightLux = 20.0f;
        // A strength of 10 becomes a factor of 1.0 in the wrapper.
        config->blurStrength = 10;
        auto in = sp<KyvBSRTBokehInParams>::make();
        in->mConfig = config;
        auto interface = sp<KyvBSRTBokehInterface>::make(KYV_ALGO_RT_BOKEH_BS, "KyvBSRTBokehInterface", "00.00.000", in,
                                                         sp<KyvBSRTBokehOutParams>::make());
        wrapper = sp<KyvBSRTBokehWrapper>::make(&parent, interface);
    }
    // Runs one frame pair at lux; the output frame.
    sp<KyvPixelFrameData> run(const sp<KyvPixelFrameData>& main, const sp<KyvPixelFrameData>& aux, float lux,
                              KyvAlgorithmWrapperBase::Kyv_algStatus_t expected) {
        // The output starts flat at 3, unlike the flat inputs of 90 and 120, so an output left
        // unwritten cannot pass for a copy.
        sp<KyvPixelFrameData> out = test::makeFlatFrame(3, main->getWidth(), main->getHeight());
        EXPECT_EQ(wrapper->setupInputOutputFrames({main}, {aux}, {out}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        wrapper->mLux = lux;
        EXPECT_EQ(wrapper->process(), expected);
        return out;
    }
    // Declared before the wrapper, which is given its address, so that it is destroyed after the
    // rig's reference to the wrapper is released.
    test::RecordingParent parent;
    sp<KyvBSRTBokehWrapper> wrapper;
};

// Measures the detail inside a rectangle of the luma plane; blur lowers it, so comparing output
// with input shows where the frame was softened.
double energy(const sp<KyvPixelFrameData>& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return test::laplacianEnergy(f->getLumaBuffer()->getData(), f->getStride(), x0, y0, x1, y1);
}

TEST(KyvBSRTBokehWrapperTest, Process_ReportsTheDepthStatusOfEachScene) {
    const std::unique_ptr<KyvStereoPairSource> pair = KyvStereoPairSource::synthetic(kWidth, kHeight, 3);
    const sp<KyvPixelFrameData> left = pair->renderLeft(kWidth, kHeight);
    const sp<KyvPixelFrameData> right = pair->renderRight(kWidth, kHeight);
    const sp<KyvPixelFrameData> flat = test::makeFlatFrame(120, kWidth, kHeight);
    struct Case {
        const char* what;
        sp<KyvPixelFrameData> main;
        sp<KyvPixelFrameData> aux;
        float lux;
        DEPTH_ERROR_TYPE status;
        bool rendered;
    };
    // Lux 19 and 20 sit on either side of the floor and use the same pair, so only the lux decides
    // between copy and render. The flat pair is bright enough but has no texture to match.
    const Case cases[] = {
            {"too dark", left, right, 19.0f, KYV_DEPTH_TOO_DARK, false},
            {"a near subject", left, right, 20.0f, KYV_DEPTH_SCENE_VALID, true},
            {"nothing to match", flat, flat, 300.0f, KYV_DEPTH_NO_VALID_SUBJECT, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        const sp<KyvPixelFrameData> out = rig.run(c.main, c.aux, c.lux, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        // Starts at a status that no case expects, so the comparison below passes only if the call
        // wrote a new one.
        DEPTH_ERROR_TYPE status = KYV_DEPTH_LENS_COVERED;
        EXPECT_TRUE(rig.wrapper->checkDepthErrorChanged(status)) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(rig.wrapper->isActiveFrameProcessing(), c.rendered) << c.what;
        if (!c.rendered) {
            EXPECT_EQ(test::lumaBytes(out), test::lumaBytes(c.main)) << c.what;
            continue;
        }
        // The subject (the middle third) keeps its detail; the background
        // above it loses most.
        EXPECT_GE(energy(out, 130, 100, 190, 140), 0.8 * energy(c.main, 130, 100, 190, 140)) << c.what;
        EXPECT_LE(energy(out, 20, 10, 300, 60), 0.5 * energy(c.main, 20, 10, 300, 60)) << c.what;
    }
}

TEST(KyvBSRTBokehWrapperTest, CheckDepthErrorChanged_ReportsEachChangeOnce) {
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(90, 64, 64);
    Rig rig;
    DEPTH_ERROR_TYPE status = KYV_DEPTH_SCENE_VALID;
    // A status is reported only once process has stored one, so the initial valid status is not
    // announced.
    EXPECT_FALSE(rig.wrapper->checkDepthErrorChanged(status));  // nothing processed yet
    rig.run(frame, frame, 1.0f, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_TRUE(rig.wrapper->checkDepthErrorChanged(status));
    EXPECT_EQ(status, KYV_DEPTH_TOO_DARK);
    // Lux 2 is still under the floor, so the status is again too dark and there is no change to
    // report.
    rig.run(frame, frame, 2.0f, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_FALSE(rig.wrapper->checkDepthErrorChanged(status));
    // Lux 500 passes the floor, and the textureless frame then has no kept match at its centre.
    // The expected success shows that the matcher accepted the views, since a refusal would store
    // the same status but return invalid input.
    rig.run(frame, frame, 500.0f, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_TRUE(rig.wrapper->checkDepthErrorChanged(status));
    EXPECT_EQ(status, KYV_DEPTH_NO_VALID_SUBJECT);
}

}  // namespace
}  // namespace kyv
