// Tests of the ring's frame collection for state machines: scan passes, sufficient records, post frames and previews, host requests, reserve cache, removal and cancel.
#include "KyvRingBufferThread.h"

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCollectingStateMachine.h"
#include "KyvCollectionTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvScopedManualClock.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

using test::CollectingJob;
using test::CollectingStateMachine;
using test::FakeEngine;
using test::makeFrame;
using test::makeRequest;
using test::makeResult;
using test::windowRequest;
using test::WindowFilter;

// Timestamps here are in nanoseconds and this is one millisecond, so kStartNs is one second,
// 1,000,000,000 ns, and at(1) is 1,033,000,000.
constexpr int64_t kMillis = 1000000;
constexpr int64_t kStartNs = 1000 * kMillis;
// The low 16 bits are clear, so an instance number can be or-ed in without touching the job part:
// instance 3 gives the tag 0x70003.
constexpr uint32_t kJobId = 0x70000;

// The ring's frames of the tests: kStartNs + i * 33 ms.
constexpr int64_t at(int i) { return kStartNs + i * 33 * kMillis; }

// The fixture gives each test a fresh fake engine and a ring with camera "0" opened. The ring
// handles its work on its own thread, so the tests post something, wait until the ring is idle and
// only then read the engine's lists or the ring's counters.
class KyvRingBufferCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEngine = std::make_unique<FakeEngine>();
        mEngine->config().addStream("0", KYV_STREAM_TYPE_COLOR);
        mRing = sp<KyvRingBufferThread>::make(mEngine.get(), 0);
        // The link goes both ways: the ring was made with the engine's plain pointer, and the
        // engine now gets the ring. TearDown has to undo both in order.
        mEngine->setRing(mRing);
        ASSERT_EQ(mRing->init(), 0);
        ASSERT_EQ(mRing->open("0", KYV_STREAM_TYPE_COLOR, 4000, 3000, 35, 100, 3, KYV_STREAM_MODE_ZSL), 0);
        int64_t exposure = 0;
        // One preview at at(0) is in before a test begins; the tests that stream frames feed at(1)
        // and later.
        ASSERT_EQ(mRing->postOnPreviewFrameAvailable(makeFrame("", at(0), 0, KYV_STREAM_TYPE_COLOR), exposure), 0);
    }

    void TearDown() override {
        // The ring stops first, so its thread no longer works on the engine while that is taken
        // apart. The engine then lets go of the ring and of its recorded completions, and it is
        // destroyed last because the ring was built on its plain pointer.
        mRing->deinit();
        mEngine->setRing(nullptr);
        mEngine->clearCompletions();
        mRing.clear();
        mEngine.reset();
    }

    // Result, full frame and preview of one instant of camera id.
    void feed(int64_t ts, int32_t tag = -1, const std::string& id = "0") {
        // ts / kMillis goes into the result, the full frame and the preview alike, 1033 for at(1),
        // so the three parts agree. The default tag of -1 stands for an ordinary streamed frame.
        // The ASSERT macros need a function returning void, and a failing one leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(mRing->postOnCaptureCompleted(id, makeRequest(tag), makeResult(ts, 10 * kMillis, ts / kMillis, tag)), 0);
        bool notTaken = false;
        ASSERT_EQ(mRing->postOnFullFrameAvailable(id, makeFrame("", ts, ts / kMillis, KYV_STREAM_TYPE_COLOR), notTaken),
                  0);
        ASSERT_FALSE(notTaken);
        // Only camera "0" posts a preview, as it is the one camera the fixture opened.
        if (id == "0") {
            int64_t exposure = 0;
            ASSERT_EQ(mRing->postOnPreviewFrameAvailable(makeFrame("", ts, ts / kMillis, KYV_STREAM_TYPE_COLOR), exposure),
                      0);
        }
        // Waiting here means that a caller can check the outcome of this instant at once, and that
        // successive feeds are handled one after the other.
        mRing->waitForIdle();
    }
    // A hand-made record of ts with the processed events given.
    static sp<KyvFrameData> record(int64_t ts, uint32_t events) {
        // This bypasses the ring's own assembly of results and frames: the events are simply set,
        // whatever the record really holds. A test can so offer a combination of parts that
        // streaming would not readily produce.
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(ts);
        frame->getData()->mCaptureResults.set("0", makeResult(ts));
        frame->setProcessedEvents(events);
        return frame;
    }
    // Builds a state machine with a single WindowFilter holding the given requests in order. It is
    // not handed to the ring yet, so a test can still change flags or add filters before calling
    // handOver. The dual flag goes to the filter.
    sp<CollectingStateMachine> stateMachine(const std::vector<sp<Kyv_request_t>>& requests, bool dual = false,
                                            int32_t instance = 1) {
        sp<CollectingStateMachine> sm = mJob.makeStateMachine(instance);
        sp<WindowFilter> filter = sp<WindowFilter>::make(sm.get(), dual);
        for (const auto& request : requests) filter->addRequest(request);
        sm->addFilter(filter);
        return sm;
    }
    // The cast is unchecked and holds because the tests add nothing but WindowFilter objects. An
    // index past the last filter throws from at().
    static sp<WindowFilter> filterOf(const sp<CollectingStateMachine>& sm, size_t index = 0) {
        return sp<WindowFilter>(static_cast<WindowFilter*>(sm->getRequestFilters().at(index).get()));
    }
    // Returns only after the ring has dealt with the hand-over, so the scan of the held frames is
    // over and the state machine is either completed or pending when the caller looks.
    void handOver(const sp<KyvStateMachineBase>& sm) {
        ASSERT_EQ(mRing->addSmFilters(sm, 0), 0);
        mRing->waitForIdle();
    }
    // The force flag must match exactly: a forced completion does not show up in the default
    // count. Tests can so tell a normal end from a removal with force.
    size_t completionsOf(const sp<KyvStateMachineBase>& sm, bool forceComplete = false) {
        size_t n = 0;
        for (const auto& c : mEngine->completions()) n += (c.sm == sm && c.forceComplete == forceComplete) ? 1 : 0;
        return n;
    }

    // Members are built in this order and destroyed in reverse, so the manual clock is in place
    // before the engine and the ring exist and outlasts both.
    test::ScopedManualClock mClock{kStartNs};
    CollectingJob mJob{kJobId};
    std::unique_ptr<FakeEngine> mEngine;
    sp<KyvRingBufferThread> mRing;
};

