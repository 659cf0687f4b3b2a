// KyvImagingPyramid: Gaussian reduce and expand of float planes, the steps of Gaussian and Laplacian pyramids.
#pragma once

#include <cstddef>

#include "KyvImagingCancel.h"

// Shared imaging kernels of the multi-frame merges (static library
// kyv-imaging). Every kernel comes as a plain reference loop (...Ref) and the
// faster form the merges use; the two give the same results (floating-point
// kernels within rounding) and the tests compare them on odd sizes,
// unaligned starts and planes that end at a page boundary. Arguments follow
// libyuv: sources (plane, stride), then destinations, then sizes. Strides
// count elements. Kernels take checked arguments (non-null planes, sizes of
// at least 1, strides of at least the row length) and keep no state: any
// thread, planes borrowed for the call.
namespace kyv::imaging {

// Samples along one axis of the next coarser level: (size + 1) / 2.
constexpr int pyramidHalf(int size) { return (size + 1) / 2; }

// Number of floats of working memory pyrDown needs for a source row of width.
constexpr size_t pyrDownScratchFloats(int width) { return static_cast<size_t>(width); }
// Number of floats of working memory pyrUp needs for a destination of width.
constexpr size_t pyrUpScratchFloats(int dstWidth) { return 3 * static_cast<size_t>(dstWidth); }

// Gaussian reduce of a width x height plane into pyramidHalf(width) x
// pyramidHalf(height): with k = (1 4 6 4 1) / 16 and indexes clamped to the
// plane, dst(x, y) = sum_i k_i * sum_j k_j * src(2x + i - 2, 2y + j - 2)
// (the inner sum runs down a column first). src and dst must not overlap.
void pyrDownRef(const float* src, int srcStride, float* dst, int dstStride, int width, int height);
// scratch: pyrDownScratchFloats(width) floats. With a cancel check, asked
// before each band of destination rows, a cancel stops it with false (dst
// written up to a band); true otherwise.
bool pyrDown(const float* src, int srcStride, float* dst, int dstStride, int width, int height,
             float* scratch, const Kyv_imagingCancel_t* cancel = nullptr);

// Expand of a pyramidHalf(dstWidth) x pyramidHalf(dstHeight) plane to
// dstWidth x dstHeight, added to dst with a factor: dst += scale * E(src).
// E is the separable interpolation of the reduce kernel: along each axis an
// even sample 2m takes (s[m-1] + 6 s[m] + s[m+1]) / 8 and an odd sample
// 2m + 1 takes (s[m] + s[m+1]) / 2, indexes clamped to the source, rows
// first. With scale -1 a Gaussian level becomes its Laplacian level; with
// scale 1 a Laplacian level returns to the Gaussian one. src and dst must not
// overlap.
void pyrUpRef(const float* src, int srcStride, float* dst, int dstStride, int dstWidth,
              int dstHeight, float scale);
// scratch: pyrUpScratchFloats(dstWidth) floats. The cancel check as for
// pyrDown.
bool pyrUp(const float* src, int srcStride, float* dst, int dstStride, int dstWidth, int dstHeight,
           float scale, float* scratch, const Kyv_imagingCancel_t* cancel = nullptr);

}  // namespace kyv::imaging
