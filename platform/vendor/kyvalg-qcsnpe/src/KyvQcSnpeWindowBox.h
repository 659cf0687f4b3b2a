// KyvQcSnpeWindowBox: a detector's floating-point box as the whole window pixels that cover it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KyvRect.h"
#include "KyvSaturatedMath.h"

namespace kyv {

// Any thread. The whole pixels of a width x height window (both at least 1)
// covering the box at (x, y) of size w x h, right and bottom exclusive,
// clipped to the window and at least one pixel each way. A network's box is
// whatever its weights make of the picture: a finite value far outside the
// window (or beyond any integer) is held at the window's edge, never
// converted as it is. False, out untouched, when the box is not finite: no
// face.
inline bool kyvQcSnpeWindowBox(float x, float y, float w, float h, int32_t width, int32_t height, Kyv_Rect_t& out) {
    if (!std::isfinite(x + y + w + h)) return false;
    const auto floorOf = [](float v) { return kyvIntFromDouble<int32_t>(std::floor(v)); };
    const auto ceilOf = [](float v) { return kyvIntFromDouble<int32_t>(std::ceil(v)); };
    out.left = std::clamp(floorOf(x), 0, width - 1);
    out.top = std::clamp(floorOf(y), 0, height - 1);
    out.right = std::clamp(ceilOf(x + w), out.left + 1, width);
    out.bottom = std::clamp(ceilOf(y + h), out.top + 1, height);
    out.width = out.right - out.left;
    out.height = out.bottom - out.top;
    return true;
}

}  // namespace kyv
