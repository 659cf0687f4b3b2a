// BlinkAvoidance_result_t: what one blink-avoidance scan found (the least blinking frame and the reference's score).
#pragma once

#include <cstdint>

namespace kyv {

// A plain value record.
struct BlinkAvoidance_result_t {
    uint32_t bestFrameIndex = 0;   // position in the adapter's input frame-record list
    double minBlinkAverage = 0.0;  // that frame's blink average
    double refBlinkAverage = 0.0;  // the reference frame's blink average
};

}  // namespace kyv
