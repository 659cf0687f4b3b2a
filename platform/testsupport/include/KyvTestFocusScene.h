// KyvTestFocusScene: the sharpness measure the focus-stack tests compare planes by.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kyv::focus_test {

// Mean squared Laplacian of columns [x0, x1) and rows [y0, y1) (inside by one).
inline double sharpnessOf(const uint8_t* plane, int stride, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    int count = 0;
    for (int y = std::max(y0, 1); y < y1 - 1; ++y) {
        for (int x = std::max(x0, 1); x < x1 - 1; ++x) {
            const uint8_t* p = plane + static_cast<size_t>(y) * stride + x;
            const int l = 4 * p[0] - p[-1] - p[1] - p[-stride] - p[stride];
            sum += static_cast<double>(l) * l;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

}  // namespace kyv::focus_test