// One request and what the scan should give it. An empty expected list means that no frame of the
// ring lies in the window.
struct ScanRequest {
    int32_t numFrame;
    int64_t lower, upper;
    bool descending;
    std::vector<int64_t> expected;  // collected by the scan
};

struct ScanCase {
    const char* name;
    std::vector<ScanRequest> requests;
    bool completeAtScan;  // 'fccp' right away, else queued for post frames
};

// The ring holds at(1) to at(5) throughout, since nothing is fed between the cases. A request gets
// what lies in its window, up to its frame count, from the oldest or the newest end.
TEST_F(KyvRingBufferCollectionTest, HandleSmFiltersRequest_WhenTheRingHoldsFrames_ScansInTheRequestedPassesAndDecides) {
    for (int i = 1; i <= 5; ++i) feed(at(i));
    // A scan that falls short leaves the state machine queued, even when no later frame could fit:
    // three frames wanted in at(2) to at(3) yields two and still waits. With at(4) to at(9) the
    // scan keeps at(4) and at(5) and leaves the third to post frames. In the case with both passes
    // the descending request stands first in the list, yet each gets its own end of the ring.
    const ScanCase cases[] = {
            {"ascending takes the oldest in its window", {{1, at(2), at(4), false, {at(2)}}}, true},
            {"descending takes the newest in its window", {{1, at(2), at(4), true, {at(4)}}}, true},
            {"both passes, ascending first",
             {{1, at(1), at(5), true, {at(5)}}, {1, at(1), at(5), false, {at(1)}}},
             true},
            {"window past the newest frame waits for post frames", {{3, at(4), at(9), false, {at(4), at(5)}}}, false},
            {"window inside the ring, not enough frames: queued", {{3, at(2), at(3), false, {at(2), at(3)}}}, false},
            {"empty window", {{1, at(7), at(8), false, {}}}, false},
    };
    int32_t instance = 1;
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sp<Kyv_request_t>> requests;
        // Request ids restart at 0 for each state machine, while the instance number goes on
        // rising across the cases.
        uint32_t id = 0;
        for (const ScanRequest& r : c.requests) requests.push_back(windowRequest(id++, r.numFrame, r.lower, r.upper, r.descending));
        sp<CollectingStateMachine> sm = stateMachine(requests, false, instance++);
        handOver(sm);
        for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(test::collected(requests[i]), c.requests[i].expected) << i;
        // Completed and pending exclude each other here: one completion and nothing queued, or no
        // completion and one entry queued.
        EXPECT_EQ(completionsOf(sm), c.completeAtScan ? 1u : 0u);
        EXPECT_EQ(mRing->getPendingFilterCount(), c.completeAtScan ? 0u : 1u);
        // Clears what the case left queued, so that the pending count of the next case starts from
        // zero. For a state machine that has already completed, the removal finds nothing to do.
        mRing->rmSmFilters(sm, true);
        mRing->waitForIdle();
        EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
    }
}

// A lower and upper bound of 0 mean that the request has no time window.
struct BestEffortCase {
    const char* name;
    bool wanted;
    int64_t lower, upper;
    bool delayed;
};

