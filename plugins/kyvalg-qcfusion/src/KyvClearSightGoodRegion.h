// KyvClearSightGoodRegion: the fusion engine's good region as the plug-in reports it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "KyvClearSightParams.h"

namespace kyv {

// The engine's region moved in by 4 pixels at the left and top and shortened
// by 4 in width and height (the right and bottom edges stay). A region
// narrower or lower than 4 ends with size 0, never negative.
inline KyvClearSightOutParams::Roi kyvClearSightInsetRegion(unsigned x, unsigned y, unsigned width, unsigned height) {
    constexpr int64_t kInset = 4;
    const auto clampToI32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    KyvClearSightOutParams::Roi r;
    r.x = clampToI32(static_cast<int64_t>(x) + kInset);
    r.y = clampToI32(static_cast<int64_t>(y) + kInset);
    r.width = clampToI32(static_cast<int64_t>(width) - kInset);
    r.height = clampToI32(static_cast<int64_t>(height) - kInset);
    return r;
}

}  // namespace kyv
