// KyvProcessThread: the looper, its queue and its start and stop.
#include "KyvProcessThread.h"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KyvBriefLock.h"
#include "KyvClock.h"
#include "KyvIdleWatch.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "utils/AndroidThreads.h"

namespace kyv {

namespace {

// No raise: above every Android priority.
constexpr int32_t kNotRaised = std::numeric_limits<int32_t>::max();

// A queued message and the key it runs by: the earliest due time first; at
// equal due time the higher priority; then post order, where LIFO posts take
// negative numbers so that the latest of them comes first.
struct Entry {
    nsecs_t due = 0;
    int32_t priority = 0;
    int64_t order = 0;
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

// A first-in first-out ring of entries. Unlike a deque it allocates only when
// it grows, so a poster and the looper never meet in the allocator.
class EntryRing {
public:
    bool empty() const { return mCount == 0; }
    size_t size() const { return mCount; }
    Entry& front() { return mSlots[mHead]; }
    Entry& back() { return mSlots[(mHead + mCount - 1) & (mSlots.size() - 1)]; }

    void pushBack(Entry entry) {
        if (mCount == mSlots.size()) grow();
        mSlots[(mHead + mCount) & (mSlots.size() - 1)] = std::move(entry);
        ++mCount;
    }
    void popFront(Entry* out) {
        *out = std::move(mSlots[mHead]);
        mHead = (mHead + 1) & (mSlots.size() - 1);
        --mCount;
    }
    void swap(EntryRing& other) {
        mSlots.swap(other.mSlots);
        std::swap(mHead, other.mHead);
        std::swap(mCount, other.mCount);
    }
    // Releases the buffer of an unusually long queue once the ring is empty; a
    // usual one is kept, so that bursts do not regrow (and fault in) a buffer.
    void trim() {
        if (mCount == 0 && mSlots.size() > kKeptSlots) {
            std::vector<Entry>().swap(mSlots);
            mHead = 0;
        }
    }

private:
    static constexpr size_t kKeptSlots = 16384;
    void grow() {
        std::vector<Entry> slots(mSlots.empty() ? 64 : 2 * mSlots.size());
        for (size_t i = 0; i < mCount; ++i) {
            slots[i] = std::move(mSlots[(mHead + i) & (mSlots.size() - 1)]);
        }
        mSlots.swap(slots);
        mHead = 0;
    }

    std::vector<Entry> mSlots;  // size 0 or a power of two
    size_t mHead = 0;
    size_t mCount = 0;
};

constexpr size_t kMaxBatch = 64;
// The looper asks for the message this many places ahead of the one it
// hands to the handler: the poster's core still holds its lines, and the
// transfers overlap rather than stall one handler each.
constexpr size_t kPrefetchAhead = 4;
constexpr size_t kPrefetchedLines = 3;
constexpr size_t kCacheLine = 64;
// Weak references of released messages a looper keeps open at most.
constexpr size_t kMaxOpenReleases = 4096;

// Takes the unlocked guard's mutex again with lockBriefly.
void relockBriefly(std::unique_lock<std::mutex>& guard) { guard = briefLock(*guard.mutex()); }

void prefetchMessage(const std::vector<Entry>& batch, size_t at) {
    if (at >= batch.size()) return;
    const char* msg = reinterpret_cast<const char*>(batch[at].msg.get());
    for (size_t line = 0; line < kPrefetchedLines; ++line) __builtin_prefetch(msg + line * kCacheLine);
}

// How long an idle looper watches for a new post before it sleeps. A poster
// that posts a little slower than the looper handles would otherwise pay a
// wake-up (two system calls) for every message. The looper watches only while
// posts have mostly come that soon after its queue emptied (KyvIdleWatch).
// Real time, never the process clock: this bounds a busy wait and decides
// nothing a caller can see.
constexpr std::chrono::microseconds kIdleWatch{20};
// A looper that keeps up with a poster would take each post on its own, and
// every such take moves the queue's lines away from the poster, which then
// posts several times slower. So a looper that ended a batch less than
// kStreamGap ago and finds fewer than kGatherPosts messages waits up to
// kGatherWait for more, reading the post count every kGatherPoll (each read
// takes the line from the poster too). An isolated post is taken at once.
constexpr std::chrono::nanoseconds kStreamGap{3000};
constexpr std::chrono::nanoseconds kGatherWait{2000};
constexpr std::chrono::nanoseconds kGatherPoll{500};
constexpr size_t kGatherPosts = 16;

}  // namespace

struct KyvProcessThread::Loop {
    // The fields sit in groups on cache lines of their own, by who writes
    // them how often: a poster and the looper usually run on different cores,
    // and a line written by one and read by the other moves between their
    // caches each time.
    //
    // Plain posts (no delay, priority 0, not LIFO) go to a list without the
    // lock: a poster links the message in front with one compare-and-swap.
    // Whoever holds the lock (the looper, any other post, deinit) takes the
    // list whole and queues its messages, oldest first, with their order
    // numbers then; every post that queues under the lock takes the list
    // first, so a thread's posts keep their order across both ways in.
    alignas(kCacheLine) std::atomic<KyvMessage*> inbox{nullptr};
    // Posts through the list, for the looper's gathering only: a plain store
    // by the poster that owns the line just then (posts from several threads
    // at once may lose a count).
    std::atomic<uint64_t> inboxPosts{0};