TEST_F(KyvRingBufferCollectionTest, HandleSmFiltersRequest_WhenTheRingHoldsAllItCanGet_MarksAWantedRetryDelayed) {
    feed(at(1));
    feed(at(2));
    // The retry is marked delayed only if it is wanted and the ring already covers the whole
    // window. The newest frame is at(2), so a window up to at(2) counts as covered, while one up
    // to at(9) may still be served by frames to come and is not marked.
    const BestEffortCase cases[] = {
            {"no window, retry wanted", true, 0, 0, true},
            {"window inside the ring, retry wanted", true, at(1), at(2), true},
            {"no window, no retry wanted", false, 0, 0, false},
            {"window past the ring, retry wanted", true, at(1), at(9), false},
    };
    int32_t instance = 1;
    for (const BestEffortCase& c : cases) {
        SCOPED_TRACE(c.name);
        sp<Kyv_request_t> tagged = windowRequest(0, 1, c.lower, c.upper);
        tagged->jobIdValid = true;  // a tag no streamed frame carries: nothing is collected
        tagged->jobId = kJobId;
        sp<CollectingStateMachine> sm = stateMachine({tagged}, false, instance++);
        // Set before the hand-over, because the ring reads it while handling the request.
        sm->bestEffortWanted.store(c.wanted);
        handOver(sm);
        EXPECT_EQ(sm->core().bestEffortDelayed.load(), c.delayed);
        EXPECT_EQ(completionsOf(sm), 0u);
        EXPECT_EQ(mRing->getPendingFilterCount(), 1u);  // waits for post frames either way
        mRing->rmSmFilters(sm, false);
        mRing->waitForIdle();
    }
}

// One set of processed events, and whether a record carrying it may reach the filter.
struct MaskCase {
    const char* name;
    bool dual;
    uint32_t events;
    bool offered;
};

TEST_F(KyvRingBufferCollectionTest, NewFrameData_WhenRecordsHoldDifferentParts_OffersOnlySufficientOnesToTheFilter) {
    mEngine->setHasRing(false);  // only the records the test makes reach the ring
    // The case names give the bits: 0x01 is the preview, 0x04 and 0x08 are the key camera's full
    // frame and result, 0x10 and 0x20 the alternate camera's. A single-camera filter needs both
    // parts of one camera: 0x0C does, and so does 0x31, which has 0x10 and 0x20. A dual filter
    // needs all four, 0x3C, and the preview makes no difference.
    const MaskCase cases[] = {
            {"key full frame and result", false, 0x0C, true},
            {"preview, alternate full frame and result", false, 0x31, true},
            {"everything", false, 0x3F, true},
            {"key result only", false, 0x08, false},
            {"preview and alternate full frame, no result", false, 0x11, false},
            {"dual: both cameras", true, 0x3C, true},
            {"dual: key camera only", true, 0x0C, false},
            {"dual: alternate camera and preview", true, 0x31, false},
    };
    int32_t instance = 1;
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Five frames are wanted and one record at at(11) is sent, inside the window. It can
        // neither fill the request nor run past its end, so the state machine stays pending and
        // only the offer varies between cases.
        sp<CollectingStateMachine> sm = stateMachine({windowRequest(0, 5, at(10), at(20))}, c.dual, instance++);
        handOver(sm);
        ASSERT_EQ(mRing->getPendingFilterCount(), 1u);
        ASSERT_EQ(mRing->newFrameData(record(at(11), c.events)), 0);
        mRing->waitForIdle();
        EXPECT_EQ(filterOf(sm)->offered(), c.offered ? std::vector<int64_t>{at(11)} : std::vector<int64_t>{});
        EXPECT_EQ(mRing->getPendingFilterCount(), 1u);  // within the window either way
        mRing->rmSmFilters(sm, false);
        mRing->waitForIdle();
    }
}

// The ways time can reach a waiting state machine: a whole frame record, a preview sent on its
// own, or a preview that joins a ring entry already holding the capture result.
enum class Arrival { kFrameRecord, kPreviewMessage, kPreviewEntry };

struct TimeoutCase {
    const char* name;
    Arrival arrival;
    int64_t ts;
    bool completes;
};

TEST_F(KyvRingBufferCollectionTest, PostFramesAndPreviews_WhenTheyPassTheWindow_CompleteTheWaitingStateMachine) {
    mEngine->setHasRing(false);  // no record reaches the ring unless the test sends it
    // The upper bound belongs to the window. A frame or preview exactly at at(20) keeps the
    // collection waiting, and one nanosecond later ends it.
    const int64_t upper = at(20);
    const TimeoutCase cases[] = {
            {"record at the window's end", Arrival::kFrameRecord, upper, false},
            {"record past the window", Arrival::kFrameRecord, upper + 1, true},
            {"preview at the window's end", Arrival::kPreviewMessage, upper, false},
            {"preview past the window", Arrival::kPreviewMessage, upper + 1, true},
            {"preview completing a ring entry past the window", Arrival::kPreviewEntry, upper + 1, true},
    };
    int32_t instance = 1;
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        sp<Kyv_request_t> request = windowRequest(0, 5, at(10), upper);
        sp<CollectingStateMachine> sm = stateMachine({request}, false, instance++);
        handOver(sm);
        switch (c.arrival) {
            case Arrival::kFrameRecord:
                ASSERT_EQ(mRing->newFrameData(record(c.ts, 0x0C)), 0);
                break;
            case Arrival::kPreviewMessage:
                ASSERT_EQ(mRing->newPreviewData(makeFrame("", c.ts, 1, KYV_STREAM_TYPE_COLOR)), 0);
                break;
            case Arrival::kPreviewEntry: {
                int64_t exposure = 0;
                // The result goes in first with the same timestamp, so the preview finds an entry
                // to join instead of arriving alone.
                ASSERT_EQ(mRing->postOnCaptureCompleted("0", makeRequest(), makeResult(c.ts)), 0);
                ASSERT_EQ(mRing->postOnPreviewFrameAvailable(makeFrame("", c.ts, 1, KYV_STREAM_TYPE_COLOR), exposure),
                          0);
                break;
            }
        }
        mRing->waitForIdle();
        EXPECT_EQ(completionsOf(sm), c.completes ? 1u : 0u);
        // Passing the window ends the collection but adds nothing: the record that triggers the
        // completion lies outside and is not kept.
        EXPECT_TRUE(request->frames.empty());
        mRing->rmSmFilters(sm, false);
        mRing->waitForIdle();
        EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
    }
}

