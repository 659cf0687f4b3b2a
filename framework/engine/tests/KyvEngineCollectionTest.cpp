// Tests of frame collection end to end: snapshots through setEvents on the simulated host, whose frames the ring collects for the state machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "KyvCaptureFeatures.h"
#include "KyvEngineTestSupport.h"
#include "KyvRingBufferThread.h"

namespace kyv {
namespace {

constexpr uint32_t kJobId = 0x70000;  // low 16 bits clear: the tag keeps the job id as it stands
constexpr uint32_t kFrameCollectionStart = 0x10;
constexpr uint32_t kFrameCollectionDone = 0x20;
constexpr uint32_t kStateMachineFailure = 0x100;
constexpr uint32_t kBestEffortTimeout = 0x200;
constexpr uint32_t kCancel = 0x800;

class KyvEngineCollectionTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        // The camera settles after ten frames; a few more stay in the ring.
        ASSERT_FALSE(streamUntil([] { return false; }, 14));
    }
    void TearDown() override { mEngine->stop(); }

    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        mEngine->getEventHandlerThread()->waitForIdle();
        mEngine->getSnapshotManagementThread()->waitForIdle();
        mEngine->getRingBufferThread()->waitForIdle();
    }
    static std::string normalShot(int64_t touchUpTime, uint32_t jobId = kJobId) {
        return "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0}";
    }
    std::vector<uint32_t> jobEvents() const {
        std::vector<uint32_t> events;
        for (const auto& r : mHost->captureResponses()) {
            if (r.jobId == kJobId && r.instance == -1) events.push_back(r.event);
        }
        return events;
    }
    std::vector<uint32_t> stateMachineEvents() const {
        std::vector<uint32_t> events;
        for (const auto& r : mHost->captureResponses()) {
            if (r.jobId == kJobId && r.instance != -1) events.push_back(r.event);
        }
        return events;
    }
    // Plays frame instants until job jobId has ended, each followed by every
    // thread that carries the job going idle: once its frames are collected,
    // the job's processing, reprocessing and picture take no more frames, so
    // the frames it needs do not depend on how fast those threads run.
    bool streamUntilJobDone(uint32_t jobId = kJobId) {
        return streamUntil([&] {
            settleJobThreads();
            return jobDone(jobId);
        });
    }
    bool jobDone(uint32_t jobId = kJobId) const {
        for (const auto& r : mHost->captureResponses()) {
            if (r.jobId == jobId && r.instance == -1 && r.event == 0x2u) return true;
        }
        return false;
    }
    // The reports of job jobId's state machines of the given type.
    std::vector<uint32_t> stateMachineEvents(uint32_t jobId, int32_t type) const {
        std::vector<uint32_t> events;
        for (const auto& r : mHost->captureResponses()) {
            if (r.jobId == jobId && r.instance != -1 && r.type == type) events.push_back(r.event);
        }
        return events;
    }
    bool ringHoldsFullFrame(int64_t timestamp) {
        std::vector<KyvRingBufferThread::Kyv_ringEntryInfo_t> entries;
        if (mEngine->getRingBufferThread()->getStreamEntries(mHost->getOptions().cameraId, entries) != 0) return false;
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.timestamp == timestamp && e.hasFullFrame; });
    }
    static bool contains(const std::vector<uint32_t>& events, uint32_t event) {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Whether events holds wanted in this order (others may come between).
    static bool inOrder(const std::vector<uint32_t>& events, const std::vector<uint32_t>& wanted) {
        auto it = events.begin();
        for (uint32_t w : wanted) {
            it = std::find(it, events.end(), w);
            if (it == events.end()) return false;
            ++it;
        }
        return true;
    }
    int64_t latestFrameTime() const { return mHost->frameResults().back().timestamp; }
};

TEST_F(KyvEngineCollectionTest, DoSnapshot_WhenNormalInZsl_CollectsAStreamedFrameAroundTheTouch) {
    send("DoSnapshot", normalShot(latestFrameTime()));
    ASSERT_TRUE(streamUntilJobDone());

    const std::vector<uint32_t> job = jobEvents();
    EXPECT_EQ(mHost->captureResponses().front().event, 0x1u);
    EXPECT_EQ(mHost->captureResponses().back().event, 0x2u);
    EXPECT_EQ(job, (std::vector<uint32_t>{0x1, 0x2}));
    const std::vector<uint32_t> sm = stateMachineEvents();
    EXPECT_TRUE(inOrder(sm, {0x4, kFrameCollectionStart, kFrameCollectionDone})) << ::testing::PrintToString(sm);
    EXPECT_FALSE(contains(sm, kBestEffortTimeout));
    EXPECT_EQ(mHost->countCalls("onFullFrameRequest"), 0u);
    EXPECT_EQ(mEngine->getRingBufferThread()->getPendingFilterCount(), 0u);
}

