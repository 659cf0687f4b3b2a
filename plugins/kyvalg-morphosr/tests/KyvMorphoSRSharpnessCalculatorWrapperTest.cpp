// Tests of the sharpness calculator's wrapper over the engine library: statuses of refused frames, one setup per calculator, sharper frames scoring higher.
#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvMorphoSRSharpnessCalculatorWrapper.h"
#include "android/log.h"

namespace kyv {
namespace {

using Calc = KyvMorphoSRSharpnessCalculatorWrapper;

// Runs the calculator wrapper on made-up frames and checks statuses, scores and log lines. The
// calculator sets itself up on its first frame and keeps that setup, so refusals are tried on new
// objects while the scoring test reuses one on purpose. The last test switches the wrapper's debug
// flag, which is global to the process, and has to put it back for the tests that follow.
TEST(KyvMorphoSRSharpnessCalculatorWrapper, Calc_WhenFrameRefused_ReturnsItsStatus) {
    struct Case {
        const char* what;
        sp<KyvPixelFrameData> frame;
        int32_t status;
        const char* line;
    };
    const Case cases[] = {
            {"null frame", nullptr, Calc::KYV_SR_CALC_NULL_FRAME, "sharpnessCalculatorCalc: input KyvPixelFrameData is null"},
            {"planar colour space the engine does not serve", imaging_test::makeFrame(KYV_COLOR_SPACE_I420, 64, 48),
             Calc::KYV_SR_CALC_BAD_BUFFER_SIZE, "The size of sharpness calculator buffer 0 doesn't make sense"},
            {"odd size the engine cannot serve", imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 63, 48, 64),
             Calc::KYV_SR_CALC_BAD_BUFFER_SIZE, "sharpnessCalculatorCalc: sharpnessCalculatorInit is failed"},
    };
    for (const Case& c : cases) {
        test::LogCollector logs(0, "Kyv_SR_Wrapper");
        // A new calculator for each case makes the setup run again, so no case can pass or fail on
        // the setup of the one before.
        auto calc = sp<Calc>::make(8, 2.0f);
        // No score is expected to be -1, so finding it unchanged afterwards shows that a refused
        // frame leaves the caller's value alone.
        double score = -1.0;
        EXPECT_EQ(calc->sharpnessCalculatorCalc(c.frame, score), c.status) << c.what;
        EXPECT_EQ(logs.countContaining(c.line), 1u) << c.what;
        EXPECT_EQ(score, -1.0) << c.what;
    }
}

TEST(KyvMorphoSRSharpnessCalculatorWrapper, Calc_SetsUpOnceForTheFirstFrameAndScoresSharperHigher) {
    auto calc = sp<Calc>::make(8, 2.0f);
    sp<KyvPixelFrameData> chart = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 96, 64);
    imaging_test::fillChart(chart);
    sp<KyvPixelFrameData> flat = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 96, 64);
    // Constant luma has no edges, which is why its score is expected to be exactly 0 and not
    // merely lower than the chart's.
    std::fill(imaging_test::lumaOf(flat), imaging_test::lumaOf(flat) + 96 * 64, 100);
    // Each start value would fail its own check below, 0.0 against "greater than 0" and -1.0
    // against "equal to 0", so a score that was never written is noticed.
    double sharp = 0.0, none = -1.0;
    ASSERT_EQ(calc->sharpnessCalculatorCalc(chart, sharp), Calc::KYV_SR_CALC_OK);
    ASSERT_EQ(calc->sharpnessCalculatorCalc(flat, none), Calc::KYV_SR_CALC_OK);
    EXPECT_GT(sharp, 0.0);
    EXPECT_EQ(none, 0.0);
    // 32x32 doesn't match the 96x64 setup, yet the call returns OK because a calculator that is
    // set up ignores new dimensions.
    EXPECT_EQ(calc->sharpnessCalculatorInit(32, 32, 0.5f, KYV_COLOR_SPACE_NV12), Calc::KYV_SR_CALC_OK);  // already set up

    test::LogCollector logs(0, "Kyv_SR_Wrapper");
    sp<KyvPixelFrameData> other = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 64, 64);
    double score = 0.0;
    // The setup is still for 96x64, so a 64x64 frame gets past the wrapper and is refused by the
    // engine; another frame size needs another calculator.
    EXPECT_EQ(calc->sharpnessCalculatorCalc(other, score), Calc::KYV_SR_CALC_VENDOR_FAILURE);
    EXPECT_EQ(logs.countContaining("failed to calculate sharpness"), 1u);
}

// The detail lines are written only with the wrapper's debug flag.
TEST(KyvMorphoSRSharpnessCalculatorWrapper, DetailLines_WithTheWrappersDebugFlag_AreWritten) {
    // The run with 0 shows the lines are absent by default, the run with 1 that each appears once.
    for (const int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        gKyvAlgorithmDebugFlags[21] = flag;
        test::LogCollector logs(ANDROID_LOG_DEBUG, "Kyv_SR_Wrapper");
        auto calc = sp<Calc>::make(8, 2.0f);
        sp<KyvPixelFrameData> chart = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 96, 64);
        imaging_test::fillChart(chart);
        double score = 0.0;
        EXPECT_EQ(calc->sharpnessCalculatorCalc(chart, score), Calc::KYV_SR_CALC_OK);
        // Cleared before the log checks, and the checks above are EXPECT rather than ASSERT, so a
        // failure can't leave the flag on for later tests.
        gKyvAlgorithmDebugFlags[21] = 0;
        EXPECT_EQ(logs.countContaining("sharpnessCalculatorInit: successful! 96x64"), flag == 1 ? 1u : 0u);
        EXPECT_EQ(logs.countContaining("sharpnessCalculatorCalc: zoomRatio="), flag == 1 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kyv
