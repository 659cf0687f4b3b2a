// KyvImagingUnsharp: unsharp masking, the reference loop and the row-wise form.
#include "KyvImagingUnsharp.h"

#include <algorithm>
#include <cstdlib>

#include "KyvImagingVector.h"

namespace kyv::imaging {
namespace {

// Sharpens an 8-bit plane by adding back amount percent of each pixel's difference from a 3x3
// blur, weighted 1-2-1 both ways with border pixels repeated. The reference loop sums nine
// weighted samples per pixel. The row-wise form splits that sum: columnSums fills the scratch row
// with vertical sums, then sharpenRow combines neighbouring ones, so the two must run in that
// order for every row. Both round the blur before taking the difference, which keeps their results
// equal.
inline int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// diff * amount / 100, rounded half away from zero.
inline int scaledDiff(int diff, int amount) {
    const int d = diff * amount;
    // Division truncates toward zero, so a negative product is negated, rounded and negated back:
    // diff -3 at amount 50 gives -150, then -(200 / 100) = -2.
    return d >= 0 ? (d + 50) / 100 : -((-d + 50) / 100);
}

inline uint8_t sharpened(int s, int blur, int amount, int threshold) {
    const int diff = s - blur;
    if (std::abs(diff) <= threshold) return static_cast<uint8_t>(s);
    return static_cast<uint8_t>(std::clamp(s + scaledDiff(diff, amount), 0, 255));
}

KYV_IMAGING_CLONES
void columnSums(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint16_t* sums, int width) {
    // The largest sum is 4 * 255 = 1020, which fits 16 bits.
    for (int x = 0; x < width; ++x) sums[x] = static_cast<uint16_t>(up[x] + 2 * mid[x] + down[x]);
}

KYV_IMAGING_CLONES
void sharpenRow(const uint8_t* s, const uint16_t* sums, uint8_t* out, int width, int amount, int threshold) {
    if (width == 1) {
        out[0] = sharpened(s[0], (4 * sums[0] + 8) >> 4, amount, threshold);
        return;
    }
    // The missing left neighbour repeats column 0, so its weight becomes 1 + 2 = 3.
    out[0] = sharpened(s[0], (3 * sums[0] + sums[1] + 8) >> 4, amount, threshold);
    for (int x = 1; x < width - 1; ++x) {
        const int blur = (sums[x - 1] + 2 * sums[x] + sums[x + 1] + 8) >> 4;
        const int diff = s[x] - blur;
        const int d = diff * amount;
        const int add = d >= 0 ? (d + 50) / 100 : -((-d + 50) / 100);
        const int v = std::clamp(s[x] + add, 0, 255);
        // The sharpened value is computed for every pixel and then selected, with the same
        // inclusive threshold as sharpened().
        out[x] = static_cast<uint8_t>((diff > threshold || -diff > threshold) ? v : s[x]);
    }
    out[width - 1] = sharpened(s[width - 1], (sums[width - 2] + 3 * sums[width - 1] + 8) >> 4, amount, threshold);
}

}  // namespace

void unsharpMaskRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, int amount, int threshold) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    const int w = (i == 0 ? 2 : 1) * (j == 0 ? 2 : 1);
                    sum += w * src[static_cast<ptrdiff_t>(clampIndex(y + j, height)) * srcStride + clampIndex(x + i, width)];
                }
            }
            const int s = src[static_cast<ptrdiff_t>(y) * srcStride + x];
            dst[static_cast<ptrdiff_t>(y) * dstStride + x] = sharpened(s, (sum + 8) >> 4, amount, threshold);
        }
    }
}

bool unsharpMask(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height, int amount, int threshold, uint16_t* scratch, const Kyv_imagingCancel_t* cancel) {
    for (int y = 0; y < height; ++y) {
        // Asked before row y is touched, so false leaves the rows above finished and the rest
        // unwritten.
        if (cancel != nullptr && cancel->dueAt(y)) return false;
        const uint8_t* mid = src + static_cast<ptrdiff_t>(y) * srcStride;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        if (amount == 0) {
            std::copy(mid, mid + width, out);
            continue;
        }
        // Row y - 1 is read from src after its output was written, so dst must not overlap src.
        const uint8_t* up = src + static_cast<ptrdiff_t>(clampIndex(y - 1, height)) * srcStride;
        const uint8_t* down = src + static_cast<ptrdiff_t>(clampIndex(y + 1, height)) * srcStride;
        columnSums(up, mid, down, scratch, width);
        sharpenRow(mid, scratch, out, width, amount, threshold);
    }
    return true;
}

}  // namespace kyv::imaging
