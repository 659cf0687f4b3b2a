// KyvSubjectMotionTestUtils: synthetic luma sequences (textured background, moving square, noise) for the subject-motion tests and measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace kyv::subject_motion_test {

// A smooth texture without short repeats: value at (x, y) of pattern seed.
inline uint8_t texture(int x, int y, int seed) {
    const double tau = 6.283185307179586;
    const double v = 128.0 + 45.0 * std::sin(tau * x / (23.0 + seed) + 0.8 * std::sin(tau * y / 37.0)) +
                     35.0 * std::sin(tau * y / (19.0 + seed) + 0.6 * std::sin(tau * x / 41.0)) +
                     15.0 * std::sin(tau * (x + 2 * y) / 13.0);
    return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// A width x height plane (rows stride apart) of the background texture moved
// by (panX, panY), with a size x size square of another texture whose top
// left corner is at (squareX, squareY) (no square when size is 0).
inline std::vector<uint8_t> scene(int width, int height, int stride, int panX, int panY, int squareX = 0,
                                  int squareY = 0, int size = 0) {
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inSquare = x >= squareX && x < squareX + size && y >= squareY && y < squareY + size;
            plane[static_cast<size_t>(y) * stride + x] =
                    inSquare ? texture(x - squareX + 500, y - squareY + 300, 7) : texture(x + panX, y + panY, 0);
        }
    }
    return plane;
}

// Adds deterministic noise of -amplitude..+amplitude to every pixel.
inline void addNoise(std::vector<uint8_t>& plane, int amplitude, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 1;
    for (uint8_t& p : plane) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const int v = p + static_cast<int>(s % (2 * amplitude + 1)) - amplitude;
        p = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

}  // namespace kyv::subject_motion_test