    // Written by posters that queue under the lock; the looper takes the lock
    // once per batch. Held for a few hundred nanoseconds at most: posters, the
    // looper and waitForIdle take it with lockBriefly (a futex round trip
    // saved whenever two of them meet).
    alignas(kCacheLine) mutable std::mutex lock;
    // Plain posts (no delay, priority 0, not LIFO) arrive in key order on a
    // clock that never goes back, so they queue at the back of a ring; every
    // other post goes to a heap. The next message is the earlier of the two
    // fronts.
    EntryRing plain;
    std::vector<Entry> ordered;
    int64_t nextOrder = 1;
    // Posts queued under the lock so far; an idle looper watches it before it sleeps.
    std::atomic<uint64_t> posts{0};
    // The due time the sleeping looper waits for (under the lock; kForever:
    // none queued).
    nsecs_t sleepUntil = KyvClock::kForever;
    bool handling = false;
    EntryKey batchLast{};  // key of the last message in the looper's batch, while handling

    // Read by the looper for every message; written rarely.
    alignas(kCacheLine) std::atomic<bool> runningFlag{false};  // mirror of running, read without the lock
    // Counts posts that must run before the last message of the batch the
    // looper holds; the looper returns the rest of its batch when it changes.
    std::atomic<uint64_t> preempt{0};
    // Callers of waitForIdle; the looper lets go of its reference to the
    // thread at once when there are any.
    std::atomic<int> idleWaiters{0};
    // Asleep on wake (set under lock): a post must signal it.
    std::atomic<bool> looperWaiting{false};
    std::shared_ptr<KyvClock> clock;
    // The same clock for posts through the list, read without the lock; a
    // replaced process clock lives on, so the pointer never dangles.
    std::atomic<KyvClock*> postClock{nullptr};
    uint64_t generation = 0;  // one per init(); an older looper sees it change and ends

    // Start, stop and idle state (under lock), and the condition variables.
    alignas(kCacheLine) bool running = false;  // between init() and deinit()
    // The looper holds a strong reference to the thread object (from the
    // first message of a run of work until it goes idle).
    bool holding = false;
    std::thread thread;
    // The running looper's kernel id (0 before it runs and once it ended) and
    // the priority a stop raised it to (kNotRaised: none), under
    // priorityLock, a leaf: while a raiser holds it the looper cannot end, so
    // the id is never one the kernel gave to another thread meanwhile.
    std::mutex priorityLock;
    pid_t looperTid = 0;
    int32_t raisedTo = kNotRaised;
    int listenerId = 0;
    std::condition_variable wake;          // the looper waits here
    mutable std::condition_variable idle;  // waitForIdle waits here
    // After the condition variables, which keep their places on the lines:
    // when the first post that woke the sleeping looper came (real time, read
    // by that poster; the default time point when none did since the looper
    // went to sleep in its current idle period).
    std::chrono::steady_clock::time_point wakingPostAt{};

