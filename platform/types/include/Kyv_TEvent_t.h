// Kyv_TEvent_t: one touch event of the user on the viewfinder (down, up, cancel) with its touched region.
#pragma once

#include <cstdint>
#include <limits>

namespace kyv {

// The longest fixed window a request filter or capture state machine adds to
// a touch time: the super-night retry's 8 s after the touch-up. (Windows whose
// length the configuration gives are held at the int64 limits where they are
// formed.)
constexpr int64_t kKyvTouchWindowMaxNs = 8'000'000'000;

// Any thread. Whether an app's touch time (ns) is one a monotonic clock can
// hold with room for every fixed window after it: 0 up to the int64 maximum
// less kKyvTouchWindowMaxNs. An app event with another time is refused where
// it is read, so no window formed from a touch time overflows.
constexpr bool kyvIsTouchTime(int64_t ns) {
    return ns >= 0 && ns <= std::numeric_limits<int64_t>::max() - kKyvTouchWindowMaxNs;
}

// The kind of a touch event (the touch field of Kyv_TEvent_t).
enum Kyv_touchKind_e : int32_t {
    KYV_TOUCH_NONE = 0,
    KYV_TOUCH_DOWN = 1,
    KYV_TOUCH_UP = 2,
    KYV_TOUCH_KIND_3 = 3,
    KYV_TOUCH_KIND_4 = 4,
    KYV_TOUCH_CANCEL = 5,
};

// A plain value record, copied wherever it goes (touch queue, touch-region
// queue, snapshot event, messages).
struct Kyv_TEvent_t {
    int32_t touch = KYV_TOUCH_NONE;  // Kyv_touchKind_e
    int64_t timestamp = 0;           // ns
    int64_t duration = 0;            // ns
    bool region = false;             // x, y, xSize and ySize are valid
    int32_t x = 0;
    int32_t y = 0;
    int32_t xSize = 0;
    int32_t ySize = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;

    bool operator==(const Kyv_TEvent_t& other) const {
        return touch == other.touch && timestamp == other.timestamp && duration == other.duration &&
               region == other.region && x == other.x && y == other.y && xSize == other.xSize &&
               ySize == other.ySize && value1 == other.value1 && value2 == other.value2;
    }
    bool operator!=(const Kyv_TEvent_t& other) const { return !(*this == other); }
};

}  // namespace kyv
