// KyvProcessThread: the looper, its queue and its start and stop.
#include "KyvProcessThread.h"

#include <pthread.h>

#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "KyvClock.h"
#include "utils/AndroidThreads.h"

namespace kyv {

namespace {

// Due messages by priority, highest first; within one priority a deque in
// handling order (LIFO posts at the front, the others at the back).
using ReadyQueue = std::map<int32_t, std::deque<sp<KyvMessage>>, std::greater<int32_t>>;

struct Delayed {
    sp<KyvMessage> msg;
    int32_t priority;
};

constexpr int kMaxBatch = 64;

// The queue lock is held for a few hundred nanoseconds at most; a poster or
// the looper spins briefly on it before sleeping, which saves a futex round
// trip per message when both sides are busy.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

void lockBriefly(std::mutex& m) {
    for (int i = 0; i < 200; ++i) {
        if (m.try_lock()) return;
        cpuRelax();
    }
    m.lock();
}

}  // namespace

struct KyvProcessThread::Loop {
    std::shared_ptr<KyvClock> clock;
    mutable std::mutex lock;
    std::condition_variable wake;          // the looper waits here
    mutable std::condition_variable idle;  // waitForIdle waits here
    std::multimap<nsecs_t, Delayed> delayed;
    ReadyQueue ready;
    size_t readyCount = 0;
    uint64_t generation = 0;  // one per init(); an older looper sees it change and ends
    bool running = false;     // between init() and deinit()
    std::atomic<bool> runningFlag{false};  // mirror of running, read without the lock
    // Counts posts that may have to run before messages the looper already
    // took: LIFO posts, delayed posts and posts of another priority than 0.
    std::atomic<uint64_t> preempt{0};
    bool looperWaiting = false;
    bool handling = false;
    std::thread thread;
    int listenerId = 0;

    // Under lock.
    void promoteDue() {
        if (delayed.empty()) return;
        const nsecs_t now = clock->now(SYSTEM_TIME_MONOTONIC);
        while (!delayed.empty() && delayed.begin()->first <= now) {
            auto node = delayed.begin();
            ready[node->second.priority].push_back(std::move(node->second.msg));
            ++readyCount;
            delayed.erase(node);
        }
    }
    bool isIdleLocked() const {
        if (!running) return true;
        if (handling || readyCount != 0) return false;
        return delayed.empty() || delayed.begin()->first > clock->now(SYSTEM_TIME_MONOTONIC);
    }
};

KyvProcessThread::KyvProcessThread(const char* name, int32_t priority)
    : mName(name != nullptr ? name : ""), mPriority(priority), mLoop(std::make_shared<Loop>()) {}

KyvProcessThread::~KyvProcessThread() { deinit(); }

int KyvProcessThread::init() {
    std::lock_guard<std::mutex> start(mStartLock);
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(mLoop->lock);
        if (mLoop->running) return -EINVAL;
        previous = std::move(mLoop->thread);
    }
    if (previous.joinable()) previous.join();

    std::shared_ptr<KyvClock> clock = currentClockShared();
    std::weak_ptr<Loop> weakLoop = mLoop;
    const int listenerId = clock->addTimeListener([weakLoop] {
        if (auto l = weakLoop.lock()) {
            std::lock_guard<std::mutex> guard(l->lock);
            l->wake.notify_all();
            l->idle.notify_all();
        }
    });
    std::lock_guard<std::mutex> guard(mLoop->lock);
    mLoop->clock = std::move(clock);
    mLoop->listenerId = listenerId;
    mLoop->running = true;
    mLoop->runningFlag.store(true, std::memory_order_release);
    const uint64_t generation = ++mLoop->generation;
    mLoop->thread = std::thread(&KyvProcessThread::threadMain, mLoop, wp<KyvProcessThread>(this),
                                mName, mPriority, generation);
    return 0;
}

int KyvProcessThread::deinit() {
    std::lock_guard<std::mutex> start(mStartLock);
    std::multimap<nsecs_t, Delayed> droppedDelayed;
    ReadyQueue droppedReady;
    std::thread looper;
    std::shared_ptr<KyvClock> clock;
    int listenerId = 0;
    {
        std::lock_guard<std::mutex> guard(mLoop->lock);
        if (!mLoop->running) return -38;
        mLoop->running = false;
        mLoop->runningFlag.store(false, std::memory_order_release);
        droppedDelayed.swap(mLoop->delayed);
        droppedReady.swap(mLoop->ready);
        mLoop->readyCount = 0;
        looper = std::move(mLoop->thread);
        clock = mLoop->clock;
        listenerId = mLoop->listenerId;
        mLoop->wake.notify_all();
        mLoop->idle.notify_all();
    }
    // Payloads of the dropped messages are released here, outside the lock.
    droppedDelayed.clear();
    droppedReady.clear();
    clock->removeTimeListener(listenerId);
    if (looper.get_id() == std::this_thread::get_id()) {
        looper.detach();  // stopped from its own handler: ends when that returns
    } else if (looper.joinable()) {
        looper.join();
    }
    return 0;
}