// The shutter a few frames back, the touch-down 60 ms before it: the normal
// shot's enhance-normal state machine (the normal one's master) takes the
// three frames before the touch-down and one after the touch-up.
// All of them are still in the ring, so its collection ends at the ring's
// scan, without any frame after the shutter.
TEST_F(KyvEngineCollectionTest, DoSnapshot_WhenNormalInZslWithItsFramesInTheRing_EndsCollectionWithoutALaterFrame) {
    uint32_t jobId = kJobId;
    for (const int framesBack : {3, 4}) {  // the touch-up, in frames before the newest
        SCOPED_TRACE(framesBack);
        jobId += 0x10000;
        ASSERT_FALSE(streamUntil([] { return false; }, 14));
        const std::vector<KyvSimulatedHost::FrameResult> played = mHost->frameResults();
        const size_t newest = played.size() - 1;
        const int64_t touchUp = played[newest - framesBack].timestamp;
        // The touch-down falls between the first and second frame before the
        // touch-up: the request's frames are the second to fourth before it,
        // and the third after it.
        for (int before = 2; before <= 4; ++before) {
            ASSERT_TRUE(ringHoldsFullFrame(played[newest - framesBack - before].timestamp)) << before;
        }
        ASSERT_TRUE(ringHoldsFullFrame(played[newest - framesBack + 3].timestamp));
        send("TouchDown", test::touchRecord(touchUp - 60000000));
        send("TouchUp", test::touchRecord(touchUp));
        send("DoSnapshot", normalShot(touchUp, jobId));
        settleJobThreads();

        const std::vector<uint32_t> events = stateMachineEvents(jobId, KYV_CAPTURE_ENHANCE_NORMAL);
        EXPECT_TRUE(inOrder(events, {kFrameCollectionStart, kFrameCollectionDone})) << ::testing::PrintToString(events);
        ASSERT_TRUE(streamUntilJobDone(jobId));
    }
}

TEST_F(KyvEngineCollectionTest, DoSnapshot_WhenTheKeyCameraStreamsNonZsl_AsksTheHostAndCollectsItsTaggedFrames) {
    send("SetFullFrameStreamingMode", "{\"cameraId\":\"0\",\"mode\":1}");
    send("DoSnapshot", normalShot(latestFrameTime()));
    ASSERT_TRUE(streamUntilJobDone());

    EXPECT_EQ(mHost->countCalls("onFullFrameRequest"), 1u);
    int served = 0;
    for (const auto& r : mHost->frameResults()) served += r.requestedFrames;
    EXPECT_GE(served, 1);
    EXPECT_EQ(mHost->pendingFullFrameRequests(), 0u);
    const std::vector<uint32_t> sm = stateMachineEvents();
    EXPECT_TRUE(inOrder(sm, {kFrameCollectionStart, kFrameCollectionDone})) << ::testing::PrintToString(sm);
    EXPECT_FALSE(contains(sm, kBestEffortTimeout));
    EXPECT_EQ(mEngine->getRingBufferThread()->getPendingFilterCount(), 0u);
}

TEST_F(KyvEngineCollectionTest, CancelSnapshot_WhenTheStateMachineWaitsForFrames_EndsItsCollectionThenCancelsIt) {
    // A touch a second ahead: the window lies past every frame so far.
    send("DoSnapshot", normalShot(latestFrameTime() + 1000000000));
    ASSERT_GT(mEngine->getRingBufferThread()->getPendingFilterCount(), 0u);
    send("CancelSnapshot", std::to_string(kJobId));
    ASSERT_TRUE(streamUntil([&] { return jobDone(); }, 5));

    EXPECT_TRUE(inOrder(stateMachineEvents(), {kFrameCollectionDone, kCancel}))
            << ::testing::PrintToString(stateMachineEvents());
    EXPECT_FALSE(contains(stateMachineEvents(), kStateMachineFailure));
    EXPECT_EQ(mEngine->getRingBufferThread()->getPendingFilterCount(), 0u);
}

TEST_F(KyvEngineCollectionTest, StreamClose_WhenAStateMachineWaitsForFrames_IsWokenBeforeItsBound) {
    send("DoSnapshot", normalShot(latestFrameTime() + 1000000000));
    ASSERT_GT(mEngine->getRingBufferThread()->getPendingFilterCount(), 0u);
    const int64_t before = mClock.now();
    std::promise<void> closed;
    std::future<void> closing = closed.get_future();
    std::thread host([&] {
        mHost->closeSession(mEngine.get());
        closed.set_value();
    });
    // The close waits on the process clock, which stands still: only the
    // aborted job's clean-up can wake it. Should it not come, the clock is
    // moved past the bound so that the test ends.
    const bool wokenEarly = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!wokenEarly) mClock.advance(KyvRingBufferThread::kCloseWaitNs);
    host.join();
    EXPECT_TRUE(wokenEarly);
    EXPECT_EQ(mClock.now(), before);
    mEngine->getSnapshotManagementThread()->waitForIdle();
    EXPECT_TRUE(jobDone());
    EXPECT_EQ(mEngine->getRingBufferThread()->getPendingFilterCount(), 0u);
}

}  // namespace
}  // namespace kyv