    // The last owner: nothing else reaches the loop. A post racing the last
    // stop drops its message itself; whatever is left goes here.
    ~Loop() { takeInbox(); }

    // Without the lock: returns when a post arrives after seen, the thread
    // stops, the watch ends, or (holding) a caller of waitForIdle waits.
    void watchPosts(uint64_t seen, std::chrono::steady_clock::time_point end, bool holding) const {
        for (int i = 1; posts.load(std::memory_order_acquire) == seen &&
                        inbox.load(std::memory_order_relaxed) == nullptr;
             ++i) {
            cpuRelax();
            if (!runningFlag.load(std::memory_order_relaxed)) return;
            if (holding && idleWaiters.load(std::memory_order_relaxed) != 0) return;
            if (i % 256 == 0 && std::chrono::steady_clock::now() >= end) return;
        }
    }
    // Without the lock: returns once the post count reaches target, after
    // kGatherWait, or when the thread stops or a caller of waitForIdle waits.
    void gatherPosts(uint64_t target) const {
        auto at = std::chrono::steady_clock::now();
        const auto end = at + kGatherWait;
        while (at < end) {
            const auto poll = at + kGatherPoll;
            while ((at = std::chrono::steady_clock::now()) < poll) cpuRelax();
            if (postCount() >= target) return;
            if (!runningFlag.load(std::memory_order_relaxed)) return;
            if (idleWaiters.load(std::memory_order_relaxed) != 0) return;
        }
    }

    // Under lock, by a post that wakes the sleeping looper.
    void noteWakingPost(std::chrono::steady_clock::time_point at) {
        if (wakingPostAt == std::chrono::steady_clock::time_point{}) wakingPostAt = at;
    }

    uint64_t postCount() const {
        return posts.load(std::memory_order_acquire) + inboxPosts.load(std::memory_order_relaxed);
    }

    // Under lock. Queues the entry (plainPost: no delay, priority 0, not
    // LIFO); counts it as a preemption when it must run before the last
    // message of the looper's batch.
    void queue(Entry entry, bool plainPost) {
        if (handling && runsBefore(entry, batchLast)) preempt.fetch_add(1, std::memory_order_relaxed);
        if (plainPost && (plain.empty() || !runsBefore(entry, plain.back()))) {
            plain.pushBack(std::move(entry));
        } else {
            pushOrdered(std::move(entry));
        }
    }
    // Under lock. Takes the list of plain posts and queues them, oldest first.
    // Sequentially consistent for deinit (see there). An empty list is only
    // read, so that the looper does not take the line from a poster for it.
    void takeInbox() {
        if (inbox.load(std::memory_order_seq_cst) == nullptr) return;
        KyvMessage* newest = inbox.exchange(nullptr, std::memory_order_seq_cst);
        KyvMessage* oldest = nullptr;
        while (newest != nullptr) {
            KyvMessage* next = newest->mPostedNext;
            newest->mPostedNext = oldest;
            oldest = newest;
            newest = next;
        }
        while (oldest != nullptr) {
            KyvMessage* msg = oldest;
            oldest = msg->mPostedNext;
            msg->mPostedNext = nullptr;
            const nsecs_t due = msg->mPostedDue;
            msg->mInPostList.store(false, std::memory_order_release);
            queue(Entry{due, 0, nextOrder++, sp<KyvMessage>::adopt(msg)}, true);
        }
    }

