// Tests of KyvWorkerPool: every part runs once, a busy pool leaves the job to its caller, several callers at once, helpers ended on destruction.
#include "KyvWorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

std::atomic<int> gThreadsEnded{0};

// Counts the threads that end after having made it.
struct EndOfThread {
    ~EndOfThread() { gThreadsEnded.fetch_add(1); }
};

// Opened once; waiters block until then.
class PoolGate {
public:
    void open() {
        std::lock_guard<std::mutex> g(mLock);
        mOpen = true;
        mChanged.notify_all();
    }
    void arrive() {
        std::lock_guard<std::mutex> g(mLock);
        ++mArrived;
        mChanged.notify_all();
    }
    void waitOpen() {
        std::unique_lock<std::mutex> g(mLock);
        mChanged.wait(g, [this] { return mOpen; });
    }
    void waitArrived(int n) {
        std::unique_lock<std::mutex> g(mLock);
        mChanged.wait(g, [&] { return mArrived >= n; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mOpen = false;
    int mArrived = 0;
};

TEST(KyvWorkerPool, Run_CallsEveryPartOnceBeforeItReturns) {
    struct Case {
        int32_t helpers, count;
    } cases[] = {{0, 5}, {3, 0}, {3, 1}, {3, 4}, {2, 100}};
    for (const Case& c : cases) {
        KyvWorkerPool pool("KyvTestPool", c.helpers, 0);
        EXPECT_EQ(pool.concurrency(), c.helpers + 1);
        std::vector<std::atomic<int>> calls(static_cast<size_t>(c.count));
        pool.run(c.count, [&](int32_t i) { calls[static_cast<size_t>(i)].fetch_add(1); });
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(calls[static_cast<size_t>(i)].load(), 1)
                    << c.helpers << " helpers, part " << i;
        }
    }
}

TEST(KyvWorkerPool, Run_WhenEveryHelperIsBusy_RunsTheJobOnTheCaller) {
    KyvWorkerPool pool("KyvTestPool", 1, 0);
    PoolGate gate;
    // Another caller's job holds the helper and that caller until the gate opens.
    std::thread other([&] {
        pool.run(2, [&](int32_t) {
            gate.arrive();
            gate.waitOpen();
        });
    });
    gate.waitArrived(2);

    std::vector<std::thread::id> ranOn;
    pool.run(3, [&](int32_t) { ranOn.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    gate.open();
    other.join();
}

TEST(KyvWorkerPool, Run_FromSeveralThreadsAtOnce_RunsEachJobWhole) {
    KyvWorkerPool pool("KyvTestPool", 3, 0);
    std::vector<std::thread> callers;
    std::vector<int64_t> sums(4, 0);
    for (size_t t = 0; t < sums.size(); ++t) {
        callers.emplace_back([&, t] {
            for (int job = 0; job < 50; ++job) {
                std::vector<int64_t> parts(8, 0);
                pool.run(8, [&](int32_t i) { parts[static_cast<size_t>(i)] = i + 1; });
                for (int64_t p : parts) sums[t] += p;
            }
        });
    }
    for (std::thread& c : callers) c.join();
    for (int64_t s : sums) EXPECT_EQ(s, 50 * 36);
}

TEST(KyvWorkerPool, Destructor_JoinsEveryHelper) {
    gThreadsEnded.store(0);
    const std::thread::id caller = std::this_thread::get_id();
    {
        KyvWorkerPool pool("KyvTestPool", 3, 0);
        // Each part waits for all four: every helper takes one.
        PoolGate gate;
        std::vector<std::thread::id> ranOn(4);
        pool.run(4, [&](int32_t i) {
            ranOn[static_cast<size_t>(i)] = std::this_thread::get_id();
            gate.arrive();
            gate.waitArrived(4);
            if (std::this_thread::get_id() != caller) {
                thread_local EndOfThread end;
                (void)end;
            }
        });
        EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), caller), 1);
        EXPECT_EQ(gThreadsEnded.load(), 0);
    }
    // The helper threads have ended, not merely been asked to.
    EXPECT_EQ(gThreadsEnded.load(), 3);
}

}  // namespace
}  // namespace kyv