// The filters of a state machine are served in order. One frame at at(12) fills the first, which
// is enough to complete the whole state machine, although the second still wants three frames from
// the same window.
TEST_F(KyvRingBufferCollectionTest, PostFrame_WhenTheFirstFilterCompletes_CompletesWithoutOfferingTheSecondFilter) {
    sp<Kyv_request_t> first = windowRequest(0, 1, at(10), at(20));
    sp<CollectingStateMachine> sm = stateMachine({first});
    sp<WindowFilter> second = sp<WindowFilter>::make(sm.get());
    second->addRequest(windowRequest(0, 3, at(10), at(20)));
    sm->addFilter(second);
    handOver(sm);
    ASSERT_EQ(mRing->getPendingFilterCount(), 1u);
    feed(at(12));
    EXPECT_EQ(test::collected(first), std::vector<int64_t>{at(12)});
    EXPECT_TRUE(second->offered().empty());
    EXPECT_EQ(completionsOf(sm), 1u);
}

// Guards the walk over the queue: an entry without a window cannot time out, and it must be
// stepped over rather than end the walk.
TEST_F(KyvRingBufferCollectionTest, PostFramesAndPreviews_WhenAnEarlierStateMachineHasNoWindow_LaterOnesStillSeeThem) {
    mEngine->setHasRing(false);
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "frame record");
        sp<Kyv_request_t> untimed = windowRequest(0, 1, 0, 0);
        untimed->jobIdValid = true;  // waits for a tagged frame that does not come
        untimed->jobId = kJobId;
        sp<CollectingStateMachine> waiting = stateMachine({untimed}, false, 1);
        sp<CollectingStateMachine> timed = stateMachine({windowRequest(0, 5, at(10), at(20))}, false, 2);
        // The order matters. The untimed state machine has to be ahead in the queue, or the timed
        // one would be reached first and the test would prove nothing.
        handOver(waiting);
        handOver(timed);
        ASSERT_EQ(mRing->getPendingFilterCount(), 2u);
        if (preview) {
            // at(21) is one frame past the timed window's end at at(20), so its arrival alone must
            // complete that state machine.
            ASSERT_EQ(mRing->newPreviewData(makeFrame("", at(21), 1, KYV_STREAM_TYPE_COLOR)), 0);
        } else {
            ASSERT_EQ(mRing->newFrameData(record(at(21), 0x0C)), 0);
        }
        mRing->waitForIdle();
        EXPECT_EQ(completionsOf(timed), 1u);
        EXPECT_EQ(completionsOf(waiting), 0u);
        EXPECT_EQ(mRing->getPendingFilterCount(), 1u);  // only the untimed one keeps waiting
        // Removal without force reports a normal completion and leaves the queue empty for the
        // second pass.
        mRing->rmSmFilters(waiting, false);
        mRing->waitForIdle();
        EXPECT_EQ(completionsOf(waiting), 1u);
    }
}

