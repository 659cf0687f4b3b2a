// KyvProcessThread: the looper, its queue and its start and stop.
#include "KyvProcessThread.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "KyvClock.h"
#include "utils/AndroidThreads.h"

namespace kyv {

namespace {

struct ReadyKey {
    int32_t priority;
    int64_t seq;  // negative for LIFO posts, so they sort first
    bool operator<(const ReadyKey& o) const {
        if (priority != o.priority) return priority > o.priority;
        return seq < o.seq;
    }
};

struct Delayed {
    sp<KyvMessage> msg;
    int32_t priority;
};

}  // namespace

struct KyvProcessThread::Loop {
    explicit Loop(std::shared_ptr<KyvClock> c) : clock(std::move(c)) {}

    std::shared_ptr<KyvClock> clock;
    mutable std::mutex lock;
    std::condition_variable wake;       // the looper waits here
    mutable std::condition_variable idle;  // waitForIdle waits here
    std::multimap<nsecs_t, Delayed> delayed;
    std::map<ReadyKey, sp<KyvMessage>> ready;
    int64_t fifoSeq = 0;
    int64_t lifoSeq = 0;
    bool stopping = false;
    bool finished = false;
    bool handling = false;
    std::thread thread;
    int listenerId = 0;

    // Under lock.
    void promoteDue() {
        const nsecs_t now = clock->now(SYSTEM_TIME_MONOTONIC);
        while (!delayed.empty() && delayed.begin()->first <= now) {
            auto node = delayed.begin();
            ready.emplace(ReadyKey{node->second.priority, ++fifoSeq}, std::move(node->second.msg));
            delayed.erase(node);
        }
    }
    bool isIdleLocked() const {
        if (stopping || finished) return true;
        if (handling || !ready.empty()) return false;
        return delayed.empty() || delayed.begin()->first > clock->now(SYSTEM_TIME_MONOTONIC);
    }
};

KyvProcessThread::KyvProcessThread(const char* name, int32_t priority)
    : mName(name != nullptr ? name : ""), mPriority(priority) {}

KyvProcessThread::~KyvProcessThread() { deinit(); }

int KyvProcessThread::init() {
    std::lock_guard<std::mutex> start(mStartLock);
    if (mLoop) return -EINVAL;
    auto loop = std::make_shared<Loop>(currentClockShared());
    std::weak_ptr<Loop> weakLoop = loop;
    loop->listenerId = loop->clock->addTimeListener([weakLoop] {
        if (auto l = weakLoop.lock()) {
            std::lock_guard<std::mutex> guard(l->lock);
            l->wake.notify_all();
            l->idle.notify_all();
        }
    });
    {
        // The looper only starts waiting after this block, so it cannot miss
        // messages queued between here and its first wait.
        std::lock_guard<std::mutex> guard(loop->lock);
        loop->thread = std::thread(&KyvProcessThread::threadMain, loop, wp<KyvProcessThread>(this));
    }
    mLoop = std::move(loop);
    return 0;
}

int KyvProcessThread::deinit() {
    std::shared_ptr<Loop> loop;
    {
        std::lock_guard<std::mutex> start(mStartLock);
        loop = std::move(mLoop);
    }
    if (!loop) return -38;
    std::multimap<nsecs_t, Delayed> droppedDelayed;
    std::map<ReadyKey, sp<KyvMessage>> droppedReady;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        loop->stopping = true;
        droppedDelayed.swap(loop->delayed);
        droppedReady.swap(loop->ready);
        loop->wake.notify_all();
        loop->idle.notify_all();
    }
    // Payloads of the dropped messages are released here, outside the lock.
    droppedDelayed.clear();
    droppedReady.clear();
    loop->clock->removeTimeListener(loop->listenerId);
    if (loop->thread.get_id() == std::this_thread::get_id()) {
        loop->thread.detach();  // stopped from its own handler: ends when it returns
    } else if (loop->thread.joinable()) {
        loop->thread.join();
    }
    return 0;
}

bool KyvProcessThread::checkCleanupAndAbort(const sp<KyvMessage>&) const {
    std::lock_guard<std::mutex> start(mStartLock);
    if (!mLoop) return true;
    std::lock_guard<std::mutex> guard(mLoop->lock);
    return mLoop->stopping;
}

bool KyvProcessThread::isRunning() const {
    std::lock_guard<std::mutex> start(mStartLock);
    return mLoop != nullptr;
}

size_t KyvProcessThread::pendingCount() const {
    std::lock_guard<std::mutex> start(mStartLock);
    if (!mLoop) return 0;
    std::lock_guard<std::mutex> guard(mLoop->lock);
    return mLoop->ready.size() + mLoop->delayed.size();
}

void KyvProcessThread::waitForIdle() const {
    std::shared_ptr<Loop> loop;
    {
        std::lock_guard<std::mutex> start(mStartLock);
        loop = mLoop;
    }
    if (!loop) return;
    std::unique_lock<std::mutex> guard(loop->lock);
    loop->idle.wait(guard, [&] { return loop->isIdleLocked(); });
}

int KyvProcessThread::queueMessage(const sp<KyvMessage>& msg, int64_t delayUs, int32_t priority,
                                   bool lifo) {
    std::shared_ptr<Loop> loop;
    {
        std::lock_guard<std::mutex> start(mStartLock);
        loop = mLoop;
    }
    if (!loop) return -38;
    std::lock_guard<std::mutex> guard(loop->lock);
    if (loop->stopping) return -38;
    if (delayUs > 0) {
        const nsecs_t due = loop->clock->now(SYSTEM_TIME_MONOTONIC) + us2ns(delayUs);
        loop->delayed.emplace(due, Delayed{msg, priority});
    } else if (lifo) {
        loop->ready.emplace(ReadyKey{priority, --loop->lifoSeq}, msg);
    } else {
        loop->ready.emplace(ReadyKey{priority, ++loop->fifoSeq}, msg);
    }
    loop->wake.notify_one();
    return 0;
}

void KyvProcessThread::threadMain(std::shared_ptr<Loop> loop, wp<KyvProcessThread> self) {
    {
        sp<KyvProcessThread> thread = self.promote();
        if (thread) {
            pthread_setname_np(pthread_self(), thread->mName.substr(0, 15).c_str());
            androidSetThreadPriority(0, thread->mPriority);
        }
    }
    std::unique_lock<std::mutex> guard(loop->lock);
    while (!loop->stopping) {
        loop->promoteDue();
        if (loop->ready.empty()) {
            loop->idle.notify_all();
            const nsecs_t deadline =
                loop->delayed.empty() ? KyvClock::kForever : loop->delayed.begin()->first;
            loop->clock->waitUntil(loop->wake, guard, deadline);
            continue;
        }
        auto first = loop->ready.begin();
        sp<KyvMessage> msg = std::move(first->second);
        loop->ready.erase(first);
        loop->handling = true;
        guard.unlock();
        {
            // Strong only while the handler runs; a thread whose last
            // reference is gone takes no further message.
            sp<KyvProcessThread> thread = self.promote();
            if (thread) thread->onMessageReceived(msg);
            msg.clear();
            thread.clear();  // may destroy the object; only the loop is used below
        }
        guard.lock();
        loop->handling = false;
    }
    loop->finished = true;
    loop->idle.notify_all();
}

}  // namespace kyv
