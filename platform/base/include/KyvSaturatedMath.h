// Signed sums, differences and conversions held at the type's limits instead of overflowing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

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

// Any thread. v, or the int32 limit it lies beyond: a sum or difference of
// 32-bit camera numbers (face corners, crop regions) taken in 64 bits and
// kept in a 32-bit field.
inline int32_t kyvInt32Saturated(int64_t v) {
    return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Any thread. near + (far - near) / 2, the division truncated toward zero,
// without overflow: the centre of a face's side as a camera gives it. It lies
// between the two, so it is an int32 again.
inline int32_t kyvInt32Centre(int32_t near, int32_t far) {
    return static_cast<int32_t>(near + (static_cast<int64_t>(far) - near) / 2);
}

// Any thread. x truncated toward zero, or the limit of T that x lies beyond
// (0 for a NaN), for any integer type T up to 64 bits: a number from a
// document or an app event, or a product of such numbers, that becomes a
// count, a size, an index or a setting, where a plain conversion of a value
// outside T's range is undefined. Float arguments widen exactly, so an
// infinity from float arithmetic saturates too. Round first (std::round) to
// take the nearest integer instead.
template <typename T>
inline T kyvIntFromDouble(double x) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8,
                  "an integer type up to 64 bits");
    // T's limits as doubles: the lowest is 0 or -2^(n-1), the highest plus one
    // is 2^n or 2^(n-1); all are exact.
    constexpr double kLowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kBeyondHighest = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (std::isnan(x)) return 0;
    const double whole = std::trunc(x);
    if (whole >= kBeyondHighest) return std::numeric_limits<T>::max();
    if (whole < kLowest) return std::numeric_limits<T>::min();
    return static_cast<T>(whole);
}

// Any thread. x truncated toward zero, or the limit x lies beyond (0 for a
// NaN): a double formed from outside values may leave the int64 range, where
// a plain conversion is undefined.
inline int64_t kyvInt64FromDouble(double x) {
    return kyvIntFromDouble<int64_t>(x);
}

// Any thread. x truncated toward zero, or the int32 limit x lies beyond (0
// for a NaN): the 32-bit settings of a request (sensitivity, boost) formed
// in double precision.
inline int32_t kyvInt32FromDouble(double x) {
    return kyvIntFromDouble<int32_t>(x);
}

}  // namespace kyv