// The held frames at(1) to at(3) lie inside the requested window, so a scan would have offered
// them. Empty offers therefore show that the scan was left out.
TEST_F(KyvRingBufferCollectionTest, HandleSmFiltersRequest_WhenPostFramesAreRequired_AsksTheHostPerFilterAndCameraWithoutScanning) {
    mEngine->config().addStream("1", KYV_STREAM_TYPE_AUX);
    for (int i = 1; i <= 3; ++i) feed(at(i));
    for (const bool fromStreaming : {false, true}) {
        SCOPED_TRACE(fromStreaming ? "from streaming" : "captured anew");
        sp<CollectingStateMachine> sm = mJob.makeStateMachine(fromStreaming ? 2 : 1);
        sp<WindowFilter> first = sp<WindowFilter>::make(sm.get());
        // The first filter asks for two frames of camera "0" and one of camera "1", the second for
        // one more of camera "0" with another skip pattern. Requests are grouped by filter and
        // then by camera, which makes three host requests with 2, 1 and 1 captures; the two for
        // camera "0" are not merged.
        first->addRequest(test::postFrameRequest(0, 2, at(1), at(30), *sm, fromStreaming));
        sp<Kyv_request_t> other = test::postFrameRequest(1, 1, at(1), at(30), *sm);
        other->cameraId = "1";
        first->addRequest(other);
        sp<WindowFilter> second = sp<WindowFilter>::make(sm.get(), false, KYV_SKIP_PATTERN_NO_SKIP);
        second->addRequest(test::postFrameRequest(0, 1, at(1), at(30), *sm));
        sm->addFilter(first);
        sm->addFilter(second);
        // The pass that captures anew runs first and leaves three host requests behind, so the
        // streaming pass compares with this count, not with zero.
        const size_t before = mEngine->hostRequests().size();
        handOver(sm);
        EXPECT_TRUE(first->offered().empty());  // the ring's frames are not scanned
        EXPECT_EQ(mRing->getPendingFilterCount(), 1u);
        const auto requests = mEngine->hostRequests();
        if (fromStreaming) {
            // Only the first request is marked as coming from streaming, yet nothing is asked for
            // the others either: one such request holds back the host requests of the whole state
            // machine.
            EXPECT_EQ(requests.size(), before);
        } else {
            ASSERT_EQ(requests.size(), 3u);
            struct Expected {
                const char* cameraId;
                Kyv_skipPattern_e skip;
                size_t count;
            };
            const Expected expected[] = {{"0", KYV_SKIP_PATTERN_DEFAULT, 2},
                                         {"1", KYV_SKIP_PATTERN_DEFAULT, 1},
                                         {"0", KYV_SKIP_PATTERN_NO_SKIP, 1}};
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(requests[i].cameraId, expected[i].cameraId) << i;
                EXPECT_EQ(requests[i].skipPattern, expected[i].skip) << i;
                EXPECT_EQ(requests[i].requests.size(), expected[i].count) << i;
                EXPECT_EQ(static_cast<uint32_t>(requests[i].jobId), kJobId) << i;
                EXPECT_EQ(requests[i].instance, 1) << i;
                EXPECT_EQ(requests[i].requests.front().jobId, kJobId) << i;
            }
        }
        mRing->rmSmFilters(sm, false);
        mRing->waitForIdle();
    }
}

// A count no reader bounded never makes the ring copy the capture request
// without end: a request beyond the bound asks the host for nothing, for any
// request of the state machine, and its collection ends at once.
TEST_F(KyvRingBufferCollectionTest, HandleSmFiltersRequest_WhenARequestAsksForFramesOutsideTheBound_AsksNothingAndEnds) {
    // The bound itself and zero are still allowed; -1 and kMax + 1 are the nearest values refused.
    // The two huge counts would be ruinous if captures were copied before the check.
    constexpr int32_t kMax = KyvRingBufferThread::kHostRequestFramesMax;
    const struct {
        int32_t frames;
        bool asked;
    } cases[] = {{-1, false},      {0, true},        {kMax, true},
                 {kMax + 1, false}, {1 << 30, false}, {std::numeric_limits<int32_t>::max(), false}};
    int32_t instance = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        sp<CollectingStateMachine> sm = mJob.makeStateMachine(instance++);
        // The filter is dual so that the last check of the loop can show that the dual count is
        // given back on both ways out.
        sp<WindowFilter> filter = sp<WindowFilter>::make(sm.get(), true);
        // This request for two frames is valid by itself. With a refused neighbour it must not be
        // sent either, so the check has to cover all requests before the first one is asked for.
        filter->addRequest(test::postFrameRequest(0, 2, at(1), at(30), *sm));
        filter->addRequest(test::postFrameRequest(1, c.frames, at(1), at(30), *sm));
        sm->addFilter(filter);
        const size_t before = mEngine->hostRequests().size();
        // Collects error lines from here on, so it must exist before the hand-over that may log
        // the refusal.
        test::LogCollector errors(ANDROID_LOG_ERROR);
        handOver(sm);
        const std::vector<std::string> refusal{
                "KyvRingBufferThread: handleSmFiltersRequest: [0] [Collecting-State-Machine] request 1 asks for " +
                std::to_string(c.frames) + " frames, outside 0.." + std::to_string(kMax) + ": no frame requested"};
        if (c.asked) {
            EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
            const auto requests = mEngine->hostRequests();
            ASSERT_EQ(requests.size(), before + 1);
            // Both requests go out in one host request. The bound applies to each request and not
            // to the sum, as kMax + 2 captures still pass.
            EXPECT_EQ(requests.back().requests.size(), static_cast<size_t>(2 + c.frames));
            EXPECT_EQ(mRing->getPendingFilterCount(), 1u);
            EXPECT_EQ(completionsOf(sm), 0u);
            mRing->rmSmFilters(sm, false);
            mRing->waitForIdle();
        } else {
            // Exact equality also demands that the refusal is logged once and that no other error
            // comes with it.
            EXPECT_EQ(errors.lines(), refusal);
            EXPECT_EQ(mEngine->hostRequests().size(), before);
            EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
        }
        // Holds on both ways: a refused state machine is completed during the hand-over, an
        // accepted one by the removal just above.
        EXPECT_EQ(completionsOf(sm), 1u);
        EXPECT_FALSE(mEngine->hist()->isDualActive());
    }
}

