// KyvWorkerPool: helpers as message threads; a job is a batch of parts claimed through one counter.
#include "KyvWorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#define LOG_TAG "KyvWorkerPool"
#include "KyvLog.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"

namespace kyv {

namespace {
constexpr uint32_t kWhatRunBatch = KyvFourCC("wrun");
constexpr const char* kBatchKey = "batch";
constexpr int32_t kImagePoolMaxThreads = 4;
}  // namespace

// The parts of one run(). Whoever holds it claims parts until none is left;
// a helper that gets to it late finds nothing to do.
class KyvWorkerPool::Batch : public RefBase {
public:
    // task is borrowed: it is called only for claimed parts, and run() waits
    // for all of those before it returns.
    Batch(int32_t count, const std::function<void(int32_t)>* task) : mCount(count), mTask(task) {}

    // Any thread. Runs unclaimed parts until none is left.
    void drain() {
        for (;;) {
            const int32_t part = mNext.fetch_add(1, std::memory_order_relaxed);
            if (part >= mCount) return;
            (*mTask)(part);
            std::lock_guard<std::mutex> guard(mLock);
            if (++mDone == mCount) mAllDone.notify_all();
        }
    }

    // Any thread. Returns when every part has ended.
    void waitAll() {
        std::unique_lock<std::mutex> guard(mLock);
        mAllDone.wait(guard, [this] { return mDone == mCount; });
    }

private:
    const int32_t mCount;
    const std::function<void(int32_t)>* const mTask;
    std::atomic<int32_t> mNext{0};
    std::mutex mLock;  // guards mDone
    std::condition_variable mAllDone;
    int32_t mDone = 0;
};

class KyvWorkerPool::Helper : public KyvProcessThread {
public:
    Helper(const char* name, int32_t priority) : KyvProcessThread(name, priority) {}

    // This thread.
    void onMessageReceived(const sp<KyvMessage>& msg) override {
        if (checkCleanupAndAbort(msg)) return;
        if (msg->what() != kWhatRunBatch) {
            KYV_LOGW("%s: %s: unexpected message %s", __func__, getName().c_str(),
                     KyvMessage::whatToString(msg->what()).c_str());
            return;
        }
        sp<Batch> batch = msg->findObjectAs<Batch>(kBatchKey);
        if (batch != nullptr) batch->drain();
    }
};

KyvWorkerPool::KyvWorkerPool(const char* name, int32_t helpers, int32_t priority) {
    for (int32_t i = 0; i < helpers; ++i) {
        const std::string threadName = std::string(name != nullptr ? name : "") + std::to_string(i);
        sp<Helper> helper = sp<Helper>::make(threadName.c_str(), priority);
        const int status = helper->init();
        if (status != 0) {
            KYV_LOGE("%s: %s did not start (%d)", __func__, threadName.c_str(), status);
            continue;
        }
        mHelpers.push_back(helper);
    }
}

KyvWorkerPool::~KyvWorkerPool() {
    for (const sp<Helper>& helper : mHelpers) helper->deinit();
}

void KyvWorkerPool::run(int32_t count, const std::function<void(int32_t)>& task) {
    if (count <= 0) return;
    sp<Batch> batch = sp<Batch>::make(count, &task);
    // The caller takes one part itself; a helper for each of the others.
    const size_t asked = std::min(mHelpers.size(), static_cast<size_t>(count - 1));
    for (size_t i = 0; i < asked; ++i) {
        sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatRunBatch, mHelpers[i]);
        msg->setObject(kBatchKey, batch);
        msg->post();  // a helper that cannot take it leaves its part to the caller
    }
    batch->drain();
    batch->waitAll();
}

KyvWorkerPool& KyvWorkerPool::imagePool() {
    static KyvWorkerPool pool("KyvImageWork", [] {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return static_cast<int32_t>(std::min<unsigned>(cores, kImagePoolMaxThreads)) - 1;
    }(), 0);
    return pool;
}

}  // namespace kyv
