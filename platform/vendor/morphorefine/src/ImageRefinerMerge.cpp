// ImageRefinerMerge: block ghost test and average of one exposure; well-exposedness fusion of several.
#include "ImageRefinerMerge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kyv::refiner {
namespace {

// Largest block threshold the noise estimate may give (a mean absolute difference).
constexpr float kMaxNoiseThreshold = 24.0f;

int32_t chromaWidth(int32_t width) { return (width + 1) / 2; }
int32_t chromaHeight(int32_t height) { return (height + 1) / 2; }

// Mean absolute luma difference of one block of a and b.
float blockDifference(const Picture& a, const Picture& b, int32_t bx, int32_t by, int32_t width, int32_t height) {
    const int32_t x0 = bx * kBlock;
    const int32_t y0 = by * kBlock;
    const int32_t x1 = std::min(x0 + kBlock, width);
    const int32_t y1 = std::min(y0 + kBlock, height);
    int32_t sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* pa = a.luma + static_cast<ptrdiff_t>(y) * a.lumaPitch;
        const uint8_t* pb = b.luma + static_cast<ptrdiff_t>(y) * b.lumaPitch;
        for (int32_t x = x0; x < x1; ++x) sum += std::abs(static_cast<int32_t>(pa[x]) - static_cast<int32_t>(pb[x]));
    }
    return static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
}

// Writes the rounded mean of the chosen frames over one block (luma and its chroma pairs).
void averageBlock(const Picture* frames, const int32_t* chosen, int32_t count, const Target& out, int32_t bx,
                  int32_t by, int32_t width, int32_t height) {
    const int32_t x0 = bx * kBlock;
    const int32_t y0 = by * kBlock;
    const int32_t x1 = std::min(x0 + kBlock, width);
    const int32_t y1 = std::min(y0 + kBlock, height);
    const int32_t half = count / 2;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            int32_t sum = half;
            for (int32_t i = 0; i < count; ++i) {
                const Picture& f = frames[chosen[i]];
                sum += f.luma[static_cast<ptrdiff_t>(y) * f.lumaPitch + x];
            }
            out.luma[static_cast<ptrdiff_t>(y) * out.lumaPitch + x] = static_cast<uint8_t>(sum / count);
        }
    }
    const int32_t cx0 = x0 / 2;
    const int32_t cy0 = y0 / 2;
    const int32_t cx1 = std::min(cx0 + kBlock / 2, chromaWidth(width));
    const int32_t cy1 = std::min(cy0 + kBlock / 2, chromaHeight(height));
    for (int32_t y = cy0; y < cy1; ++y) {
        for (int32_t x = 2 * cx0; x < 2 * cx1; ++x) {
            int32_t sum = half;
            for (int32_t i = 0; i < count; ++i) {
                const Picture& f = frames[chosen[i]];
                sum += f.chroma[static_cast<ptrdiff_t>(y) * f.chromaPitch + x];
            }
            out.chroma[static_cast<ptrdiff_t>(y) * out.chromaPitch + x] = static_cast<uint8_t>(sum / count);
        }
    }
}

}  // namespace

int32_t averageWithGhostRejection(const Picture* frames, int32_t n, int32_t reference, int32_t iso,
                                  const GhostTuning& tuning, const Target& out, int32_t width, int32_t height,
                                  float* scratch) {
    const int32_t across = blocksAcross(width);
    const int32_t down = blocksDown(height);
    const size_t blocks = static_cast<size_t>(across) * static_cast<size_t>(down);
    float* median = scratch + blocks * static_cast<size_t>(n);
    float thresholds[16] = {};
    bool excluded[16] = {};
    int32_t excludedCount = 0;
    // Noise that ISO alone promises, in luma steps of mean absolute difference.
    const float isoFloor = 1.0f + static_cast<float>(std::max(iso, 0)) / 200.0f;
    const float scale = static_cast<float>(1.0 / (0.5 + std::max(tuning.strength, 0.01)));
    for (int32_t k = 0; k < n; ++k) {
        float* diff = scratch + blocks * static_cast<size_t>(k);
        if (k == reference) continue;
        for (int32_t by = 0; by < down; ++by) {
            for (int32_t bx = 0; bx < across; ++bx) {
                diff[static_cast<size_t>(by) * across + bx] =
                        blockDifference(frames[reference], frames[k], bx, by, width, height);
            }
        }
        std::copy(diff, diff + blocks, median);
        std::nth_element(median, median + blocks / 2, median + blocks);
        // Two noisy copies differ by about their noise everywhere; what moved stands well above it. A
        // frame that differs nearly everywhere says nothing about noise: the estimate is capped.
        thresholds[k] = scale * (std::min(2.5f * median[blocks / 2], kMaxNoiseThreshold) + isoFloor);
        size_t rejected = 0;
        for (size_t b = 0; b < blocks; ++b) rejected += diff[b] > thresholds[k] ? 1 : 0;
        if (static_cast<double>(rejected) > tuning.rateThreshold * static_cast<double>(blocks)) {
            excluded[k] = true;
            ++excludedCount;
        }
    }
    int32_t chosen[16];
    for (int32_t by = 0; by < down; ++by) {
        for (int32_t bx = 0; bx < across; ++bx) {
            const size_t b = static_cast<size_t>(by) * across + bx;
            int32_t count = 0;
            chosen[count++] = reference;
            for (int32_t k = 0; k < n; ++k) {
                if (k == reference || excluded[k]) continue;
                if (scratch[blocks * static_cast<size_t>(k) + b] <= thresholds[k]) chosen[count++] = k;
            }
            averageBlock(frames, chosen, count, out, bx, by, width, height);
        }
    }
    return excludedCount;
}