// Tag matching takes the job as well as the instance. The frame at at(6) has instance 3 too but
// belongs to job 0x80000, so it is passed over like the untagged one at at(4).
TEST_F(KyvRingBufferCollectionTest, PostFrames_WhenTheHostReturnsTaggedAndUntaggedFrames_CollectsOnlyTheTaggedOnes) {
    sp<CollectingStateMachine> sm = mJob.makeStateMachine(3);
    sp<Kyv_request_t> request = test::postFrameRequest(0, 2, at(1), at(30), *sm);
    sp<WindowFilter> filter = sp<WindowFilter>::make(sm.get());
    filter->addRequest(request);
    sm->addFilter(filter);
    handOver(sm);
    // Job and instance are joined as 0x70000 | 3 = 0x70003, the tag a returned frame must carry.
    const int32_t tag = static_cast<int32_t>(kJobId | 3);
    feed(at(4));
    feed(at(5), tag);
    feed(at(6), static_cast<int32_t>(0x80000 | 3));  // another job's
    // One of two frames is in by now, from at(5). The next tagged frame, at at(7), fills the
    // request and completes the state machine.
    EXPECT_EQ(completionsOf(sm), 0u);
    feed(at(7), tag);
    EXPECT_EQ(test::collected(request), (std::vector<int64_t>{at(5), at(7)}));
    EXPECT_EQ(completionsOf(sm), 1u);
    EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
}

struct ReserveCase {
    const char* name;
    int64_t reserved;   // key timestamp of the reserved record
    int64_t requested;  // the request's reserve timestamp
    bool collected;
    size_t left;  // reserved frames left afterwards
};

// A reserve request does not wait for post frames: it completes during the hand-over whether or
// not the wanted frame is in the cache.
TEST_F(KyvRingBufferCollectionTest, HandleSmFiltersRequest_WhenARequestCollectsFromTheReserve_CompletesAtOnce) {
    feed(at(1));
    feed(at(2));
    // A hit takes the frame out of the reserve, so the cache is empty again when the second case
    // starts. A miss leaves the reserved at(2) where it is and completes with nothing collected.
    const ReserveCase cases[] = {
            {"the reserved frame", at(1), at(1), true, 0},
            {"a frame never reserved", at(2), at(3), false, 1},
    };
    int32_t instance = 1;
    for (const ReserveCase& c : cases) {
        SCOPED_TRACE(c.name);
        sp<KyvFrameData> reserved;
        // The same record that the ring holds is reserved, not a copy made by hand.
        ASSERT_TRUE(mEngine->hist()->getItemWithTimestamp(c.reserved, reserved));
        ASSERT_EQ(mRing->cacheReserveFrames({reserved}), 0);
        // The window plays no part here; the reserve timestamp set below selects the frame.
        sp<Kyv_request_t> request = windowRequest(0, 1, -1, -1);
        request->collectFromReserve = true;
        request->reserveTimestamp = c.requested;
        sp<CollectingStateMachine> sm = stateMachine({request}, false, instance++);
        handOver(sm);
        EXPECT_EQ(test::collected(request), c.collected ? std::vector<int64_t>{c.reserved} : std::vector<int64_t>{});
        EXPECT_EQ(completionsOf(sm), 1u);
        EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
        EXPECT_EQ(mRing->getReserveCacheSize(), c.left);
    }
}

TEST_F(KyvRingBufferCollectionTest, HandleNewPreview_WhenReservedFramesAreOld_DropsThoseOfAHundredSecondsOrMore) {
    const int64_t expiry = KyvRingBufferThread::kReserveExpiryNs;
    // The third frame wraps a null data pointer. It must do no harm, and it is not among the two
    // counted after the first preview.
    ASSERT_EQ(mRing->cacheReserveFrames({record(at(1), 0x0C), record(at(2), 0x0C), sp<KyvFrameData>::make(sp<KyvFrameData_t>())}),
              0);
    struct Step {
        int64_t previewTs;
        size_t left;
    };
    // The age limit itself already expires a frame. A preview at at(1) + expiry - 1 keeps both,
    // one nanosecond later at(1) goes, and at(2), 33 ms younger, lasts until its own age reaches
    // the limit.
    const Step steps[] = {{at(1) + expiry - 1, 2}, {at(1) + expiry, 1}, {at(2) + expiry, 0}};
    for (const Step& s : steps) {
        ASSERT_EQ(mRing->newPreviewData(makeFrame("", s.previewTs, 1, KYV_STREAM_TYPE_COLOR)), 0);
        mRing->waitForIdle();
        EXPECT_EQ(mRing->getReserveCacheSize(), s.left) << s.previewTs;
    }
}

