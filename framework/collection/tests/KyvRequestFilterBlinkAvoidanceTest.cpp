// Tests of KyvRequestFilterBlinkAvoidance: requests copied from the caller's blocks.
#include "KyvRequestFilterBlinkAvoidance.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"

namespace kyv {
namespace {

// Only constructRequest says what it does; the constructor is silent.
TEST(RequestFilterBlinkAvoidance, ConstructRequest_WithFilterLogging_LogsOnlyItsOwnLine) {
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterBlinkAvoidance");
    // Owner and configuration are both null, yet constructRequest has to return 0: the request is
    // filled from the caller's block alone.
    sp<KyvRequestFilterBlinkAvoidance> filter =
            sp<KyvRequestFilterBlinkAvoidance>::make(nullptr, nullptr, KYV_FILTER_BLINK_AVOIDANCE);
    // Checked before constructRequest is called, so a line from the constructor cannot be mistaken
    // for one of its own.
    EXPECT_TRUE(log.messages().empty());
    Kyv_generic_request_params params;
    EXPECT_EQ(filter->constructRequest(params), 0);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"KyvRequestFilterBlinkAvoidance:constructRequest"});
}

TEST(RequestFilterBlinkAvoidance, ConstructRequest_WhenCalledTwice_HoldsBothRequestsAsDescribed) {
    test::FilterJob job(KYV_CAPTURE_BLINK_AVOIDANCE);
    sp<KyvRequestFilterBlinkAvoidance> filter =
            sp<KyvRequestFilterBlinkAvoidance>::make(job.owner.get(), job.config(), KYV_FILTER_BLINK_AVOIDANCE);
    Kyv_generic_request_params reference;
    reference.valid = true;
    reference.descendingSearch = true;
    reference.id = 1;
    reference.numFrame = 1;
    reference.cameraId = "0";
    reference.timeLower = 100;
    reference.timeUpper = 200;
    reference.frameType = 2;
    reference.afFocused = true;
    reference.aeConverged = true;
    // Starts as a copy, so whatever is not changed below carries over, such as the camera id, the
    // frame type and aeConverged.
    Kyv_generic_request_params after = reference;
    after.descendingSearch = false;
    after.postFramesRequired = true;
    after.id = 2;
    after.numFrame = 3;
    after.timeLower = 300;
    after.timeUpper = -1;
    after.afFocused = false;
    after.afLock = true;
    after.aeLock = true;
    ASSERT_EQ(filter->constructRequest(reference), 0);
    ASSERT_EQ(filter->constructRequest(after), 0);
    // Fatal, because the two references below index into the list.
    ASSERT_EQ(filter->getRequests().size(), 2u);
    const auto& a = *filter->getRequests()[0];
    const auto& b = *filter->getRequests()[1];
    EXPECT_TRUE(a.valid && a.descendingSearch && a.afFocused && a.aeConverged);
    // The first request must not pick up the locks or the post-frame flag of the second block: the
    // second call adds a request and leaves the earlier one alone.
    EXPECT_FALSE(a.postFramesRequired || a.afLock || a.aeLock || a.afLensNotMoving);
    EXPECT_EQ(a.timeLower, 100);
    EXPECT_EQ(a.timeUpper, 200);
    EXPECT_EQ(b.id, 2u);
    EXPECT_EQ(b.numFrame, 3);
    // The test never sets this field, nor reserveTimestamp below, so these are the values a
    // request has by default.
    EXPECT_EQ(b.numFramesToRequest, 0);
    EXPECT_TRUE(b.postFramesRequired && b.afLock && b.aeLock);
    EXPECT_FALSE(b.descendingSearch || b.afFocused || b.collectFromStreaming || b.jobIdValid);
    EXPECT_EQ(b.timeLower, 300);
    EXPECT_EQ(b.timeUpper, -1);
    EXPECT_EQ(b.reserveTimestamp, -1);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_DEFAULT);

    // Matched by the base criteria: a frame after 300 with locked AF and AE.
    test::ResultSpec spec;
    // 5000 is later than the lower bound of 300, and the upper bound of -1 must not exclude it: it
    // stands for no upper limit.
    spec.timestamp = 5000;
    spec.aeState = 3;  // LOCKED
    spec.aeLock = 1;
    EXPECT_TRUE(filter->matchFilterSignature(filter->getRequests()[1], test::makeFrame("0", spec)));
    // Only the exposure lock changes between the two matches, so it alone causes the refusal; the
    // other criteria were just met.
    spec.aeLock = 0;
    EXPECT_FALSE(filter->matchFilterSignature(filter->getRequests()[1], test::makeFrame("0", spec)));
}

TEST(RequestFilterBlinkAvoidance, ConstructRequest_WhenBlockNotValid_RecordMatchesNothing) {
    test::FilterJob job(KYV_CAPTURE_BLINK_AVOIDANCE);
    sp<KyvRequestFilterBlinkAvoidance> filter =
            sp<KyvRequestFilterBlinkAvoidance>::make(job.owner.get(), job.config(), KYV_FILTER_BLINK_AVOIDANCE);
    // The valid flag is left at its default, which the request must copy as false. The block is
    // still added as a request and constructRequest still returns 0.
    Kyv_generic_request_params params;
    params.cameraId = "0";
    params.timeLower = 0;  // no time window
    params.timeUpper = 0;
    ASSERT_EQ(filter->constructRequest(params), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    EXPECT_FALSE(filter->getRequests()[0]->valid);
    test::ResultSpec spec;  // passes every criterion of the record
    EXPECT_FALSE(filter->matchFilterSignature(filter->getRequests()[0], test::makeFrame("0", spec)));
    // Setting just this flag turns the refusal into a match with the same frame data, which proves
    // that the flag was the only obstacle.
    filter->getRequests()[0]->valid = true;
    EXPECT_TRUE(filter->matchFilterSignature(filter->getRequests()[0], test::makeFrame("0", spec)));
}

}  // namespace
}  // namespace kyv
