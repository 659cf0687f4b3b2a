// Tests of Thread: loop, exit request, start failure, self-held lifetime.
#include "Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Runs small Thread subclasses through start, loop and end, and checks the results from the test's
// thread. One subclass ends by itself after a set number of loops; the other blocks on a condition
// variable until an exit is requested. What both threads touch is atomic or guarded by the
// subclass's mutex.
class CountingThread : public Thread {
public:
    CountingThread(int limit, int ready, std::atomic<bool>* destroyed)
        : mLimit(limit), mReady(ready), mDestroyed(destroyed) {}
    ~CountingThread() override {
        if (mDestroyed) mDestroyed->store(true);
    }
    std::atomic<int> mLoops{0};

protected:
    int readyToRun() override { return mReady; }
    // The increment comes before the comparison: with a limit of 5 the fifth call tests 5 < 5 and
    // ends the loop, leaving mLoops at 5.
    bool threadLoop() override { return ++mLoops < mLimit; }

private:
    const int mLimit;
    const int mReady;
    std::atomic<bool>* mDestroyed;
};

class BlockingThread : public Thread {
public:
    std::mutex lock;
    std::condition_variable cv;
    bool started = false;

protected:
    bool threadLoop() override {
        std::unique_lock<std::mutex> g(lock);
        started = true;
        cv.notify_all();
        cv.wait(g, [&] { return exitPending(); });
        return true;
    }
};

TEST(Thread, ThreadLoop_RunsUntilItReturnsFalse) {
    auto t = sp<CountingThread>::make(5, 0, nullptr);
    ASSERT_EQ(t->run("KyvCounting"), 0);
    EXPECT_EQ(t->join(), 0);
    EXPECT_EQ(t->mLoops.load(), 5);
    EXPECT_FALSE(t->isRunning());
}

// The readiness result is not reported by run(), which still returns 0; the untouched loop counter
// shows the failure.
TEST(Thread, ReadyToRunFailure_SkipsTheLoop) {
    auto t = sp<CountingThread>::make(5, -1, nullptr);
    ASSERT_EQ(t->run("KyvNotReady"), 0);
    t->join();
    EXPECT_EQ(t->mLoops.load(), 0);
}

TEST(Thread, RequestExitAndWait_EndsALoopingThread) {
    auto t = sp<BlockingThread>::make();
    ASSERT_EQ(t->run("KyvBlocking", 0, 256 * 1024), 0);
    {
        std::unique_lock<std::mutex> g(t->lock);
        // Waiting for started ensures that the second run() below meets a thread already inside
        // its loop.
        t->cv.wait(g, [&] { return t->started; });
    }
    EXPECT_EQ(t->run("KyvBlocking"), -22);  // already running
    t->requestExit();
    {
        // The exit request is not made under this lock. Taking it before notifying means the
        // worker is either already waiting or has yet to test exitPending(), so the wake-up cannot
        // be lost.
        std::lock_guard<std::mutex> g(t->lock);
        t->cv.notify_all();
    }
    EXPECT_EQ(t->requestExitAndWait(), 0);
    EXPECT_FALSE(t->isRunning());
}

TEST(Thread, RunningThread_KeepsItselfAlive) {
    // The destructor writes to this local flag, so the test must not return before the flag is
    // set.
    std::atomic<bool> destroyed{false};
    wp<CountingThread> weak;
    {
        auto t = sp<CountingThread>::make(1000, 0, &destroyed);
        weak = t;
        ASSERT_EQ(t->run("KyvSelfHeld"), 0);
    }
    // Our reference is gone; the thread still holds one until it ends.
    if (sp<CountingThread> t = weak.promote()) t->join();
    while (!destroyed.load()) std::this_thread::yield();
    EXPECT_EQ(weak.promote(), nullptr);
}

}  // namespace
}  // namespace kyv