// The camera's timestamps may lie anywhere in int64: a reserved frame at one
// limit and a preview at the other are as far apart as they look.
TEST_F(KyvRingBufferCollectionTest, HandleNewPreview_WhenTimestampsLieAtTheInt64Limits_ExpiresByTheHeldDistance) {
    // A plain int64 subtraction cannot hold these distances. kMax - kMin is 2^64 - 1, which would
    // wrap to -1 and make the oldest possible frame look newer than the preview.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    ASSERT_EQ(mRing->cacheReserveFrames({record(kMax, 0x0C)}), 0);
    ASSERT_EQ(mRing->newPreviewData(makeFrame("", kMin, 1, KYV_STREAM_TYPE_COLOR)), 0);  // long before it: kept
    mRing->waitForIdle();
    EXPECT_EQ(mRing->getReserveCacheSize(), 1u);
    // Adds to the cache and does not replace it: both limits are reserved now. The preview at kMax
    // must drop only this record, as the one at kMax has age zero.
    ASSERT_EQ(mRing->cacheReserveFrames({record(kMin, 0x0C)}), 0);
    ASSERT_EQ(mRing->newPreviewData(makeFrame("", kMax, 1, KYV_STREAM_TYPE_COLOR)), 0);  // long after the first
    mRing->waitForIdle();
    EXPECT_EQ(mRing->getReserveCacheSize(), 1u);
}

TEST_F(KyvRingBufferCollectionTest, Collection_WhenCancelledOrRemoved_IsReportedOnceWithTheCallersForce) {
    feed(at(1));  // a scan that ends before the window keeps the dual instance counted
    mEngine->setHasRing(false);
    // normal and forced are the completions expected with each force flag, counted after act has
    // run and the ring is idle.
    struct Case {
        const char* name;
        std::function<void(const sp<CollectingStateMachine>&)> act;
        bool handedOver;  // queued before act
        size_t normal, forced;
    };
    // Removal passes its force flag on to the completion, and removing something that is not
    // queued reports nothing. A cancel set while pending is noticed when the next record or
    // preview arrives and ends as a normal completion.
    const Case cases[] = {
            {"in cancel when handed over",
             [&](const sp<CollectingStateMachine>& sm) {
                 sm->setCancelState();
                 handOver(sm);
             },
             false, 1, 0},
            {"removed with force while pending",
             [&](const sp<CollectingStateMachine>& sm) { mRing->rmSmFilters(sm, true); }, true, 0, 1},
            {"removed without force while pending",
             [&](const sp<CollectingStateMachine>& sm) { mRing->rmSmFilters(sm, false); }, true, 1, 0},
            {"removed while not pending",
             [&](const sp<CollectingStateMachine>& sm) { mRing->rmSmFilters(sm, true); }, false, 0, 0},
            {"cancelled while pending, then a record",
             [&](const sp<CollectingStateMachine>& sm) {
                 sm->setCancelState();
                 mRing->newFrameData(record(at(11), 0x0C));
             },
             true, 1, 0},
            {"cancelled while pending, then a preview",
             [&](const sp<CollectingStateMachine>& sm) {
                 sm->setCancelState();
                 mRing->newPreviewData(makeFrame("", at(11), 1, KYV_STREAM_TYPE_COLOR));
             },
             true, 1, 0},
    };
    int32_t instance = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dual, so that being pending counts as an active dual instance. Each way of ending has to
        // release that count, or isDualActive would stay true.
        sp<CollectingStateMachine> sm = stateMachine({windowRequest(0, 5, at(10), at(20))}, true, instance++);
        if (c.handedOver) {
            handOver(sm);
            ASSERT_EQ(mRing->getPendingFilterCount(), 1u);
            EXPECT_TRUE(mEngine->hist()->isDualActive());
        }
        c.act(sm);
        mRing->waitForIdle();
        EXPECT_EQ(completionsOf(sm, false), c.normal);
        EXPECT_EQ(completionsOf(sm, true), c.forced);
        EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
        EXPECT_FALSE(mEngine->hist()->isDualActive());
        // Holds for the cancelled cases too: the record at at(11) lies in the window, but the
        // cancel is honoured before the filter sees it.
        EXPECT_TRUE(filterOf(sm)->offered().empty());
    }
}

TEST_F(KyvRingBufferCollectionTest, AddSmFilters_WhenTheStateMachineDoesNotCollectActively_QueuesNothing) {
    sp<CollectingStateMachine> sm = stateMachine({windowRequest(0, 5, at(10), at(20))});
    // handOver still expects a return value of 0, so skipping such a state machine is not an error
    // to the caller.
    sm->core().activeFrameCollection.store(false);
    handOver(sm);
    EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
    EXPECT_TRUE(mEngine->completions().empty());
}

