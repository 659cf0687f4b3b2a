// Signed sums, differences and conversions held at the type's limits instead of overflowing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kyv {

// Any thread. a + b, or the limit the exact sum lies beyond: for values that
// come from outside (an app's timestamps, a job's sizes) where a wrapped
// result would be undefined and a plainly wrong answer.
inline int64_t kyvAddSaturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Any thread. a - b, or the limit the exact difference lies beyond.
inline int64_t kyvSubSaturated(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Any thread. x truncated toward zero, or the limit x lies beyond (0 for a
// NaN): a double formed from outside values may leave the int64 range, where
// a plain conversion is undefined.
inline int64_t kyvInt64FromDouble(double x) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(x)) return 0;
    if (x >= kTwoTo63) return std::numeric_limits<int64_t>::max();
    if (x < -kTwoTo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// Any thread. x truncated toward zero, or the int32 limit x lies beyond (0
// for a NaN): the 32-bit settings of a request (sensitivity, boost) formed
// in double precision.
inline int32_t kyvInt32FromDouble(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

}  // namespace kyv
