// KyvStereoComposite: the render's last step, its blurred picture and blend weight scaled up from the blur grid and the picture laid over them, as the libyuv calls it stands for and as one fused pass.
#pragma once

#include <cstdint>
#include <functional>

#include "KyvStereoTypes.h"

// Internal to the stereo core (and its tests). Arguments are checked by the
// caller: non-null planes, even sizes of at least 2, the picture at least as
// large as the grid, strides of at least the row length (NV12 chroma: one
// U/V pair for each 2x2 pixels, its stride in bytes). Reference and fast
// forms give identical results; the tests compare them.
namespace kyv::stereo_kernels {

// The blurred picture (blurY, blurUV) and the blend weight (alpha: 0 keeps
// the picture, 255 takes the blur) made at the grid's gridWidth x
// gridHeight are scaled up bilinearly to the picture's width x height
// (libyuv's ScalePlane and UVScale with kFilterBilinear), weightRow (when
// set) adjusts each scaled row of the weight (row y of width values, rows
// in order), and dst = (blur a + picture (255 - a) + 255) / 256 per byte
// (libyuv's BlendPlane; chroma byte x of chroma row y takes the weight of
// pixel x of row 2 y). dst may not overlap the other planes.
using Kyv_weightRowFn = std::function<void(int y, uint8_t* alphaRow)>;
// With a cancel check, asked before each band of kRowsBetweenChecks rows of
// the blend (after the enlargement, which writes dst whole), a cancel stops
// the call with false; true otherwise.
bool compositeOverBlurRef(const uint8_t* blurY, int blurYStride, const uint8_t* blurUV, int blurUVStride,
                          const uint8_t* alpha, int alphaStride, int gridWidth, int gridHeight,
                          const uint8_t* srcY, int srcYStride, const uint8_t* srcUV, int srcUVStride,
                          uint8_t* dstY, int dstYStride, uint8_t* dstUV, int dstUVStride, int width, int height,
                          const Kyv_weightRowFn& weightRow, const Kyv_stereoCancel_t* cancel = nullptr);
// The fast form scales and blends a row at a time (of each grid plane the
// two rows around the picture's row kept filtered across, no plane of the
// picture's size in between); where
// libyuv would take another path than its general bilinear enlargement
// (a size not larger than the grid's, exactly twice it), it is the
// reference. With a cancel check it is asked before each band of
// kRowsBetweenChecks rows and stops the call with false, dst written up to
// that band (where it is the reference, dst holds the enlarged blur beyond
// it); true otherwise.
bool compositeOverBlur(const uint8_t* blurY, int blurYStride, const uint8_t* blurUV, int blurUVStride,
                       const uint8_t* alpha, int alphaStride, int gridWidth, int gridHeight, const uint8_t* srcY,
                       int srcYStride, const uint8_t* srcUV, int srcUVStride, uint8_t* dstY, int dstYStride,
                       uint8_t* dstUV, int dstUVStride, int width, int height, const Kyv_weightRowFn& weightRow,
                       const Kyv_stereoCancel_t* cancel = nullptr);

}  // namespace kyv::stereo_kernels
