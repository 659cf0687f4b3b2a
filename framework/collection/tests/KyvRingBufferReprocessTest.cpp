// Tests of the ring's reprocess path: state machines waiting for reprocessed frames, registered and removed by message, and the entries they take.
#include "KyvRingBufferThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "KyvCollectionTestSupport.h"
#include "KyvReprocessFilterBase.h"
#include "KyvReprocessTestSupport.h"
#include "KyvSequence.h"

namespace kyv {
namespace {

constexpr int64_t kMs = 1000000;

// Holds one open ring with camera "0" as its stream. Tests build a state machine with a filter,
// register it with the ring and play the host by returning frames through returnFrame().
class KyvRingBufferReprocessTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEngine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
        mRing = sp<KyvRingBufferThread>::make(&mEngine, 0);
        mEngine.setRing(mRing);
        ASSERT_EQ(mRing->init(), 0);
        ASSERT_EQ(mRing->open("0", KYV_STREAM_TYPE_COLOR, 64, 48, 35, 16, 3, KYV_STREAM_MODE_ZSL), 0);
        // This preview opens the full-frame gate. Without it the ring would refuse the full frames
        // that returnFrame() delivers.
        int64_t exposure = 0;
        ASSERT_EQ(mRing->postOnPreviewFrameAvailable(test::makeFrame("", kMs, 0, KYV_STREAM_TYPE_COLOR), exposure),
                  0);
    }
    void TearDown() override {
        // The ring is stopped first, so that nothing is reported any more while the engine's link
        // to it and the collected completions are dropped.
        mRing->deinit();
        mEngine.setRing(nullptr);
        mEngine.clearCompletions();
    }

    sp<test::FeatureStateMachine> stateMachine(int32_t instance) {
        // The state machine gets a plain pointer to the sequence, which the fixture keeps alive
        // for the whole test.
        return sp<test::FeatureStateMachine>::make(KYV_CAPTURE_DEPTH_RENDER, instance, mSequence.get());
    }
    // A filter of sm with one request for frames of camera "0".
    static std::shared_ptr<KyvReprocessFilterBase> addFilter(const sp<test::FeatureStateMachine>& sm, unsigned frames,
                                                             std::list<int64_t> timestamps,
                                                             KyvReprocessEngineIntf* engine) {
        auto filter = std::make_shared<KyvReprocessFilterBase>(sm.get(), engine, 1);
        auto request = filter->constructSimpleRequest("0", false, 0, frames, false, 0, false, 0);
        // These are the times the request waits for. An empty list matches no frame, which suits
        // the cases that only register and remove.
        request->timestamps = std::move(timestamps);
        filter->addReprocess(request);
        sm->core().addReprocessFilter(filter);
        return filter;
    }
    // The host hands back a frame of ts: result first, then the full frame.
    void returnFrame(int64_t ts, bool reprocessed) {
        // Just the request carries the mark of a reprocessed capture; the frame itself looks the
        // same either way.
        ASSERT_EQ(mRing->postOnCaptureCompleted("0", test::makeRequest(-1, reprocessed), test::makeResult(ts)), 0);
        bool notTaken = false;
        ASSERT_EQ(mRing->postOnFullFrameAvailable("0", test::makeFrame("", ts, ts / kMs, KYV_STREAM_TYPE_COLOR),
                                                  notTaken),
                  0);
        mRing->waitForIdle();
    }
    // The engine's list grows over all cases of a test, so the reports are counted per state
    // machine.
    size_t reportsOf(const sp<KyvStateMachineBase>& sm) {
        size_t n = 0;
        for (const auto& done : mEngine.reprocessCompletions()) n += done == sm ? 1 : 0;
        return n;
    }
    bool inRing(int64_t ts) {
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
        EXPECT_EQ(mRing->getStreamEntries("0", entries), 0);
        for (const auto& e : entries) {
            if (e.timestamp == ts) return true;
        }
        return false;
    }

    test::RecordingReprocessHost mHost;
    test::FakeReprocessEngine mReprocessEngine{&mHost, nullptr};
    test::FakeCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    test::FakeEngine mEngine;
    sp<KyvRingBufferThread> mRing;
};

