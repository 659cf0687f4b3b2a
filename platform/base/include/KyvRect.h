// Kyv_Rect_t: an integer rectangle, kept with both its size and its far edges.
#pragma once

#include <cstdint>

namespace kyv {

struct Kyv_Rect_t {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

}  // namespace kyv