void fuseExposures(const Picture* frames, int32_t n, const Target& out, int32_t width, int32_t height,
                   float* scratch) {
    const int32_t across = blocksAcross(width);
    const int32_t down = blocksDown(height);
    const size_t blocks = static_cast<size_t>(across) * static_cast<size_t>(down);
    float* raw = scratch + blocks * static_cast<size_t>(n);
    // Well-exposedness of each frame per block, then smoothed over the 3x3 blocks around.
    constexpr float kSigma = 0.2f * 255.0f;
    for (int32_t k = 0; k < n; ++k) {
        const Picture& f = frames[k];
        for (int32_t by = 0; by < down; ++by) {
            for (int32_t bx = 0; bx < across; ++bx) {
                const int32_t x0 = bx * kBlock;
                const int32_t y0 = by * kBlock;
                const int32_t x1 = std::min(x0 + kBlock, width);
                const int32_t y1 = std::min(y0 + kBlock, height);
                float sum = 0.0f;
                for (int32_t y = y0; y < y1; ++y) {
                    for (int32_t x = x0; x < x1; ++x) {
                        const float d = static_cast<float>(f.luma[static_cast<ptrdiff_t>(y) * f.lumaPitch + x]) - 127.5f;
                        sum += std::exp(-d * d / (2.0f * kSigma * kSigma));
                    }
                }
                raw[static_cast<size_t>(by) * across + bx] = sum / static_cast<float>((x1 - x0) * (y1 - y0));
            }
        }
        float* weight = scratch + blocks * static_cast<size_t>(k);
        for (int32_t by = 0; by < down; ++by) {
            for (int32_t bx = 0; bx < across; ++bx) {
                float sum = 0.0f;
                int32_t count = 0;
                for (int32_t j = std::max(by - 1, 0); j <= std::min(by + 1, down - 1); ++j) {
                    for (int32_t i = std::max(bx - 1, 0); i <= std::min(bx + 1, across - 1); ++i) {
                        sum += raw[static_cast<size_t>(j) * across + i];
                        ++count;
                    }
                }
                weight[static_cast<size_t>(by) * across + bx] = sum / static_cast<float>(count) + 1e-6f;
            }
        }
    }
    // Each pixel reads the weights of its block.
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y / kBlock) * across;
        for (int32_t x = 0; x < width; ++x) {
            const size_t b = row + static_cast<size_t>(x / kBlock);
            float sum = 0.0f;
            float total = 0.0f;
            for (int32_t k = 0; k < n; ++k) {
                const float w = scratch[blocks * static_cast<size_t>(k) + b];
                sum += w * frames[k].luma[static_cast<ptrdiff_t>(y) * frames[k].lumaPitch + x];
                total += w;
            }
            out.luma[static_cast<ptrdiff_t>(y) * out.lumaPitch + x] =
                    static_cast<uint8_t>(std::clamp(std::lround(sum / total), 0L, 255L));
        }
    }
    for (int32_t y = 0; y < chromaHeight(height); ++y) {
        const size_t row = static_cast<size_t>((2 * y) / kBlock) * across;
        for (int32_t x = 0; x < 2 * chromaWidth(width); ++x) {
            const size_t b = row + static_cast<size_t>((x / 2 * 2) / kBlock);
            float sum = 0.0f;
            float total = 0.0f;
            for (int32_t k = 0; k < n; ++k) {
                const float w = scratch[blocks * static_cast<size_t>(k) + b];
                sum += w * frames[k].chroma[static_cast<ptrdiff_t>(y) * frames[k].chromaPitch + x];
                total += w;
            }
            out.chroma[static_cast<ptrdiff_t>(y) * out.chromaPitch + x] =
                    static_cast<uint8_t>(std::clamp(std::lround(sum / total), 0L, 255L));
        }
    }
}

}  // namespace kyv::refiner
