// Kyv_Rect_t: an integer rectangle, kept with both its size and its far edges.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

struct Kyv_Rect_t {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // "{{left,top},{left+width,top+height}}": the far corner from the size,
    // whatever right and bottom hold.
    std::string toString() const {
        return "{{" + std::to_string(left) + "," + std::to_string(top) + "},{" +
               std::to_string(static_cast<int64_t>(left) + width) + "," +
               std::to_string(static_cast<int64_t>(top) + height) + "}}";
    }

    // "lt,wh: {{left,top},{width,height}}"
    std::string toString2() const {
        return "lt,wh: {{" + std::to_string(left) + "," + std::to_string(top) + "},{" + std::to_string(width) + "," +
               std::to_string(height) + "}}";
    }
};

}  // namespace kyv
