// ScopedManualClock: a manual process clock for one scope (tests).
#include "KyvScopedManualClock.h"

namespace kyv {
namespace test {

ScopedManualClock::ScopedManualClock(nsecs_t start)
    : mClock(std::make_shared<KyvManualClock>(start)), mPrevious(currentClockShared()) {
    setClockForTesting(mClock);
}

ScopedManualClock::~ScopedManualClock() { setClockForTesting(mPrevious); }

}  // namespace test
}  // namespace kyv
