// Tests of KyvRequestFilterNormal: the touch window, the frame count and a configuration without state-machine section.
#include "KyvRequestFilterNormal.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "Kyv_sceneClassifier_config_t.h"

namespace kyv {
namespace {

using test::FilterJob;

// Touch times, stream mode and settings go in; the expected window and frame count come out. Times
// are in nanoseconds.
struct NormalWindowCase {
    const char* name;
    int64_t down;
    int64_t up;
    bool zsl;
    int32_t sceneOverride;
    int32_t framesRequired;
    int64_t lower;
    int64_t upper;
    int32_t frames;
};

class NormalWindowTest : public ::testing::TestWithParam<NormalWindowCase> {};

// Traces the window rule. It opens 200 ms before the touch-down, but not below 0, and closes 250
// ms after the touch-up in ZSL mode or at the touch-down otherwise. Down at 1.0 s and up at 1.1 s
// give 0.8 s to 1.35 s in ZSL and 0.8 s to 1.0 s without it.
TEST_P(NormalWindowTest, ConstructRequest_WhenTouchAndStreamModeGiven_BuildsWindowAndCount) {
    const NormalWindowCase& c = GetParam();
    FilterJob job(KYV_CAPTURE_NORMAL, c.down, c.up);
    // The other cases leave the stream mode the job came with, so they rely on that being ZSL.
    if (!c.zsl) job.config()->setZSLStreamingMode("0", KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
    // Override 64 cuts the count to one frame, but only in ZSL mode: 3 required frames become 1
    // there and stay 3 without ZSL. An override of 0 leaves the count alone.
    job.config()->getSceneClassifierConfig()->sceneModeOverride = c.sceneOverride;
    // All settings are written before the filter is made, so the result does not depend on when
    // the filter reads them.
    job.config()->getStateMachineConfig()->normalConfig.framesRequired = c.framesRequired;
    sp<KyvRequestFilterNormal> filter = sp<KyvRequestFilterNormal>::make(job.owner.get(), job.config(), 1);

    ASSERT_EQ(filter->constructRequest(), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    EXPECT_EQ(r->timeLower, c.lower);
    EXPECT_EQ(r->timeUpper, c.upper);
    EXPECT_EQ(r->numFrame, c.frames);
    // Both counters must agree, also where the count was cut to 1.
    EXPECT_EQ(r->numFramesToRequest, c.frames);
}

// The product's normal section waits 200 ms before the touch-down.
INSTANTIATE_TEST_SUITE_P(
        Windows, NormalWindowTest,
        ::testing::Values(
                NormalWindowCase{"ZslEndsAfterTouchUp", 1000000000, 1100000000, true, 0, 2, 800000000, 1350000000, 2},
                NormalWindowCase{"NonZslEndsAtTouchDown", 1000000000, 1100000000, false, 0, 2, 800000000, 1000000000,
                                 2},
                NormalWindowCase{"EarlyTouchStartsAtZero", 150000000, 150000000, true, 0, 1, 0, 400000000, 1},
                NormalWindowCase{"DepthSceneInZslWantsOneFrame", 1000000000, 1000000000, true, 64, 3, 800000000,
                                 1250000000, 1},
                NormalWindowCase{"DepthSceneWithoutZslKeepsCount", 1000000000, 1000000000, false, 64, 3, 800000000,
                                 1000000000, 3}),
        [](const ::testing::TestParamInfo<NormalWindowCase>& info) { return std::string(info.param.name); });

// Pins the flags of a plain request: searched from the newest frame back, taken from the stream,
// with focus and exposure settled but not locked. There is no capture request, since nothing new
// is asked of the camera.
TEST(RequestFilterNormal, ConstructRequest_WhenBuilt_AsksForSettledUntaggedStreamFramesNewestFirst) {
    FilterJob job;
    sp<KyvRequestFilterNormal> filter = sp<KyvRequestFilterNormal>::make(job.owner.get(), job.config(), 1);
    ASSERT_EQ(filter->constructRequest(), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    EXPECT_TRUE(r->valid && r->descendingSearch && r->collectFromStreaming);
    EXPECT_FALSE(r->postFramesRequired || r->afLock || r->aeLock);
    EXPECT_TRUE(r->afFocused && r->afLensNotMoving && r->aeConverged);
    EXPECT_EQ(r->id, 1u);
    EXPECT_EQ(r->cameraId, "0");
    EXPECT_FALSE(r->captureRequest);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_DEFAULT);

    // A settled frame of the window is taken; one still scanning is not.
    test::ResultSpec spec;
    // Has to lie within the window of the default job, or the first match would fail on time
    // instead of testing the focus state.
    spec.timestamp = 900000000;
    EXPECT_TRUE(filter->matchFilterSignature(r, test::makeFrame("0", spec)));
    spec.afState = 1;  // PASSIVE_SCAN
    // Only the focus state differs from the frame accepted above, so the refusal can come from
    // nothing else.
    EXPECT_FALSE(filter->matchFilterSignature(r, test::makeFrame("0", spec)));
}

// The normal filter matches by its own signature: the match criteria still
// trace, the base signature's per-frame "[camera]" line is not written.
TEST(RequestFilterNormal, MatchFilterSignature_WhenFilterLoggingOn_WritesNoBaseSignatureLine) {
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    FilterJob job;
    sp<KyvRequestFilterNormal> filter = sp<KyvRequestFilterNormal>::make(job.owner.get(), job.config(), 1);
    ASSERT_EQ(filter->constructRequest(), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    test::ResultSpec settled;
    settled.timestamp = 900000000;
    // Opened after the request is built, so lines written during setup are not counted.
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterBase");
    EXPECT_TRUE(filter->matchFilterSignature(filter->getRequests()[0], test::makeFrame("0", settled)));
    // Proves that debug lines really reach the collector. Without it the zero count below would
    // also pass with logging switched off.
    EXPECT_GT(log.countContaining("matchEdgeAndNoiseReduction: [0]"), 0u);
    EXPECT_EQ(log.countContaining("matchFilterSignature"), 0u);
}

// Two degrees of missing configuration: one with a stream but no state-machine section, then none.
// Both answer 0 with no request, and neither filter has an owner, so this path must not need one.
TEST(RequestFilterNormal, ConstructRequest_WhenStateMachineSectionMissing_AddsNothingAndSucceeds) {
    auto config = std::make_shared<KyvConfig>();
    config->addStream("0", KYV_STREAM_TYPE_COLOR);
    sp<KyvRequestFilterNormal> filter = sp<KyvRequestFilterNormal>::make(nullptr, config, 1);
    // With no section to read from, the limit falls back to the class constant.
    EXPECT_EQ(filter->getPreTouchLimits(), KyvRequestFilterNormal::kDefaultPreTouchLimitNs);
    EXPECT_EQ(filter->constructRequest(), 0);
    EXPECT_TRUE(filter->getRequests().empty());

    sp<KyvRequestFilterNormal> bare = sp<KyvRequestFilterNormal>::make(nullptr, nullptr, 1);
    EXPECT_EQ(bare->constructRequest(), 0);
    EXPECT_TRUE(bare->getRequests().empty());
}

}  // namespace
}  // namespace kyv
