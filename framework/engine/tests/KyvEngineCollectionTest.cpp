// Tests of frame collection end to end: snapshots through setEvents on the simulated host, whose frames the ring collects for the state machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
    static std::string normalShot(int64_t touchUpTime) {
        return "{\"jobId\":" + std::to_string(kJobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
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
    bool jobDone() const {
        const std::vector<uint32_t> events = jobEvents();
        return std::find(events.begin(), events.end(), 0x2u) != events.end();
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
    ASSERT_TRUE(streamUntil([&] { return jobDone(); }));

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

TEST_F(KyvEngineCollectionTest, DoSnapshot_WhenTheKeyCameraStreamsNonZsl_AsksTheHostAndCollectsItsTaggedFrames) {
    send("SetFullFrameStreamingMode", "{\"cameraId\":\"0\",\"mode\":1}");
    send("DoSnapshot", normalShot(latestFrameTime()));
    ASSERT_TRUE(streamUntil([&] { return jobDone(); }));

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
