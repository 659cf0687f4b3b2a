// Tests of the capture manager's frame-collection completion: complete, best-effort retry, retries run out.
#include "KyvCaptureManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvCaptureTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterBase.h"
#include "KyvSnapshotManagementThread.h"
#include "Kyv_StateMachine_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::TestStateMachine;

constexpr uint32_t kJobId = 0x70000;

// A capture manager over a started engine, driven on the test's thread.
class KyvCaptureManagerBestEffortTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        mThread = sp<KyvSnapshotManagementThread>::make(mEngine.get(), 0);
        mManager = sp<KyvCaptureManager>::make(mEngine.get(), mThread.get(), test::testStateMachineFactory());
        Kyv_sequenceParams_t params;
        params.jobId = kJobId;
        mSequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    }
    void TearDown() override {
        mSequence.clear();
        mManager.clear();
        mThread.clear();
        mEngine->stop();
    }

    // A state machine (that instance) collecting into one request of one
    // frame, with that retry limit and that many attempts made.
    sp<TestStateMachine> collecting(int32_t retries, int32_t attempts, bool collected, int32_t instance = 1) {
        auto sm = sp<TestStateMachine>::make(instance, mSequence.get(), false);
        auto filter = sp<KyvRequestFilterBase>::make(1);
        auto request = sp<Kyv_request_t>::make();
        request->numFrame = 1;
        if (collected) request->addFrame(sp<KyvFrameData_t>::make("0"));
        filter->addRequest(request);
        sm->addFilter(filter);
        sm->setRetries(retries);
        for (int32_t i = 0; i < attempts; ++i) sm->prepareBestEffortRequestFilters();
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT);
        sm->setFrameCollectionState();
        return sm;
    }
    // The events of the state machine of that instance the host got after
    // the first `skip` responses, 0x10 left out. A state machine handed to the
    // ring for a retry stays there and reports its time limit when a later
    // case moves the clock on; those reports are not the later case's.
    std::vector<uint32_t> eventsAfter(size_t skip, int32_t instance = 1) {
        std::vector<uint32_t> events;
        const auto responses = mHost->captureResponses();
        for (size_t i = skip; i < responses.size(); ++i) {
            if (responses[i].instance == instance && responses[i].event != 0x10) events.push_back(responses[i].event);
        }
        return events;
    }

    sp<KyvSnapshotManagementThread> mThread;
    sp<KyvCaptureManager> mManager;
    sp<KyvSequence> mSequence;
};

TEST_F(KyvCaptureManagerBestEffortTest, ProcessFrameCollectionComplete_RetriesOnlyWhatCollectedNothing) {
    struct Case {
        const char* what;
        int32_t retries;
        int32_t attempts;
        bool collected;
        bool forceComplete;
        int result;
        std::vector<uint32_t> events;
        int32_t attemptsAfter;
        Kyv_smState_e state;
        int64_t elapsedMs = 0;  // since the state machine entered frame collection
    };
    const Case cases[] = {
            // Complete: frame processing is not built, the state machine fails after 0x20.
            {"a frame collected", 2, 0, true, false, 7, {0x20, 0x100}, 0, KYV_SM_STATE_DONE},
            {"forced complete", 2, 0, false, true, 7, {0x20, 0x100}, 0, KYV_SM_STATE_DONE},
            {"no retries configured", 0, 0, false, false, 7, {0x20, 0x100}, 0, KYV_SM_STATE_DONE},
            // The retry is prepared and handed to the engine's ring, where
            // the state machine collects again.
            {"a retry left", 2, 1, false, false, 0, {}, 2, KYV_SM_STATE_FRAME_COLLECTION},
            {"retries ran out", 2, 2, false, false, 7, {0x200, 0x8}, 2, KYV_SM_STATE_DONE},
            // The section's "time-limit" (3000 ms) bounds the retries too.
            {"a retry left, just inside the time limit", 2, 1, false, false, 0, {}, 2, KYV_SM_STATE_FRAME_COLLECTION,
             2999},
            {"a retry left, the time limit passed", 2, 1, false, false, 7, {0x200, 0x8}, 1, KYV_SM_STATE_DONE, 3000},
    };
    ASSERT_EQ(mEngine->getConfig()->getStateMachineConfig()->timeLimit, 3000);
    int32_t instance = 0;
    for (const Case& c : cases) {
        ++instance;
        const size_t before = mHost->captureResponses().size();
        const auto sm = collecting(c.retries, c.attempts, c.collected, instance);
        mClock->advanceMs(c.elapsedMs);

        EXPECT_EQ(mManager->processFrameCollectionComplete(sm, c.forceComplete), c.result) << c.what;

        EXPECT_EQ(eventsAfter(before, instance), c.events) << c.what;
        EXPECT_EQ(sm->core().getBestEffortAttempts(), c.attemptsAfter) << c.what;
        EXPECT_EQ(sm->core().getState(), c.state) << c.what;
    }
}

