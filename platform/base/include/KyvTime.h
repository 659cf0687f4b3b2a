// System time in nanoseconds, read through the process clock (KyvClock.h).
#pragma once

#include <cstdint>
#include <limits>

namespace kyv {

using nsecs_t = int64_t;

enum {
    SYSTEM_TIME_REALTIME = 0,   // wall clock
    SYSTEM_TIME_MONOTONIC = 1,  // since boot, not counting suspend
    SYSTEM_TIME_PROCESS = 2,    // CPU time of the process
    SYSTEM_TIME_THREAD = 3,     // CPU time of the calling thread
    SYSTEM_TIME_BOOTTIME = 4,   // since boot, counting suspend
};

// Any thread. Nanoseconds of the given clock (monotonic by default).
nsecs_t systemTime(int clock = SYSTEM_TIME_MONOTONIC);
// Any thread. Milliseconds of the monotonic clock.
int64_t uptimeMillis();
// Any thread. Nanoseconds of the boot-time clock.
int64_t elapsedRealtimeNano();

// Any thread. Milliseconds and microseconds as nanoseconds, held at the
// int64 limits where the product lies beyond them: a period or a delay a
// document gives may be any int64.
constexpr nsecs_t ms2ns(int64_t ms) {
    nsecs_t ns = 0;
    if (!__builtin_mul_overflow(ms, int64_t{1000000}, &ns)) return ns;
    return ms > 0 ? std::numeric_limits<nsecs_t>::max() : std::numeric_limits<nsecs_t>::min();
}
constexpr nsecs_t us2ns(int64_t us) {
    nsecs_t ns = 0;
    if (!__builtin_mul_overflow(us, int64_t{1000}, &ns)) return ns;
    return us > 0 ? std::numeric_limits<nsecs_t>::max() : std::numeric_limits<nsecs_t>::min();
}
constexpr int64_t ns2ms(nsecs_t ns) { return ns / 1000000; }
constexpr int64_t ns2us(nsecs_t ns) { return ns / 1000; }

}  // namespace kyv