TEST_F(KyvRingBufferReprocessTest, RegisterAndRemove_ByState_ReportEachWaitingStateMachineOnce) {
    struct Case {
        const char* name;
        bool cancelledFirst;
        bool removeAfter;
        size_t pending, reports;
    };
    // A state machine already in cancel is reported at registration and not kept, so a later
    // removal finds nothing and adds no second report. A waiting one is reported when it is
    // removed.
    const Case cases[] = {
            {"in cancel when registered", true, false, 0, 1},
            {"waiting", false, false, 1, 0},
            {"waiting, then removed", false, true, 0, 1},
            {"in cancel when registered, then removed", true, true, 0, 1},
    };
    int32_t instance = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sp<test::FeatureStateMachine> sm = stateMachine(instance++);
        addFilter(sm, 1, {}, &mReprocessEngine);
        // Must come before the registration, as the ring is to find the state machine already
        // cancelled.
        if (c.cancelledFirst) sm->setCancelState();
        ASSERT_EQ(mRing->addSmReprocess(sm), 0);
        if (c.removeAfter) {
            // Sent right behind the registration, without letting the ring thread go idle in
            // between.
            ASSERT_EQ(mRing->rmSmReprocess(sm), 0);
        }
        mRing->waitForIdle();
        EXPECT_EQ(mRing->getPendingReprocessCount(), c.pending);
        EXPECT_EQ(reportsOf(sm), c.reports);
        // For the case that is still waiting this causes a report, so it has to follow the checks
        // above.
        mRing->rmSmReprocess(sm);  // leave the ring empty for the next case
        mRing->waitForIdle();
    }
}

TEST_F(KyvRingBufferReprocessTest, AddSmReprocess_WhenItReturns_TheStateMachineAlreadyTakesItsFrame) {
    // The host may answer before the ring thread runs again: the frame it
    // returns right after the registration is not lost.
    sp<test::FeatureStateMachine> sm = stateMachine(1);
    auto filter = addFilter(sm, 1, {20 * kMs}, &mReprocessEngine);

    ASSERT_EQ(mRing->addSmReprocess(sm), 0);
    // Read without waitForIdle(), which shows that the registration took effect within the call
    // and not through a later message.
    EXPECT_EQ(mRing->getPendingReprocessCount(), 1u);
    returnFrame(20 * kMs, true);

    EXPECT_TRUE(filter->checkReprocessFiltersCompleted());
    mRing->waitForIdle();
    EXPECT_EQ(reportsOf(sm), 1u);
    mRing->rmSmReprocess(sm);
    mRing->waitForIdle();
}

TEST_F(KyvRingBufferReprocessTest, ReprocessedEntry_WhenItMatches_FillsTheFilterCompletesOnceAndLeavesTheRing) {
    sp<test::FeatureStateMachine> expecting = stateMachine(1);
    auto filter = addFilter(expecting, 1, {20 * kMs}, &mReprocessEngine);
    // Waits for 90 ms, a time that never arrives. It shows that frames of others neither fill its
    // filter nor complete it.
    sp<test::FeatureStateMachine> other = stateMachine(2);
    auto otherFilter = addFilter(other, 1, {90 * kMs}, &mReprocessEngine);
    mRing->addSmReprocess(expecting);
    mRing->addSmReprocess(other);
    mRing->waitForIdle();

    returnFrame(10 * kMs, true);  // expected by nobody: still taken out
    EXPECT_FALSE(inRing(10 * kMs));
    EXPECT_EQ(reportsOf(expecting), 0u);

    returnFrame(20 * kMs, false);  // a live frame of the same time is no reprocessed frame
    // The timestamp matches, but the request lacks the reprocess mark, so the filter must stay
    // empty.
    EXPECT_TRUE(filter->areReprocessFiltersFramesEmpty());

    // The same time again, now marked. The match needs both the mark and the timestamp.
    returnFrame(20 * kMs, true);
    EXPECT_TRUE(filter->checkReprocessFiltersCompleted());
    ASSERT_EQ(filter->getAllFrames().size(), 1u);
    EXPECT_EQ(filter->getAllFrames()[0].fullFrame->getTimestamp(), 20 * kMs);
    EXPECT_FALSE(inRing(20 * kMs));
    EXPECT_EQ(reportsOf(expecting), 1u);
    EXPECT_EQ(reportsOf(other), 0u);
    EXPECT_TRUE(otherFilter->areReprocessFiltersFramesEmpty());
    // The state machine that got its frame has left the waiting list by itself; the one left is
    // the other.
    EXPECT_EQ(mRing->getPendingReprocessCount(), 1u);

    mRing->rmSmReprocess(expecting);  // no longer waiting: no second report
    mRing->rmSmReprocess(other);
    mRing->waitForIdle();
    EXPECT_EQ(reportsOf(expecting), 1u);
    EXPECT_EQ(reportsOf(other), 1u);
    EXPECT_EQ(mRing->getPendingReprocessCount(), 0u);
}

}  // namespace
}  // namespace kyv
