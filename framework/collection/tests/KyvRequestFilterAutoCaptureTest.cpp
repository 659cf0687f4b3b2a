// Tests of KyvRequestFilterAutoCapture: the reserve-cache request of the job's reference frame.
#include "KyvRequestFilterAutoCapture.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"

namespace kyv {
namespace {

// The builder writes -1 into reserveTimestamp when the job has no reference frame. Such a request
// reads from the reserve alone, newest first, and carries no job tag.
TEST(RequestFilterAutoCapture, ConstructRequest_WhenJobHasNoReference_RequestsTimestampMinusOne) {
    test::FilterJob job(KYV_CAPTURE_AUTO_CAPTURE);
    sp<KyvRequestFilterAutoCapture> filter =
            sp<KyvRequestFilterAutoCapture>::make(job.owner.get(), job.config(), KYV_FILTER_AUTO_CAPTURE);
    ASSERT_EQ(filter->constructRequest(), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    EXPECT_EQ(r->reserveTimestamp, -1);
    EXPECT_TRUE(r->valid && r->collectFromReserve && r->descendingSearch);
    EXPECT_FALSE(r->collectFromStreaming || r->postFramesRequired || r->jobIdValid);
    EXPECT_EQ(r->id, 32768u);
    // One frame completes the request, yet numFramesToRequest is 0: the frame must come out of the
    // reserve, so no new capture is asked for.
    EXPECT_EQ(r->numFrame, 1);
    EXPECT_EQ(r->numFramesToRequest, 0);
    EXPECT_EQ(r->cameraId, "0");

    // Its one reserved frame completes it.
    r->addFrameToRequest(test::makeFrame("0", test::ResultSpec{})->getData(), job.owner);
    // The added frame brings the count to 1 of 1, which is all this single-request filter waits
    // for.
    EXPECT_TRUE(filter->checkRequestsFiltersCompleted());
}

// The mask turns the filter's debug lines on and the collector listens at debug level, so an empty
// list means the constructor itself wrote nothing. It also has to accept a null owner and a null
// configuration.
TEST(RequestFilterAutoCapture, Constructor_WithFilterLogging_LogsNothing) {
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterAutoCapture");
    sp<KyvRequestFilterAutoCapture>::make(nullptr, nullptr, KYV_FILTER_AUTO_CAPTURE);
    EXPECT_TRUE(log.messages().empty());
}

// A missing owner, or an owner without a sequence, returns 8 and leaves the list empty. A missing
// configuration returns 0 although nothing was built, so a caller has to look at getRequests() as
// well as the return code.
TEST(RequestFilterAutoCapture, ConstructRequest_WhenOwnerOrSequenceMissing_ObjectMissing) {
    sp<KyvRequestFilterAutoCapture> orphan = sp<KyvRequestFilterAutoCapture>::make(nullptr, nullptr, 32768);
    EXPECT_EQ(orphan->constructRequest(), 8);

    test::FilterJob job(KYV_CAPTURE_AUTO_CAPTURE);
    sp<test::FilterOwner> withoutSequence = sp<test::FilterOwner>::make(KYV_CAPTURE_AUTO_CAPTURE, 1, nullptr);
    sp<KyvRequestFilterAutoCapture> filter =
            sp<KyvRequestFilterAutoCapture>::make(withoutSequence.get(), job.config(), 32768);
    EXPECT_EQ(filter->constructRequest(), 8);
    EXPECT_TRUE(filter->getRequests().empty());

    sp<KyvRequestFilterAutoCapture> noConfig = sp<KyvRequestFilterAutoCapture>::make(job.owner.get(), nullptr, 32768);
    EXPECT_EQ(noConfig->constructRequest(), 0);
    EXPECT_TRUE(noConfig->getRequests().empty());
}

}  // namespace
}  // namespace kyv