    // Under lock. Moves every queued message, the list's included, into the
    // caller's containers: the caller releases their payloads outside the lock.
    void takeAll(EntryRing& plainOut, std::vector<Entry>& orderedOut) {
        takeInbox();
        plainOut.swap(plain);
        orderedOut.swap(ordered);
    }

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
            plain.popFront(out);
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
        if (handling || holding || inbox.load(std::memory_order_acquire) != nullptr) return false;
        const Entry* next = front();
        return next == nullptr || next->due > clock->now(SYSTEM_TIME_MONOTONIC);
    }
};

KyvProcessThread::KyvProcessThread(const char* name, int32_t priority)
    : mLoop(std::make_shared<Loop>()), mName(name != nullptr ? name : ""), mPriority(priority) {}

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
            // Time moving on can only make a queued message due: a looper
            // awake reads the clock again before it sleeps, and one asleep
            // with nothing queued keeps sleeping, so only a looper asleep
            // until a due time is woken. It never turns a busy thread idle,
            // so a caller of waitForIdle has nothing to check again.
            std::lock_guard<std::mutex> guard(l->lock);
            if (l->looperWaiting.load(std::memory_order_relaxed) && l->sleepUntil != KyvClock::kForever) {
                l->wake.notify_all();
            }
        }
    });
    {
        std::lock_guard<std::mutex> priority(mLoop->priorityLock);
        mLoop->raisedTo = kNotRaised;
    }
    std::lock_guard<std::mutex> guard(mLoop->lock);
    mLoop->postClock.store(clock.get(), std::memory_order_relaxed);
    mLoop->clock = std::move(clock);
    mLoop->listenerId = listenerId;
    mLoop->running = true;
    mLoop->runningFlag.store(true, std::memory_order_seq_cst);
    const uint64_t generation = ++mLoop->generation;
    mLoop->thread = std::thread(&KyvProcessThread::threadMain, mLoop, wp<KyvProcessThread>(this),
                                mName, mPriority, generation);
    return 0;
}