bool KyvProcessThread::checkCleanupAndAbort(const sp<KyvMessage>&) const {
    return !mLoop->runningFlag.load(std::memory_order_acquire);
}

bool KyvProcessThread::isRunning() const {
    std::lock_guard<std::mutex> guard(mLoop->lock);
    return mLoop->running;
}

size_t KyvProcessThread::pendingCount() const {
    std::lock_guard<std::mutex> guard(mLoop->lock);
    return mLoop->readyCount + mLoop->delayed.size();
}

void KyvProcessThread::waitForIdle() const {
    std::unique_lock<std::mutex> guard(mLoop->lock);
    mLoop->idle.wait(guard, [&] { return mLoop->isIdleLocked(); });
}

int KyvProcessThread::queueMessage(const sp<KyvMessage>& msg, int64_t delayUs, int32_t priority,
                                   bool lifo) {
    Loop& loop = *mLoop;
    lockBriefly(loop.lock);
    std::lock_guard<std::mutex> guard(loop.lock, std::adopt_lock);
    if (!loop.running) return -38;
    if (delayUs > 0) {
        const nsecs_t due = loop.clock->now(SYSTEM_TIME_MONOTONIC) + us2ns(delayUs);
        loop.delayed.emplace(due, Delayed{msg, priority});
    } else {
        auto& queue = loop.ready[priority];
        if (lifo) {
            queue.push_front(msg);
        } else {
            queue.push_back(msg);
        }
        ++loop.readyCount;
    }
    if (lifo || delayUs > 0 || priority != 0) loop.preempt.fetch_add(1, std::memory_order_relaxed);
    if (loop.looperWaiting) loop.wake.notify_one();
    return 0;
}

void KyvProcessThread::threadMain(std::shared_ptr<Loop> loop, wp<KyvProcessThread> self,
                                  std::string name, int32_t priority, uint64_t generation) {
    // Name and priority come by value: the looper takes a strong reference
    // only around a handler, so the owner's last release never lands here.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    androidSetThreadPriority(0, priority);

    // Strong reference to the thread object, taken when there is work and
    // dropped (outside the lock) before the looper sleeps: an owner's last
    // release can then run the destructor, which stops this loop.
    sp<KyvProcessThread> held;
    // Due messages of one priority taken under one lock. A post that could go
    // ahead of them (see queueMessage) or a delayed message falling due sends
    // the rest back to the front of their queue before the next handler.
    std::deque<sp<KyvMessage>> batch;
    std::unique_lock<std::mutex> guard(loop->lock);
    while (loop->running && loop->generation == generation) {
        loop->promoteDue();
        if (loop->readyCount == 0) {
            if (held) {
                guard.unlock();
                held.clear();  // may destroy the object; only the loop is used below
                guard.lock();
                continue;
            }
            loop->idle.notify_all();
            const nsecs_t deadline =
                loop->delayed.empty() ? KyvClock::kForever : loop->delayed.begin()->first;
            loop->looperWaiting = true;
            loop->clock->waitUntil(loop->wake, guard, deadline);
            loop->looperWaiting = false;
            continue;
        }
        auto first = loop->ready.begin();
        while (first->second.empty()) ++first;
        const int32_t batchPriority = first->first;
        for (int i = 0; i < kMaxBatch && !first->second.empty(); ++i) {
            batch.push_back(std::move(first->second.front()));
            first->second.pop_front();
        }
        loop->readyCount -= batch.size();
        // The usual priority keeps its deque; others go when they empty.
        if (first->second.empty() && batchPriority != 0) loop->ready.erase(first);
        const uint64_t preemptSeen = loop->preempt.load(std::memory_order_relaxed);
        const nsecs_t nextDue = loop->delayed.empty() ? KyvClock::kForever : loop->delayed.begin()->first;
        loop->handling = true;
        guard.unlock();

        while (!batch.empty()) {
            if (!loop->runningFlag.load(std::memory_order_acquire)) break;
            if (loop->preempt.load(std::memory_order_relaxed) != preemptSeen) break;
            if (nextDue != KyvClock::kForever &&
                loop->clock->now(SYSTEM_TIME_MONOTONIC) >= nextDue) {
                break;
            }
            sp<KyvMessage> msg = std::move(batch.front());
            batch.pop_front();
            if (!held) held = self.promote();
            // A thread whose last reference is gone takes no further message.
            if (held) held->onMessageReceived(msg);
        }

        lockBriefly(*guard.mutex());
        guard = std::unique_lock<std::mutex>(*guard.mutex(), std::adopt_lock);
        if (loop->generation == generation) {
            loop->handling = false;
            if (!batch.empty() && loop->running) {
                auto& queue = loop->ready[batchPriority];
                loop->readyCount += batch.size();
                while (!batch.empty()) {
                    queue.push_front(std::move(batch.back()));
                    batch.pop_back();
                }
            }
        }
        if (!batch.empty()) {
            // Stopped meanwhile: the rest is dropped outside the lock.
            guard.unlock();
            batch.clear();
            guard.lock();
        }
    }
    if (held) {
        guard.unlock();
        held.clear();
        guard.lock();
    }
    loop->idle.notify_all();
}

}  // namespace kyv
