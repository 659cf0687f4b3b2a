// KyvTestBurst: a synthetic chart of flat patches and edges, rendered as noisy shifted NV12 exposures for the multi-frame merge tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kyv::burst_test {

// The chart: a grid of flat grey patches (levels kPatchLevels, one per
// cell of a 3 x 2 grid) with a checkered border band between cells, on a
// width x height frame. Defined for any coordinate so that shifted views
// can be cut from it.
constexpr int kPatchColumns = 3;
constexpr int kPatchRows = 2;
constexpr double kPatchLevels[kPatchColumns * kPatchRows] = {40, 70, 100, 130, 160, 190};
constexpr int kBorder = 16;  // checkered band around each patch

inline double chartRadiance(int x, int y, int width, int height) {
    const int cw = width / kPatchColumns;
    const int ch = height / kPatchRows;
    const int col = std::clamp(x < 0 ? 0 : x / cw, 0, kPatchColumns - 1);
    const int row = std::clamp(y < 0 ? 0 : y / ch, 0, kPatchRows - 1);
    const int lx = x - col * cw;
    const int ly = y - row * ch;
    if (lx < kBorder || ly < kBorder || lx >= cw - kBorder || ly >= ch - kBorder) {
        // Checks of 5 x 7 pixels, light and dark.
        return ((((x + 1000) / 5) + ((y + 1000) / 7)) % 2 == 0) ? 200.0 : 25.0;
    }
    return kPatchLevels[row * kPatchColumns + col];
}

// The inner area of patch i where a shift of up to margin pixels still
// shows only the patch: [x0, x1) x [y0, y1).
struct Patch {
    int x0, y0, x1, y1;
    double level;
};
inline std::vector<Patch> chartPatches(int width, int height, int margin) {
    std::vector<Patch> patches;
    const int cw = width / kPatchColumns;
    const int ch = height / kPatchRows;
    for (int r = 0; r < kPatchRows; ++r) {
        for (int c = 0; c < kPatchColumns; ++c) {
            patches.push_back({c * cw + kBorder + margin, r * ch + kBorder + margin, (c + 1) * cw - kBorder - margin,
                               (r + 1) * ch - kBorder - margin, kPatchLevels[r * kPatchColumns + c]});
        }
    }
    return patches;
}

// One exposure: luma = clip(round(chart(x + dx, y + dy) * gain + noise)),
// the noise Gaussian with deviation sigma from seed; chroma grey with the
// same noise (width and height even).
struct BurstFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
};

inline BurstFrame renderChart(int width, int height, int dx, int dy, double gain, double sigma, uint32_t seed) {
    BurstFrame f;
    f.width = width;
    f.height = height;
    f.luma.resize(static_cast<size_t>(width) * height);
    f.chroma.resize(static_cast<size_t>(width) * height / 2);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = chartRadiance(x + dx, y + dy, width, height) * gain + (sigma > 0 ? noise(rng) : 0.0);
            f.luma[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    for (auto& c : f.chroma) {
        c = static_cast<uint8_t>(std::clamp(std::lround(128.0 + (sigma > 0 ? noise(rng) : 0.0)), 0L, 255L));
    }
    return f;
}

// Mean and standard deviation of a rectangle of a plane.
struct PlaneStats {
    double mean = 0.0;
    double sigma = 0.0;
};
inline PlaneStats statsOf(const uint8_t* plane, int stride, int x0, int y0, int x1, int y1) {
    double s = 0.0;
    double q = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double v = plane[static_cast<size_t>(y) * stride + x];
            s += v;
            q += v * v;
            ++n;
        }
    }
    PlaneStats st;
    if (n == 0) return st;
    st.mean = s / n;
    st.sigma = std::sqrt(std::max(0.0, q / n - st.mean * st.mean));
    return st;
}

}  // namespace kyv::burst_test
