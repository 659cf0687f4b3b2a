// KyvProcessThread: the looper, its queue and its start and stop.
#include "KyvProcessThread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "KyvClock.h"
#include "utils/AndroidThreads.h"

namespace kyv {

namespace {

// A queued message and the key it runs by: the earliest due time first; at
// equal due time the higher priority; then post order, where LIFO posts take
// negative numbers so that the latest of them comes first.
struct Entry {
    nsecs_t due;
    int32_t priority;
    int64_t order;
    sp<KyvMessage> msg;
};

struct EntryKey {
    nsecs_t due;
    int32_t priority;
    int64_t order;
};

template <typename A, typename B>
bool runsBefore(const A& a, const B& b) {
    if (a.due != b.due) return a.due < b.due;
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.order < b.order;
}

// Heap order for std::push_heap and friends: the top is the entry that runs first.
struct RunsLater {
    bool operator()(const Entry& a, const Entry& b) const { return runsBefore(b, a); }
};

constexpr size_t kMaxBatch = 64;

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
    // Plain posts (no delay, priority 0, not LIFO) arrive in key order on a
    // clock that never goes back, so they queue at the back of a deque; every
    // other post goes to a heap. The next message is the earlier of the two
    // fronts.
    std::deque<Entry> plain;
    std::vector<Entry> ordered;
    int64_t nextOrder = 1;
    uint64_t generation = 0;  // one per init(); an older looper sees it change and ends
    bool running = false;     // between init() and deinit()
    std::atomic<bool> runningFlag{false};  // mirror of running, read without the lock
    // Counts posts that must run before the last message of the batch the
    // looper holds; the looper returns the rest of its batch when it changes.
    std::atomic<uint64_t> preempt{0};
    bool looperWaiting = false;
    bool handling = false;
    EntryKey batchLast{};  // key of the last message in the looper's batch, while handling
    std::thread thread;
    int listenerId = 0;

    // Under lock. The entry that runs next, or null when the queue is empty.
    Entry* front() {
        Entry* p = plain.empty() ? nullptr : &plain.front();
        Entry* o = ordered.empty() ? nullptr : &ordered.front();
        if (p == nullptr) return o;
        if (o == nullptr) return p;
        return runsBefore(*o, *p) ? o : p;
    }
    // Under lock, queue not empty. Moves the front entry into out.
    void popFront(Entry* out) {
        if (ordered.empty() || front() != &ordered.front()) {
            *out = std::move(plain.front());
            plain.pop_front();
        } else {
            std::pop_heap(ordered.begin(), ordered.end(), RunsLater{});
            *out = std::move(ordered.back());
            ordered.pop_back();
        }
    }
    void pushOrdered(Entry entry) {
        ordered.push_back(std::move(entry));
        std::push_heap(ordered.begin(), ordered.end(), RunsLater{});
    }
    size_t size() const { return plain.size() + ordered.size(); }
    bool isIdleLocked() {
        if (!running) return true;
        if (handling) return false;
        const Entry* next = front();
        return next == nullptr || next->due > clock->now(SYSTEM_TIME_MONOTONIC);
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
    std::deque<Entry> droppedPlain;
    std::vector<Entry> droppedOrdered;
    std::thread looper;
    std::shared_ptr<KyvClock> clock;
    int listenerId = 0;
    {
        std::lock_guard<std::mutex> guard(mLoop->lock);
        if (!mLoop->running) return -38;
        mLoop->running = false;
        mLoop->runningFlag.store(false, std::memory_order_release);
        droppedPlain.swap(mLoop->plain);
        droppedOrdered.swap(mLoop->ordered);
        looper = std::move(mLoop->thread);
        clock = mLoop->clock;
        listenerId = mLoop->listenerId;
        mLoop->wake.notify_all();
        mLoop->idle.notify_all();
    }
    // Payloads of the dropped messages are released here, outside the lock.
    droppedPlain.clear();
    droppedOrdered.clear();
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
    return mLoop->size();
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
    const nsecs_t now = loop.clock->now(SYSTEM_TIME_MONOTONIC);
    const int64_t order = loop.nextOrder++;
    Entry entry{delayUs > 0 ? now + us2ns(delayUs) : now, priority, lifo ? -order : order, msg};
    if (loop.handling && runsBefore(entry, loop.batchLast)) {
        loop.preempt.fetch_add(1, std::memory_order_relaxed);
    }
    if (delayUs <= 0 && priority == 0 && !lifo &&
        (loop.plain.empty() || !runsBefore(entry, loop.plain.back()))) {
        loop.plain.push_back(std::move(entry));
    } else {
        loop.pushOrdered(std::move(entry));
    }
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
    // Due messages taken under one lock, in the order they run. A post that
    // must run before the last of them (see queueMessage) sends the rest back
    // to the queue before the next handler. A message falling due meanwhile
    // never does: its due time is later than any of theirs.
    std::deque<Entry> batch;
    std::unique_lock<std::mutex> guard(loop->lock);
    while (loop->running && loop->generation == generation) {
        const nsecs_t now = loop->clock->now(SYSTEM_TIME_MONOTONIC);
        const Entry* next = loop->front();
        if (next == nullptr || next->due > now) {
            if (held) {
                guard.unlock();
                held.clear();  // may destroy the object; only the loop is used below
                guard.lock();
                continue;
            }
            loop->idle.notify_all();
            loop->looperWaiting = true;
            loop->clock->waitUntil(loop->wake, guard, next == nullptr ? KyvClock::kForever : next->due);
            loop->looperWaiting = false;
            continue;
        }
        do {
            batch.emplace_back();
            loop->popFront(&batch.back());
            next = loop->front();
        } while (batch.size() < kMaxBatch && next != nullptr && next->due <= now);
        const Entry& last = batch.back();
        loop->batchLast = EntryKey{last.due, last.priority, last.order};
        const uint64_t preemptSeen = loop->preempt.load(std::memory_order_relaxed);
        loop->handling = true;
        guard.unlock();

        while (!batch.empty()) {
            if (!loop->runningFlag.load(std::memory_order_acquire)) break;
            if (loop->preempt.load(std::memory_order_relaxed) != preemptSeen) break;
            sp<KyvMessage> msg = std::move(batch.front().msg);
            batch.pop_front();
            if (!held) held = self.promote();
            // A thread whose last reference is gone takes no further message.
            if (held) held->onMessageReceived(msg);
        }

        lockBriefly(*guard.mutex());
        guard = std::unique_lock<std::mutex>(*guard.mutex(), std::adopt_lock);
        if (loop->generation == generation) {
            loop->handling = false;
            if (loop->running) {
                while (!batch.empty()) {
                    loop->pushOrdered(std::move(batch.front()));
                    batch.pop_front();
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
