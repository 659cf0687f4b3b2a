// KyvProcessThread: messages per second between two threads, and the delay
// from an immediate post to the start of its handler on an idle thread.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "KyvProcessThread.h"
#include "KyvTime.h"

namespace {

using kyv::KyvFourCC;
using kyv::KyvMessage;
using kyv::sp;

class CountingThread : public kyv::KyvProcessThread {
public:
    CountingThread() : KyvProcessThread("KyvBenchThread", 0) {}

    void onMessageReceived(const sp<KyvMessage>& msg) override {
        int64_t posted = 0;
        if (msg->findInt64("posted", &posted)) {
            std::lock_guard<std::mutex> g(mLock);
            mLatencyNs = kyv::systemTime() - posted;
            mDone = true;
            mCv.notify_all();
            return;
        }
        mHandled.fetch_add(1, std::memory_order_relaxed);
    }

    int64_t waitLatency() {
        std::unique_lock<std::mutex> g(mLock);
        mCv.wait(g, [&] { return mDone; });
        mDone = false;
        return mLatencyNs;
    }

    std::atomic<int64_t> mHandled{0};

private:
    std::mutex mLock;
    std::condition_variable mCv;
    bool mDone = false;
    int64_t mLatencyNs = 0;
};

// The benchmark thread posts; the message thread handles. Counts messages
// from the first post until the last one is handled.
void BM_ProcessThreadThroughput(benchmark::State& state) {
    auto thread = sp<CountingThread>::make();
    thread->init();
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            auto msg = sp<KyvMessage>::make(KyvFourCC("work"), thread);
            msg->setInt32("index", static_cast<int32_t>(i));
            msg->post();
        }
        thread->waitForIdle();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    thread->deinit();
}
BENCHMARK(BM_ProcessThreadThroughput)->Arg(10000)->UseRealTime();

// As above, but the poster waits for the message thread to go idle after
// every 64 posts, so the looper never finds more than 64 messages waiting
// and goes idle once per 64 messages.
void BM_ProcessThreadThroughputLockstep(benchmark::State& state) {
    auto thread = sp<CountingThread>::make();
    thread->init();
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            auto msg = sp<KyvMessage>::make(KyvFourCC("work"), thread);
            msg->setInt32("index", static_cast<int32_t>(i));
            msg->post();
            if (i % 64 == 63) thread->waitForIdle();
        }
        thread->waitForIdle();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    thread->deinit();
}
BENCHMARK(BM_ProcessThreadThroughputLockstep)->Arg(10000)->UseRealTime();

// One immediate post to a sleeping message thread; the iteration time is the
// delay until its handler starts.
void BM_ProcessThreadPostToHandleLatency(benchmark::State& state) {
    auto thread = sp<CountingThread>::make();
    thread->init();
    for (auto _ : state) {
        auto msg = sp<KyvMessage>::make(KyvFourCC("ping"), thread);
        msg->setInt64("posted", kyv::systemTime());
        msg->post();
        state.SetIterationTime(static_cast<double>(thread->waitLatency()) * 1e-9);
    }
    thread->deinit();
}
BENCHMARK(BM_ProcessThreadPostToHandleLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