TEST_F(KyvRingBufferCollectionTest, SendFullFrameRequest_WhenTheRingStopsBeforeHandlingIt_DropsItWithItsPayload) {
    // The handler runs on the ring's thread while the test thread posts, hence the atomics.
    std::atomic<bool> secondPosted{false};
    std::atomic<int> handled{0};
    // The last argument, 2, is the instance that the host request reports back below.
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>("sm", "1", static_cast<int32_t>(kJobId), 1, 2);
    const std::vector<Kyv_CaptureRequest_t> requests(3);
    // The handler holds the ring's thread inside the first request until the second is surely
    // queued behind it, and only then stops the ring. Without that wait the ring could stop before
    // there was anything to drop.
    mEngine->setOnHostRequest([&] {
        ++handled;
        while (!secondPosted.load()) std::this_thread::yield();
        mRing->deinit();  // from the handler: returns at once, the queue is dropped
    });
    ASSERT_EQ(mRing->sendFullFrameRequest("0", identifier, KYV_SKIP_PATTERN_NO_SKIP, requests), 0);
    ASSERT_EQ(mRing->sendFullFrameRequest("0", identifier, KYV_SKIP_PATTERN_NO_SKIP, requests), 0);
    // Releases the handler. It must come after both sends, or the second one could meet a ring
    // that has already stopped.
    secondPosted.store(true);
    while (mRing->isRunning()) std::this_thread::yield();
    mRing->waitForIdle();
    // The second request was accepted with 0 but does not reach the host. TearDown calls deinit
    // again afterwards, which the stopped ring has to bear.
    EXPECT_EQ(handled.load(), 1);
    const auto received = mEngine->hostRequests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].requests.size(), 3u);
    EXPECT_EQ(static_cast<uint32_t>(received[0].jobId), kJobId);
    EXPECT_EQ(received[0].instance, 2);
}

// Frames stream in on a camera thread while another thread hands state
// machines over, cancels some and retries others from their completion:
// every hand-over is answered exactly once and nothing stays pending.
TEST_F(KyvRingBufferCollectionTest, Collection_WhenCancelAndRetryRaceTheArrivals_AnswersEveryHandOverOnce) {
    constexpr int kStateMachines = 24;
    constexpr int kFrames = 80;
    std::vector<sp<CollectingStateMachine>> sms;
    for (int i = 0; i < kStateMachines; ++i) {
        // Windows overlap and shift by one frame each: the first is at(5) to at(25), the last
        // at(28) to at(48). All lie within the 80 streamed frames, so hand-overs can meet them
        // before, during and after their time.
        sms.push_back(stateMachine({windowRequest(0, 4, at(5 + i), at(25 + i))}, false, i + 1));
        sms.back()->bestEffortWanted.store(true);  // the ring marks retries delayed while the manager clears them
    }
    // The plain pointers stay valid as keys because sms holds the state machines until the test
    // ends. The lock is needed since both the manager thread and the ring's completion callback
    // count here.
    std::map<const KyvStateMachineBase*, int> handOvers;  // under handOverLock
    std::mutex handOverLock;
    std::map<const KyvStateMachineBase*, int> retries;  // ring thread only
    mEngine->setOnCompletion([&](const FakeEngine::Completion& c) {
        // Plays the capture manager's best-effort retry: once per state machine.
        if (c.sm->core().getState() == KYV_SM_STATE_CANCEL || retries[c.sm.get()]++ > 0) return;
        {
            // The lock covers just the count and is released before the call back into the ring,
            // so it is not held while the ring does its own locking.
            std::lock_guard<std::mutex> lock(handOverLock);
            ++handOvers[c.sm.get()];
        }
        mRing->addSmFilters(c.sm, 0);
    });
    std::thread camera([&] {
        for (int i = 1; i <= kFrames; ++i) feed(at(i));
    });
    std::thread manager([&] {
        for (int i = 0; i < kStateMachines; ++i) {
            {
                std::lock_guard<std::mutex> lock(handOverLock);
                ++handOvers[sms[i].get()];
            }
            mRing->addSmFilters(sms[i], 0);
            // Clears the flag of the state machine before this one while the ring may be setting
            // it, which is the race wanted here.
            if (i > 0) sms[i - 1]->core().bestEffortDelayed.store(false);
            if (i % 3 == 0) {
                // The cancel comes before the removal, so the completion that the removal causes
                // finds the cancel state and is not retried. It strikes one state machine in
                // three: 0, 3, up to 21.
                sms[i]->setCancelState();
                mRing->rmSmFilters(sms[i], false);
            }
        }
    });
    // Both threads must be done before the closing frames, or a late hand-over could still be
    // waiting when the counts are compared.
    camera.join();
    manager.join();
    // This is at(134), far beyond the last window's end at at(48), so it ends whatever still
    // waits. The completions may queue retries, which is why a second frame follows.
    feed(at(kFrames + kStateMachines + 30));  // past every window
    feed(at(kFrames + kStateMachines + 31));  // completes the retries queued by the one before
    mRing->waitForIdle();
    EXPECT_EQ(mRing->getPendingFilterCount(), 0u);
    std::map<const KyvStateMachineBase*, int> answered;
    // A state machine that was retried counts two hand-overs and needs two answers; one cancelled
    // before its first completion needs one.
    for (const auto& c : mEngine->completions()) ++answered[c.sm.get()];
    std::lock_guard<std::mutex> lock(handOverLock);
    for (const auto& sm : sms) {
        EXPECT_EQ(answered[sm.get()], handOvers[sm.get()]) << sm->getInstanceIdentifier()->getInstance();
    }
}

}  // namespace
}  // namespace kyv
