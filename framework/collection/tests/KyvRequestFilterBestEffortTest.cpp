// Tests of KyvRequestFilterBestEffort: the retry window after the touch-up and the untagged-frame test.
#include "KyvRequestFilterBestEffort.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "KyvRequestFilterTestSupport.h"
#include "Kyv_sceneClassifier_config_t.h"

namespace kyv {
namespace {

using test::FilterJob;

// The window opens at the job's touch-up time, 1200000000, and its upper end lies 5000000000 ns,
// or five seconds, later at 6200000000. None of the AF and AE criteria is set, so frames qualify
// whatever state the camera was in.
TEST(RequestFilterBestEffort, ConstructRequest_WhenBuilt_AsksForStreamedFramesAfterTouchUp) {
    FilterJob job(KYV_CAPTURE_NORMAL, 1000000000, 1200000000);
    sp<KyvRequestFilterBestEffort> filter =
            sp<KyvRequestFilterBestEffort>::make(job.owner.get(), job.config(), KYV_FILTER_BEST_EFFORT);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
    ASSERT_EQ(filter->constructRequest(5), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    EXPECT_EQ(r->id, 8u);
    EXPECT_EQ(r->timeLower, 1200000000);
    EXPECT_EQ(r->timeUpper, 6200000000);
    EXPECT_EQ(r->numFrame, 5);
    EXPECT_TRUE(r->valid && r->descendingSearch && r->collectFromStreaming);
    EXPECT_FALSE(r->afFocused || r->afLensNotMoving || r->afLock || r->aeConverged || r->aeLock);
    // No capture request is attached: the filter takes what the stream delivers and does not ask
    // the camera for frames with settings of its own.
    EXPECT_FALSE(r->captureRequest);
}

// frames is the count expected when 5 are asked for. sceneOverride is written to the scene
// classifier's configuration before the request is built.
struct BestEffortCountCase {
    const char* name;
    int32_t sceneOverride;
    bool zsl;
    int32_t frames;
};

class BestEffortCountTest : public ::testing::TestWithParam<BestEffortCountCase> {};

// The builder replaces the count it was given when the depth scene is forced and the camera
// streams in ZSL mode. Both counts in the request must change together, or it would ask for a
// different number than it waits for.
TEST_P(BestEffortCountTest, ConstructBestEffortRequest_WhenDepthSceneInZsl_WantsTwoFrames) {
    const BestEffortCountCase& c = GetParam();
    FilterJob job;
    job.config()->getSceneClassifierConfig()->sceneModeOverride = c.sceneOverride;
    // The job streams in ZSL mode unless told otherwise, so only the non-ZSL row has to change
    // anything.
    if (!c.zsl) job.config()->setZSLStreamingMode("0", KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
    sp<KyvRequestFilterBestEffort> filter = sp<KyvRequestFilterBestEffort>::make(job.owner.get(), job.config(), 8);
    sp<Kyv_request_t> r = filter->constructBestEffortRequest(8, {1, 2}, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->numFrame, c.frames);
    EXPECT_EQ(r->numFramesToRequest, c.frames);
}

// Only the middle row meets both conditions and drops from 5 to 2. The other two miss one each,
// the override in the first and ZSL mode in the last, and keep the 5.
INSTANTIATE_TEST_SUITE_P(Counts, BestEffortCountTest,
                         ::testing::Values(BestEffortCountCase{"Plain", 0, true, 5},
                                           BestEffortCountCase{"DepthInZsl", 64, true, 2},
                                           BestEffortCountCase{"DepthNonZsl", 64, false, 5}),
                         [](const ::testing::TestParamInfo<BestEffortCountCase>& info) {
                             return std::string(info.param.name);
                         });

// The window and the AF state are ignored here: a frame at timestamp 1 in an active scan still
// matches. What counts is the tag in the frame's request metadata, where -1 means untagged, and a
// frame tagged for a job is refused.
TEST(RequestFilterBestEffort, MatchFilterSignature_WhenFrameOffered_AcceptsOnlyUntaggedWhateverItsState) {
    FilterJob job;
    sp<KyvRequestFilterBestEffort> filter = sp<KyvRequestFilterBestEffort>::make(job.owner.get(), job.config(), 8);
    ASSERT_EQ(filter->constructRequest(1), 0);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    test::ResultSpec scanning;
    scanning.timestamp = 1;  // outside the window
    scanning.afState = 3;    // ACTIVE_SCAN
    EXPECT_TRUE(filter->matchFilterSignature(r, test::makeFrame("0", scanning, test::taggedRequest(-1))));
    EXPECT_FALSE(filter->matchFilterSignature(r, test::makeFrame("0", scanning, test::taggedRequest(0x00050007))));
    // Without request metadata nothing matches.
    EXPECT_FALSE(filter->matchFilterSignature(r, test::makeFrame("0", scanning)));
    // An invalid request refuses even the untagged frame that was accepted above.
    r->valid = false;
    EXPECT_FALSE(filter->matchFilterSignature(r, test::makeFrame("0", scanning, test::taggedRequest(-1))));
}

// A missing configuration is not reported as an error: the call returns 0 and adds no request, so
// a return of 0 does not prove that there is one to read.
TEST(RequestFilterBestEffort, ConstructRequest_WhenConfigurationMissing_AddsNothing) {
    sp<KyvRequestFilterBestEffort> filter = sp<KyvRequestFilterBestEffort>::make(nullptr, nullptr, 8);
    EXPECT_EQ(filter->constructRequest(5), 0);
    EXPECT_TRUE(filter->getRequests().empty());
}

}  // namespace
}  // namespace kyv
