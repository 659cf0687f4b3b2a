// Tests of KyvEventHandlerThread: the batches a stop left unhandled are run by the stop, in order.
#include "KyvEventHandlerThread.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvEventsTestSupport.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// Holds the event thread inside its first touch until released.
class BlockingEventsEngine : public test::FakeEventsEngine {
public:
    // The wait gives up mLock, so waitEntered() and release() can take it while the event thread
    // is held here. The touch reaches the base engine only after the release, and since mReleased
    // stays true, later touches pass straight through.
    int postTouchEvent(const Kyv_TEvent_t& event) override {
        std::unique_lock<std::mutex> lock(mLock);
        mEntered = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mReleased; });
        return FakeEventsEngine::postTouchEvent(event);
    }
    // Tests the flag and not just the notification, so it returns at once when the touch was
    // entered before this call.
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return mEntered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mLock);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mReleased = false;
};

std::string handlerSnapshotBatch(int32_t jobId) {
    return "{\"params\":[{\"DoSnapshot\":{\"jobId\":" + std::to_string(jobId) +
           ",\"touchUpTime\":1000,\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
           "\"bgServiceEnabled\":false,\"zoomRatio\":1.0}}]}";
}

TEST(KyvEventHandlerThreadTest, RunUnhandledBatches_WhenTheStopDroppedTheirMessages_RunsEachOnceInOrder) {
    BlockingEventsEngine engine;
    const auto thread = sp<KyvEventHandlerThread>::make(&engine, 0);
    ASSERT_EQ(thread->init(), 0);
    ASSERT_EQ(thread->postJsonEvents("{\"params\":[{\"TouchDown\":{\"timeStamp\":900}}]}"), KYV_OK);
    engine.waitEntered();  // the first batch runs, held in its touch
    // Posted while the event thread is held in its touch, so both batches are still waiting
    // messages when the stop begins.
    ASSERT_EQ(thread->postJsonEvents(handlerSnapshotBatch(5).c_str()), KYV_OK);
    ASSERT_EQ(thread->postJsonEvents(handlerSnapshotBatch(6).c_str()), KYV_OK);

    // The stop takes the two waiting messages, then waits for the running one.
    std::thread stop([&] { EXPECT_EQ(thread->deinit(), 0); });
    while (thread->isRunning()) std::this_thread::yield();
    // Released only once isRunning() is false. An earlier release would let the event thread run
    // batches 5 and 6 itself, leaving none for runUnhandledBatches() to report.
    engine.release();
    stop.join();
    EXPECT_EQ(engine.touches.size(), 1u);
    EXPECT_TRUE(engine.snapshots.empty());

    // The snapshots reach the engine here, on the caller's thread and after deinit() has returned.
    // The stop itself only keeps them, which is why the list was empty above.
    EXPECT_EQ(thread->runUnhandledBatches(), 2u);
    std::vector<int32_t> jobs;
    for (const auto& snapshot : engine.snapshots) jobs.push_back(snapshot.jobId);
    EXPECT_EQ(jobs, (std::vector<int32_t>{5, 6}));
    // Running the kept batches also uses them up, so a second call cannot take the same pictures
    // twice.
    EXPECT_EQ(thread->runUnhandledBatches(), 0u);
}

TEST(KyvEventHandlerThreadTest, PostJsonEvents_WhenTheThreadDoesNotRun_KeepsNothingToRunLater) {
    test::FakeEventsEngine engine;
    const auto thread = sp<KyvEventHandlerThread>::make(&engine, 0);

    // init() was not called, so the post must report the failure. Keeping the batch as well would
    // run a snapshot whose caller was told it was refused.
    EXPECT_NE(thread->postJsonEvents(handlerSnapshotBatch(5).c_str()), KYV_OK);

    EXPECT_EQ(thread->runUnhandledBatches(), 0u);
    EXPECT_TRUE(engine.snapshots.empty());
}

}  // namespace
}  // namespace kyv
