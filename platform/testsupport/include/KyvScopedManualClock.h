// ScopedManualClock: a manual process clock for one scope (tests).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvClock.h"

namespace kyv {
namespace test {

// Installs a KyvManualClock as the process clock and puts the previous clock
// back on leaving the scope, also when an ASSERT leaves it early. Create it
// before the threads that wait on the clock and let it go after they stopped
// (declare it before the objects that own them).
class ScopedManualClock {
public:
    explicit ScopedManualClock(nsecs_t start = ms2ns(1000));
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

    KyvManualClock& clock() { return *mClock; }
    const std::shared_ptr<KyvManualClock>& shared() const { return mClock; }
    KyvManualClock* operator->() { return mClock.get(); }

    // Any thread, never under a waiter's lock.
    void advance(nsecs_t step) { mClock->advance(step); }
    void advanceMs(int64_t ms) { mClock->advanceMs(ms); }
    nsecs_t now() const { return mClock->now(SYSTEM_TIME_MONOTONIC); }

private:
    std::shared_ptr<KyvManualClock> mClock;
    std::shared_ptr<KyvClock> mPrevious;
};

}  // namespace test
}  // namespace kyv
