// Process clock: real system clocks, a manual clock for tests, and the
// systemTime() family on top of them.
#include "KyvClock.h"

#include <time.h>

#include <chrono>
#include <vector>

namespace kyv {

namespace {

// Gives the process one current clock, real at first and replaceable for tests, and routes the
// systemTime family through it. Readers load an atomic raw pointer without locking;
// setClockForTesting changes it under the slot's mutex and keeps each installed clock alive, so a
// pointer read earlier stays valid. Waiters call waitUntil with their own mutex held: the real
// clock sleeps for the remaining time, the manual one until it is notified.
clockid_t toPosixClock(int clockId) {
    switch (clockId) {
        case SYSTEM_TIME_REALTIME: return CLOCK_REALTIME;
        case SYSTEM_TIME_PROCESS: return CLOCK_PROCESS_CPUTIME_ID;
        case SYSTEM_TIME_THREAD: return CLOCK_THREAD_CPUTIME_ID;
        case SYSTEM_TIME_BOOTTIME: return CLOCK_BOOTTIME;
        case SYSTEM_TIME_MONOTONIC:
        default: return CLOCK_MONOTONIC;
    }
}

// Added to realtime readings only: a manual clock at 5 reads 5 as monotonic time and
// 1700000000000000005 as realtime.
constexpr nsecs_t kManualWallOffset = 1700000000LL * 1000000000LL;

// keepAlive only grows and its first element is the real clock, which setClockForTesting relies
// on. current and fast name the same clock and change together under lock.
struct ClockSlot {
    std::mutex lock;
    std::vector<std::shared_ptr<KyvClock>> keepAlive;
    std::shared_ptr<KyvClock> current;
    std::atomic<KyvClock*> fast{nullptr};

    ClockSlot() {
        current = std::make_shared<KyvRealClock>();
        keepAlive.push_back(current);
        fast.store(current.get());
    }
};

ClockSlot& slot() {
    static ClockSlot* s = new ClockSlot();  // never destroyed: threads may outlive statics
    return *s;
}

}  // namespace

nsecs_t KyvRealClock::now(int clockId) const {
    timespec ts{};
    clock_gettime(toPosixClock(clockId), &ts);
    return static_cast<nsecs_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void KyvRealClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             nsecs_t deadline) {
    if (deadline == kForever) {
        cv.wait(lock);
        return;
    }
    // The deadline is absolute on the monotonic scale. The wait may also end early, so callers
    // have to check their condition again.
    const nsecs_t remaining = deadline - now(SYSTEM_TIME_MONOTONIC);
    if (remaining <= 0) return;
    cv.wait_for(lock, std::chrono::nanoseconds(remaining));
}

KyvManualClock::KyvManualClock(nsecs_t start) : mNow(start) {}

nsecs_t KyvManualClock::now(int clockId) const {
    const nsecs_t t = mNow.load(std::memory_order_acquire);
    return clockId == SYSTEM_TIME_REALTIME ? t + kManualWallOffset : t;
}

void KyvManualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               nsecs_t deadline) {
    if (deadline != kForever && now(SYSTEM_TIME_MONOTONIC) >= deadline) return;
    // Time moves only through advance(), whose listeners notify cv under its
    // mutex, so no wake-up is lost between the check above and this wait.
    cv.wait(lock);
}

int KyvManualClock::addTimeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(mListenerLock);
    const int id = mNextId++;
    mListeners.emplace(id, std::move(listener));
    publishListeners_locked();
    return id;
}

void KyvManualClock::removeTimeListener(int id) {
    std::lock_guard<std::mutex> guard(mListenerLock);
    if (mListeners.erase(id) != 0) publishListeners_locked();
}

void KyvManualClock::publishListeners_locked() {
    // A new list is built instead of editing the published one, so advance can walk its snapshot
    // without holding the lock.
    auto list = std::make_shared<ListenerList>();
    list->reserve(mListeners.size());
    for (const auto& entry : mListeners) list->push_back(entry.second);
    mPublished = std::move(list);
}

void KyvManualClock::advance(nsecs_t step) {
    if (step < 0) return;
    // Time moves before the listeners run, so the waiters they wake see the new value.
    mNow.fetch_add(step, std::memory_order_acq_rel);
    std::shared_ptr<const ListenerList> listeners;
    {
        std::lock_guard<std::mutex> guard(mListenerLock);
        listeners = mPublished;
    }
    if (listeners == nullptr) return;
    // Called outside the lock, so a listener may itself add or remove listeners. One removed
    // meanwhile can still be called from this snapshot.
    for (const auto& listener : *listeners) listener();
}

KyvClock& currentClock() { return *slot().fast.load(std::memory_order_acquire); }

std::shared_ptr<KyvClock> currentClockShared() {
    std::lock_guard<std::mutex> guard(slot().lock);
    return slot().current;
}

void setClockForTesting(std::shared_ptr<KyvClock> clock) {
    auto& s = slot();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!clock) clock = s.keepAlive.front();  // the real clock
    s.keepAlive.push_back(clock);
    s.current = clock;
    s.fast.store(clock.get(), std::memory_order_release);
}

nsecs_t systemTime(int clock) { return currentClock().now(clock); }

int64_t uptimeMillis() { return ns2ms(currentClock().now(SYSTEM_TIME_MONOTONIC)); }

int64_t elapsedRealtimeNano() { return currentClock().now(SYSTEM_TIME_BOOTTIME); }

}  // namespace kyv
