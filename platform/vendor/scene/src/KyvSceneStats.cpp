// KyvSceneStats: one pass over a sampling grid of the frame, then the shares and the disc measure.
#include "KyvSceneStats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kyv {
namespace {

// The grid has at most about this many columns and rows.
constexpr int32_t kGridColumns = 160;
constexpr int32_t kGridRows = 120;
// Blocks of grid samples over which the light ground of a page is judged.
constexpr int32_t kBlock = 12;

constexpr int32_t kDarkLuma = 40;
constexpr int32_t kBrightLuma = 180;
// Chroma distances from neutral (squared sums of the two offsets).
constexpr int32_t kColourless2 = 10 * 10;
constexpr int32_t kSaturated2 = 16 * 16;
// The light ground of a block: its brightest colourless sample must reach this.
constexpr int32_t kGroundLuma = 110;

struct Sample {
    uint8_t y;
    int8_t du;
    int8_t dv;
};

// Whether grid position (gx, gy) of a gw x gh grid lies in the third of the
// picture next to the scene's top edge.
bool inTopThird(int32_t topEdge, int32_t gx, int32_t gy, int32_t gw, int32_t gh) {
    switch (topEdge) {
        case 1: return gx >= gw - gw / 3;
        case 2: return gy >= gh - gh / 3;
        case 3: return gx < gw / 3;
        default: return gy < gh / 3;
    }
}

}  // namespace

bool KyvSceneStats::compute(const KyvSceneImage_t& image, KyvSceneStats_t& stats) {
    if (image.luma == nullptr || image.u == nullptr || image.v == nullptr || image.width < 8 ||
        image.height < 8 || image.lumaStride < image.width || image.chromaStep < 1 || image.chromaStep > 2 ||
        image.chromaStride < (image.width / 2) * image.chromaStep) {
        return false;
    }
    // Even steps keep every sample on a chroma site.
    const int32_t stepX = std::max<int32_t>(2, (image.width / kGridColumns) & ~1);
    const int32_t stepY = std::max<int32_t>(2, (image.height / kGridRows) & ~1);
    const int32_t gw = image.width / stepX;
    const int32_t gh = image.height / stepY;
    std::vector<Sample> grid(static_cast<size_t>(gw) * static_cast<size_t>(gh));
    for (int32_t gy = 0; gy < gh; ++gy) {
        const int32_t y = gy * stepY;
        const uint8_t* lumaRow = image.luma + static_cast<size_t>(y) * static_cast<size_t>(image.lumaStride);
        const size_t chromaRow = static_cast<size_t>(y / 2) * static_cast<size_t>(image.chromaStride);
        for (int32_t gx = 0; gx < gw; ++gx) {
            const int32_t x = gx * stepX;
            const size_t c = chromaRow + static_cast<size_t>(x / 2) * static_cast<size_t>(image.chromaStep);
            grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx)] = {
                    lumaRow[x], static_cast<int8_t>(std::clamp(image.u[c] - 128, -127, 127)),
                    static_cast<int8_t>(std::clamp(image.v[c] - 128, -127, 127))};
        }
    }

    int64_t lumaSum = 0;
    int32_t warm = 0, sky = 0, topCount = 0, green = 0, grey = 0, strokes = 0, dark = 0, bright = 0;
    int32_t minX = gw, minY = gh, maxX = -1, maxY = -1;
    for (int32_t by = 0; by < gh; by += kBlock) {
        for (int32_t bx = 0; bx < gw; bx += kBlock) {
            const int32_t ex = std::min(gw, bx + kBlock);
            const int32_t ey = std::min(gh, by + kBlock);
            // The block's ground: its brightest colourless sample.
            int32_t ground = 0;
            for (int32_t gy = by; gy < ey; ++gy) {
                for (int32_t gx = bx; gx < ex; ++gx) {
                    const Sample& s = grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx)];
                    if (s.du * s.du + s.dv * s.dv < kColourless2) ground = std::max<int32_t>(ground, s.y);
                }
            }
            const bool lightGround = ground >= kGroundLuma;
            for (int32_t gy = by; gy < ey; ++gy) {
                for (int32_t gx = bx; gx < ex; ++gx) {
                    const Sample& s = grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx)];
                    const int32_t y = s.y;
                    const int32_t du = s.du;
                    const int32_t dv = s.dv;
                    const int32_t sat2 = du * du + dv * dv;
                    lumaSum += y;
                    if (y < kDarkLuma) ++dark;
                    if (y > kBrightLuma) {
                        ++bright;
                        minX = std::min(minX, gx);
                        maxX = std::max(maxX, gx);
                        minY = std::min(minY, gy);
                        maxY = std::max(maxY, gy);
                    }
                    // Red to yellow: red-difference above, blue-difference not far above neutral.
                    if (y >= 50 && sat2 >= kSaturated2 && dv > 6 && du < dv) ++warm;
                    if (du < -4 && dv < -4 && sat2 >= kSaturated2 && y >= 30) ++green;
                    const bool top = inTopThird(image.topEdge, gx, gy, gw, gh);
                    if (top) {
                        ++topCount;
                        if (y >= 25 && du >= 10 && du - dv >= 16) ++sky;
                    }
                    if (lightGround && sat2 < kColourless2) {
                        if (y * 4 >= ground * 3) ++grey;
                        else if (y * 5 < ground * 3) ++strokes;
                    }
                }
            }
        }
    }
    const float total = static_cast<float>(gw) * static_cast<float>(gh);
    stats.luma = static_cast<float>(lumaSum) / (255.0f * total);
    stats.warm = static_cast<float>(warm) / total;
    stats.skyTop = topCount > 0 ? static_cast<float>(sky) / static_cast<float>(topCount) : 0.0f;
    stats.green = static_cast<float>(green) / total;
    stats.grey = static_cast<float>(grey) / total;
    stats.strokes = static_cast<float>(strokes) / total;
    stats.dark = static_cast<float>(dark) / total;
    stats.bright = static_cast<float>(bright) / total;
    stats.disc = 0.0f;
    if (bright >= 4) {
        // One solid disc fills pi/4 of its bounding square; anything else
        // (scattered lights, a bright band, several discs) fills less of its
        // box or has a long box.
        const float boxW = static_cast<float>(maxX - minX + 1);
        const float boxH = static_cast<float>(maxY - minY + 1);
        const float fill = static_cast<float>(bright) / (boxW * boxH);
        const float aspect = std::min(boxW, boxH) / std::max(boxW, boxH);
        const float roundness = 1.0f - std::min(1.0f, std::abs(fill - 0.785f) / 0.785f);
        stats.disc = std::clamp(roundness * aspect, 0.0f, 1.0f);
    }
    return true;
}

}  // namespace kyv
