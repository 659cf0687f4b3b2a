// KyvImagingUnsharp: unsharp masking of a byte plane (sharpening against a 3x3 Gaussian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvImagingCancel.h"

namespace kyv::imaging {

// Number of 16-bit values of working memory unsharpMask needs for width.
constexpr size_t unsharpScratchWords(int width) { return static_cast<size_t>(width); }

// dst = src + amount% of (src - blur) wherever |src - blur| exceeds
// threshold, else src; blur is the 3x3 Gaussian (1 2 1 / 2 4 2 / 1 2 1,
// (sum + 8) >> 4) with indexes clamped to the plane. The added part is
// diff * amount / 100 rounded half away from zero, the result clamped to
// 0..255. amount 0 copies the plane. src and dst must not overlap.
void unsharpMaskRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, int amount, int threshold);
// scratch: unsharpScratchWords(width) values. With a cancel check, asked
// before each band of rows, a cancel stops it with false (dst written up to
// a band); true otherwise.
bool unsharpMask(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height, int amount, int threshold, uint16_t* scratch,
                 const Kyv_imagingCancel_t* cancel = nullptr);

}  // namespace kyv::imaging