TEST_F(KyvCaptureManagerBestEffortTest, ProcessFrameCollectionComplete_WhenRetriesRanOut_SaysSo) {
    const auto sm = collecting(1, 1, false);
    LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");

    mManager->processFrameCollectionComplete(sm, false);

    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "processFrameCollectionComplete: [Test-State-Machine] Best effort retry "
                                      "required timeout, aborting"}));
}

TEST_F(KyvCaptureManagerBestEffortTest, ProcessFrameCollectionComplete_WhenTheTimeLimitPassed_SaysSo) {
    const auto sm = collecting(2, 0, false);
    mClock->advanceMs(3000);
    LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");

    EXPECT_EQ(mManager->processFrameCollectionComplete(sm, false), KYV_FAILED);

    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "processFrameCollectionComplete: [Test-State-Machine] Best effort retry "
                                      "required after the frame collection time limit, aborting"}));
}

// The time limit ends waits that never end, never an open window: handed a
// window still open, the deadline moves to the limit after the window's
// close, and a retry is still made past the first 3 s.
TEST_F(KyvCaptureManagerBestEffortTest, ExtendCollectionDeadline_CountsTheTimeLimitFromTheLatestWindowClose) {
    const auto sm = collecting(2, 0, false);
    const int64_t entered = mClock.now();
    ASSERT_EQ(sm->core().getCollectionDeadlineNs(), entered + ms2ns(3000));
    struct Step {
        const char* what;
        int64_t advanceMs;
        int64_t windowLeftNs;
        int64_t deadlineMs;  // after the entry into frame collection
    };
    const Step steps[] = {
            {"windows closed already", 0, -ms2ns(500), 3000},
            {"windows closing now", 0, 0, 3000},
            {"a window open 2 s more", 0, ms2ns(2000), 5000},
            {"never earlier", 1000, ms2ns(500), 5000},
            {"a later window", 1000, ms2ns(2000), 7000},
    };
    for (const Step& step : steps) {
        mClock->advanceMs(step.advanceMs);
        EXPECT_EQ(sm->core().extendCollectionDeadline(step.windowLeftNs), entered + ms2ns(step.deadlineMs))
            << step.what;
        EXPECT_EQ(sm->core().getCollectionDeadlineNs(), entered + ms2ns(step.deadlineMs)) << step.what;
    }
    mClock->advanceMs(4999);  // 6999 ms in
    EXPECT_FALSE(sm->core().isCollectionTimeLimitPassed());
    mClock->advanceMs(1);
    EXPECT_TRUE(sm->core().isCollectionTimeLimitPassed());

    // A window without end (a touch time far ahead of the clock) counts as
    // closing 10 s from now: the limit still ends its wait.
    const auto endless = collecting(2, 0, false, 2);
    const int64_t now = mClock.now();
    EXPECT_EQ(endless->core().extendCollectionDeadline(INT64_MAX), now + ms2ns(10000 + 3000));
    mClock->advanceMs(12999);
    EXPECT_FALSE(endless->core().isCollectionTimeLimitPassed());
    mClock->advanceMs(1);
    EXPECT_TRUE(endless->core().isCollectionTimeLimitPassed());

    // Without a time limit there is no deadline to move.
    mEngine->getConfig()->getStateMachineConfig()->timeLimit = 0;
    const auto unlimited = collecting(2, 0, false, 3);
    EXPECT_EQ(unlimited->core().extendCollectionDeadline(ms2ns(2000)), 0);
    EXPECT_EQ(unlimited->core().getCollectionDeadlineNs(), 0);
    mEngine->getConfig()->getStateMachineConfig()->timeLimit = 3000;

    // Past the first 3 s, within the limit after the window: retried.
    const auto retried = collecting(2, 0, false, 4);
    retried->core().extendCollectionDeadline(ms2ns(2000));
    mClock->advanceMs(4000);
    EXPECT_EQ(mManager->processFrameCollectionComplete(retried, false), KYV_OK);
    EXPECT_EQ(retried->core().getBestEffortAttempts(), 1);
}

TEST_F(KyvCaptureManagerBestEffortTest, ProcessFrameCollectionComplete_ClearsTheRingsDelayMarkWhenRetrying) {
    const auto sm = collecting(2, 0, false);
    sm->core().bestEffortDelayed = true;
    LogCollector log(ANDROID_LOG_WARN, "KyvCaptureManager");

    mManager->processFrameCollectionComplete(sm, false);

    EXPECT_FALSE(sm->core().bestEffortDelayed.load());
    const int64_t delayUs = mEngine->getConfig()->getStateMachineConfig()->reqFilterRetriesDelayUs;
    EXPECT_TRUE(log.contains("KyvCaptureManager: processFrameCollectionComplete: post a " + std::to_string(delayUs) +
                             "us delayed best effort msg"));
}

}  // namespace
}  // namespace kyv