int KyvProcessThread::deinit() {
    std::lock_guard<std::mutex> start(mStartLock);
    EntryRing droppedPlain;
    std::vector<Entry> droppedOrdered;
    std::thread looper;
    std::shared_ptr<KyvClock> clock;
    int listenerId = 0;
    {
        std::lock_guard<std::mutex> guard(mLoop->lock);
        if (!mLoop->running) return KYV_ERR_NOT_STARTED;
        mLoop->running = false;
        // Sequentially consistent, as is a post through the list and its
        // second look at this flag: either the post sees the stop, or the
        // list taken below holds its message.
        mLoop->runningFlag.store(false, std::memory_order_seq_cst);
        mLoop->takeAll(droppedPlain, droppedOrdered);
        looper = std::move(mLoop->thread);
        clock = mLoop->clock;
        listenerId = mLoop->listenerId;
        mLoop->wake.notify_all();
        mLoop->idle.notify_all();
    }
    // Payloads of the dropped messages are released here, outside the lock.
    droppedPlain = EntryRing();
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

void KyvProcessThread::raiseUntilStopped(int32_t priority) {
    std::lock_guard<std::mutex> guard(mLoop->priorityLock);
    mLoop->raisedTo = std::min(mLoop->raisedTo, priority);
    const pid_t tid = mLoop->looperTid;
    if (tid != 0 && androidGetThreadPriority(tid) > priority) androidSetThreadPriority(tid, priority);
}

void KyvProcessThread::restorePriority() const {
    std::lock_guard<std::mutex> guard(mLoop->priorityLock);
    androidSetThreadPriority(0, std::min(mPriority, mLoop->raisedTo));
}

bool KyvProcessThread::isRunning() const {
    std::lock_guard<std::mutex> guard(mLoop->lock);
    return mLoop->running;
}

size_t KyvProcessThread::pendingCount() const {
    std::lock_guard<std::mutex> guard(mLoop->lock);
    mLoop->takeInbox();
    return mLoop->size();
}

void KyvProcessThread::waitForIdle() const {
    std::unique_lock<std::mutex> guard = briefLock(mLoop->lock);
    mLoop->idleWaiters.fetch_add(1, std::memory_order_relaxed);
    mLoop->idle.wait(guard, [&] { return mLoop->isIdleLocked(); });
    mLoop->idleWaiters.fetch_sub(1, std::memory_order_relaxed);
}

int KyvProcessThread::queueMessage(sp<KyvMessage>&& msg, int64_t delayUs, int32_t priority, bool lifo) {
    Loop& loop = *mLoop;
    const bool plainPost = delayUs <= 0 && priority == 0 && !lifo;
    // A plain post goes to the list, unless the message waits in it already
    // (posted twice), or the thread is not running.
    if (plainPost && loop.runningFlag.load(std::memory_order_acquire) &&
        !msg->mInPostList.exchange(true, std::memory_order_acquire)) {
        KyvMessage* node = msg.release();
        node->mPostedDue = loop.postClock.load(std::memory_order_relaxed)->now(SYSTEM_TIME_MONOTONIC);
        KyvMessage* head = loop.inbox.load(std::memory_order_relaxed);
        do {
            node->mPostedNext = head;
        } while (!loop.inbox.compare_exchange_weak(head, node, std::memory_order_seq_cst,
                                                   std::memory_order_relaxed));
        // node may be gone from here on: the looper can take and run it.
        loop.inboxPosts.store(loop.inboxPosts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // The looper sets its flag before it looks at the list a last time
        // and sleeps, both sequentially consistent as the swap above: it sees
        // this post, or this post sees it asleep. A list that was not empty
        // has a poster before this one that woke it.
        if (head == nullptr && loop.looperWaiting.load(std::memory_order_seq_cst)) {
            const auto postedAt = std::chrono::steady_clock::now();
            // Once this post holds the lock the looper waits on wake (it set
            // its flag and went to sleep under the lock), so the signal may
            // follow the unlock: a looper woken under the lock would at once
            // sleep again on it, and this unlock would have to wake it twice.
            lockBriefly(loop.lock);
            loop.noteWakingPost(postedAt);
            loop.lock.unlock();
            loop.wake.notify_one();
        }
        if (!loop.runningFlag.load(std::memory_order_seq_cst)) {
            // Stopped meanwhile: deinit dropped the message, or it still waits
            // in the list, to be dropped here (outside the lock) unless the
            // thread was started again. Accepted either way, as any message
            // pending at the stop.
            std::unique_lock<std::mutex> guard(loop.lock);
            if (!loop.running) {
                EntryRing dropped;
                std::vector<Entry> droppedOrdered;
                loop.takeAll(dropped, droppedOrdered);
                guard.unlock();
            }
        }
        return 0;
    }
    const std::unique_lock<std::mutex> guard = briefLock(loop.lock);
    if (!loop.running) return KYV_ERR_NOT_STARTED;
    // Plain posts in the list came first.
    loop.takeInbox();
    const nsecs_t now = loop.clock->now(SYSTEM_TIME_MONOTONIC);
    const int64_t order = loop.nextOrder++;
    // A delay beyond what the clock counts is due at its end (never), not
    // wrapped into the past.
    constexpr int64_t kLongestDelayUs = std::numeric_limits<int64_t>::max() / 1000;
    const nsecs_t delayNs = delayUs >= kLongestDelayUs ? KyvClock::kForever : us2ns(delayUs);
    loop.queue(Entry{delayUs > 0 ? kyvAddSaturated(now, delayNs) : now, priority, lifo ? -order : order,
                     std::move(msg)},
               plainPost);
    // Written only under the lock: a plain store, no read-modify-write.
    loop.posts.store(loop.posts.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (loop.looperWaiting.load(std::memory_order_relaxed)) {
        loop.noteWakingPost(std::chrono::steady_clock::now());
        loop.wake.notify_one();
    }
    return 0;
}

void KyvProcessThread::threadMain(std::shared_ptr<Loop> loop, wp<KyvProcessThread> self,
                                  std::string name, int32_t priority, uint64_t generation) {
    // Name and priority come by value: the looper takes a strong reference
    // only while it has work, so the owner's last release never lands here
    // while the looper sleeps.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    {
        // A stop may have raised this run before the looper got here.
        std::lock_guard<std::mutex> raise(loop->priorityLock);
        androidSetThreadPriority(0, std::min(priority, loop->raisedTo));
        loop->looperTid = gettid();
    }

    // Strong reference to the thread object, taken for the first message of a
    // run of work and dropped (outside the lock) before the looper sleeps: an
    // owner's last release can then run the destructor, which stops this
    // loop. While it is held, the messages released here keep their weak
    // references to this thread open and drop them together (see KyvMessage),
    // so that the thread's counts, which posters update, are not written once
    // per message from this side.
    sp<KyvProcessThread> held;
    size_t releasesOpen = 0;
    auto dropHeld = [&](std::unique_lock<std::mutex>& guard) {
        guard.unlock();
        KyvMessage::closeTargetRelease();
        releasesOpen = 0;
        held.clear();  // may destroy the object; only the loop is used below
        relockBriefly(guard);
        loop->holding = false;
    };
    // Due messages taken under one lock, in the order they run. A post that
    // must run before the last of them (see queueMessage) sends the rest back
    // to the queue before the next handler. A message falling due meanwhile
    // never does: its due time is later than any of theirs.
    std::vector<Entry> batch;
    batch.reserve(kMaxBatch);
    // Once the queue empties, the looper watches for new posts for a short
    // while before it sleeps, first holding its reference to the thread. A
    // caller of waitForIdle cuts that short: the looper lets go of the
    // reference and watches again as an idle thread, which a post need not
    // wake. It watches only while posts have mostly come soon after its queue
    // emptied (KyvIdleWatch, fed with what the looper knows anyway: whether
    // work came while it was awake, and the time it went to sleep).
    enum class Watch { Off, Due, Holding, Idle };
    Watch watch = Watch::Off;
    KyvIdleWatch idleWatch(kIdleWatch);
    std::chrono::steady_clock::time_point lastBatchEnd;
    std::chrono::steady_clock::time_point watchEnd;
    // Whether the callers of waitForIdle were told of the current idle period.
    bool idleAnnounced = false;
    std::unique_lock<std::mutex> guard(loop->lock);
    while (loop->running && loop->generation == generation) {
        loop->takeInbox();
        const nsecs_t now = loop->clock->now(SYSTEM_TIME_MONOTONIC);
        const Entry* next = loop->front();
        if (next == nullptr || next->due > now) {
            const auto at = std::chrono::steady_clock::now();
            if (watch == Watch::Due) idleWatch.begin();
            if (held) {
                if (watch == Watch::Due) {
                    watch = idleWatch.shouldWatch() ? Watch::Holding : Watch::Off;
                    watchEnd = at + kIdleWatch;
                }
                if (watch == Watch::Holding && at < watchEnd &&
                    loop->idleWaiters.load(std::memory_order_relaxed) == 0) {
                    const uint64_t seen = loop->posts.load(std::memory_order_relaxed);
                    guard.unlock();
                    loop->watchPosts(seen, watchEnd, true);
                    relockBriefly(guard);
                    continue;
                }
                if (watch == Watch::Holding && at >= watchEnd) idleWatch.watchRanOut();
                watch = watch == Watch::Holding && at < watchEnd ? Watch::Due : Watch::Off;
                dropHeld(guard);
                continue;
            }
            loop->plain.trim();
            // Callers of waitForIdle are told once per idle period (one who
            // comes later finds the thread idle itself), after the unlock: a
            // caller woken under the lock would at once sleep again on it.
            const bool announce = !idleAnnounced && loop->idleWaiters.load(std::memory_order_relaxed) != 0;
            idleAnnounced = true;
            if (announce) {
                guard.unlock();
                loop->idle.notify_all();
                relockBriefly(guard);
                continue;
            }
            if (watch == Watch::Due) {
                watch = idleWatch.shouldWatch() ? Watch::Idle : Watch::Off;
                watchEnd = at + kIdleWatch;
            }
            if (watch == Watch::Idle && at < watchEnd) {
                const uint64_t seen = loop->posts.load(std::memory_order_relaxed);
                guard.unlock();
                loop->watchPosts(seen, watchEnd, false);
                relockBriefly(guard);
                continue;
            }
            if (watch == Watch::Idle) idleWatch.watchRanOut();  // at >= watchEnd here
            watch = Watch::Off;
            loop->looperWaiting.store(true, std::memory_order_seq_cst);
            if (loop->inbox.load(std::memory_order_seq_cst) == nullptr) {
                if (idleWatch.sleeping(at)) loop->wakingPostAt = {};
                loop->sleepUntil = next == nullptr ? KyvClock::kForever : next->due;
                loop->clock->waitUntil(loop->wake, guard, loop->sleepUntil);
            }
            loop->looperWaiting.store(false, std::memory_order_relaxed);
            continue;
        }
        if (idleWatch.isOpen()) {
            // The idle period ends with work: the time of the post that woke
            // the looper counts only when it slept.
            idleWatch.end(idleWatch.isAsleep() ? loop->wakingPostAt : std::chrono::steady_clock::time_point{});
        }
        if (held && std::chrono::steady_clock::now() - lastBatchEnd < kStreamGap &&
            loop->plain.size() < kGatherPosts && (loop->ordered.empty() || loop->ordered.front().due > now) &&
            loop->idleWaiters.load(std::memory_order_relaxed) == 0) {
            const uint64_t target = loop->postCount() + kGatherPosts - loop->plain.size();
            guard.unlock();
            loop->gatherPosts(target);
            relockBriefly(guard);
            lastBatchEnd = {};
            continue;
        }
        watch = Watch::Due;
        idleAnnounced = false;
        do {
            batch.emplace_back();
            loop->popFront(&batch.back());
            next = loop->front();
        } while (batch.size() < kMaxBatch && next != nullptr && next->due <= now);
        const Entry& last = batch.back();
        loop->batchLast = EntryKey{last.due, last.priority, last.order};
        // A plain post can run before a message of negative priority due at
        // the same time; such a batch is ended by any post through the list.
        const bool plainPreempts = last.priority < 0;
        const uint64_t preemptSeen = loop->preempt.load(std::memory_order_relaxed);
        loop->handling = true;
        loop->holding = true;
        guard.unlock();

        if (!held) {
            held = self.promote();
            if (held) KyvMessage::openTargetRelease(held.get());
        }
        size_t done = 0;
        if (held) {
            for (; done < batch.size(); ++done) {
                if (!loop->runningFlag.load(std::memory_order_acquire)) break;
                if (loop->preempt.load(std::memory_order_relaxed) != preemptSeen) break;
                if (plainPreempts && loop->inbox.load(std::memory_order_relaxed) != nullptr) break;
                prefetchMessage(batch, done + kPrefetchAhead);
                sp<KyvMessage> msg = std::move(batch[done].msg);
                held->onMessageReceived(msg);
            }
            // Keeps the count of open references small on a thread that
            // never goes idle.
            releasesOpen += done;
            if (releasesOpen >= kMaxOpenReleases) {
                KyvMessage::closeTargetRelease();
                KyvMessage::openTargetRelease(held.get());
                releasesOpen = 0;
            }
        } else {
            // The thread's last reference is gone: it takes no further
            // message, and its destructor is stopping this loop.
            batch.clear();
        }

        lastBatchEnd = std::chrono::steady_clock::now();
        relockBriefly(guard);
        if (loop->generation == generation) {
            loop->handling = false;
            if (!held) loop->holding = false;
            if (loop->running) {
                for (size_t i = done; i < batch.size(); ++i) loop->pushOrdered(std::move(batch[i]));
                done = batch.size();
            }
        }
        if (done < batch.size()) {
            // Stopped meanwhile: the rest is dropped outside the lock.
            guard.unlock();
            batch.clear();
            guard.lock();
        }
        batch.clear();
    }
    if (held) {
        guard.unlock();
        KyvMessage::closeTargetRelease();
        held.clear();
        guard.lock();
    }
    if (loop->generation == generation) loop->holding = false;
    loop->idle.notify_all();
    guard.unlock();
    std::lock_guard<std::mutex> raise(loop->priorityLock);
    // A looper started again meanwhile has written its own id.
    if (loop->looperTid == gettid()) loop->looperTid = 0;
}

}  // namespace kyv
