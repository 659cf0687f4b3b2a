// KyvTestFocusScene: a scene of four planes at their own distances, cut from a photograph and rendered at a focus distance (focus-stack tests).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kyv::focus_test {

// The photograph's luma is cut into four vertical bands, the planes, at
// these distances in diopters (nearest first); a render at focus distance f
// blurs each plane by a Gaussian of deviation kBlurPerDiopter x |d - f|
// pixels (three box passes), so that the plane at f is sharp.
constexpr int kPlaneCount = 4;
constexpr float kPlaneDiopters[kPlaneCount] = {10.0f, 5.0f, 2.0f, 0.5f};
constexpr double kBlurPerDiopter = 0.8;

// The plane of column x of a frame width wide.
inline int planeOf(int x, int width) { return std::clamp(x * kPlaneCount / width, 0, kPlaneCount - 1); }

// A box blur of radius r along rows (horizontal) or columns, edges repeated.
inline void boxPass(std::vector<uint8_t>& plane, int width, int height, int r, bool horizontal) {
    if (r <= 0) return;
    std::vector<uint8_t> out(plane.size());
    const int n = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uint8_t& {
            i = std::clamp(i, 0, n - 1);
            return horizontal ? plane[static_cast<size_t>(line) * width + i] : plane[static_cast<size_t>(i) * width + line];
        };
        auto put = [&](int i) -> uint8_t& {
            return horizontal ? out[static_cast<size_t>(line) * width + i] : out[static_cast<size_t>(i) * width + line];
        };
        int sum = 0;
        for (int k = -r; k <= r; ++k) sum += at(k);
        for (int i = 0; i < n; ++i) {
            put(i) = static_cast<uint8_t>((sum + r) / (2 * r + 1));
            sum += at(i + r + 1) - at(i - r);
        }
    }
    plane.swap(out);
}

// A Gaussian of deviation sigma by three box passes each way.
inline void gaussian(std::vector<uint8_t>& plane, int width, int height, double sigma) {
    if (sigma < 0.3) return;
    // Three boxes of radius r give a deviation of sqrt(3 * ((2r + 1)^2 - 1) / 12).
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(plane, width, height, r, true);
        boxPass(plane, width, height, r, false);
    }
}

// The scene's luma rendered at focus distance f (diopters): each plane the
// photo blurred by its distance from focus. sharp: the photo's luma (width x height).
inline std::vector<uint8_t> renderAt(const std::vector<uint8_t>& sharp, int width, int height, float f) {
    std::vector<uint8_t> out(sharp.size());
    for (int p = 0; p < kPlaneCount; ++p) {
        std::vector<uint8_t> blurred = sharp;
        gaussian(blurred, width, height, kBlurPerDiopter * std::fabs(kPlaneDiopters[p] - f));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (planeOf(x, width) == p) out[static_cast<size_t>(y) * width + x] = blurred[static_cast<size_t>(y) * width + x];
            }
        }
    }
    return out;
}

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
