// KyvClock: the one injectable clock behind systemTime() and every timed wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvTime.h"

namespace kyv {

class KyvClock {
public:
    static constexpr nsecs_t kForever = INT64_MAX;

    virtual ~KyvClock() = default;

    // Any thread. Nanoseconds of the given SYSTEM_TIME_* clock.
    virtual nsecs_t now(int clockId) const = 0;

    // Called with lock held on cv's mutex. Blocks until cv is notified or the
    // monotonic deadline has passed; may return early, so callers re-check
    // their condition in a loop.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           nsecs_t deadline) = 0;

    // Any thread, never under a waiter's lock. A listener is called each time
    // the clock jumps forward on its own (manual clocks), so that waiters
    // re-check their deadlines. Returns an id for removeTimeListener.
    virtual int addTimeListener(std::function<void()> listener) = 0;
    virtual void removeTimeListener(int id) = 0;
};

// The system clocks.
class KyvRealClock final : public KyvClock {
public:
    nsecs_t now(int clockId) const override;
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   nsecs_t deadline) override;
    int addTimeListener(std::function<void()>) override { return 0; }
    void removeTimeListener(int) override {}
};

// A clock that moves only when told to (tests). Every SYSTEM_TIME_* clock
// reads the same value, except the wall clock, which is a fixed offset ahead.
class KyvManualClock final : public KyvClock {
public:
    explicit KyvManualClock(nsecs_t start = ms2ns(1000));

    nsecs_t now(int clockId) const override;
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   nsecs_t deadline) override;
    int addTimeListener(std::function<void()> listener) override;
    void removeTimeListener(int id) override;

    // Any thread, never under a waiter's lock. Moves time forward and wakes
    // every waiter. A negative step is ignored.
    void advance(nsecs_t step);
    void advanceMs(int64_t ms) { advance(ms2ns(ms)); }

private:
    using ListenerList = std::vector<std::function<void()>>;
    // The list of mListeners in id order, made again by every add and
    // remove: advance calls the list current when it starts without copying
    // it (a listener removed meanwhile may still get that one call).
    void publishListeners_locked();

    std::atomic<nsecs_t> mNow;
    std::mutex mListenerLock;  // leaf lock over the members below; listeners are called without it
    std::map<int, std::function<void()>> mListeners;
    std::shared_ptr<const ListenerList> mPublished;
    int mNextId = 1;
};

// Any thread. The process clock (the real one unless a test replaced it).
KyvClock& currentClock();
std::shared_ptr<KyvClock> currentClockShared();

// Replaces the process clock; null restores the real clock. Call it while no
// thread waits on the clock (before starting threads). The previous clock is
// kept alive until the process ends, so late readers stay safe.
void setClockForTesting(std::shared_ptr<KyvClock> clock);

}  // namespace kyv
