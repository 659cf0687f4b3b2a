// Kyv_point2D: an integer point of a frame (pixels).
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

struct Kyv_point2D {
    int32_t x = 0;
    int32_t y = 0;

    // "(x,y)"
    std::string toString() const { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
};

}  // namespace kyv
