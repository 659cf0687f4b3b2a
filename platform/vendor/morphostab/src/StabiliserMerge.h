// StabiliserMerge: the kernels of the stabilised merge (block means, sharpness, alignment, noise level, judged merge, smoothing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvImagingCancel.h"

namespace kyv::stabiliser {

// One NV12 frame as the engine reads it.
struct Plane2 {
    const uint8_t* luma = nullptr;
    int32_t lumaStride = 0;
    const uint8_t* chroma = nullptr;
    int32_t chromaStride = 0;
};

// Means of the 4 x 4 blocks of a luma plane: (width / 4) x (height / 4),
// packed rows.
void blockMeans4(const uint8_t* luma, int stride, int width, int height, uint8_t* out);
// Mean squared difference of horizontal and vertical neighbours of a packed
// plane: the frame's sharpness, little moved by pixel noise once averaged.
double sharpness(const uint8_t* plane, int width, int height);

struct Shift {
    int32_t dx = 0;  // frame(x + dx, y + dy) shows reference(x, y)
    int32_t dy = 0;
    bool valid = false;
};
// Bytes of working memory alignFrame needs for a frame of width x height.
size_t alignWorkBytes(int width, int height, int maxShift);
// The whole-pixel shift of frame against ref, up to maxShift: threshold
// bitmaps (each plane cut at its median, so that exposure does not matter)
// of a central window of at most 512 x 384, sampled every 4th pixel, are
// compared at every shift within reach; the shift with the fewest
// disagreeing samples wins. Not valid when too few samples take part, when
// the best shift disagrees in more than 35% of them, or lies beyond maxShift.
Shift alignFrame(const uint8_t* refLuma, int refStride, const uint8_t* luma, int stride, int width, int height,
                 int maxShift, uint8_t* work);

// Deviation of the pixel noise of a plane, from the median absolute
// difference of horizontal neighbours two apart (sampled every 4th row).
// step: 1 for a luma plane, 2 for interleaved chroma (each channel apart).
double noiseSigma(const uint8_t* plane, int stride, int widthBytes, int height, int step);
// Share of the overlapping pixels (sampled every 4th row and column) of the
// shifted frame that differ from the reference by more than threshold.
double disagreement(const uint8_t* ref, int refStride, const uint8_t* luma, int stride, int width, int height,
                    Shift shift, int threshold);

// The merge: out = rounded mean of the reference and, per pixel, of every
// merged frame whose shifted pixel lies within threshold of the
// reference's (luma), both chroma values within chromaThreshold (chroma, at
// half the shift). rowSums: 2 x width words, rowCounts: width bytes. Each
// call does rows [y0, y1) of the luma and the chroma rows they cover.
void mergeRows(const Plane2& ref, const Plane2* frames, const Shift* shifts, const int* thresholds,
               const int* chromaThresholds, int count, int width, int height, int y0, int y1, uint8_t* outLuma,
               int outLumaStride, uint8_t* outChroma, int outChromaStride, uint16_t* rowSums, uint8_t* rowCounts);

// In place: each value moves toward its 3x3 Gaussian by coeff (0..1) where
// the two differ by at most limit. step 1: a luma plane; step 2: interleaved
// chroma (each channel with its own neighbours). scratch: widthBytes x height.
// cancel is asked before each band of rows of its two passes (the copy and
// the smoothing); false when it answered true (the plane smoothed up to a
// band), true otherwise.
bool smoothBelow(uint8_t* plane, int stride, int widthBytes, int height, int step, float coeff, int limit,
                 const imaging::Kyv_imagingCancel_t& cancel, uint8_t* scratch);

}  // namespace kyv::stabiliser
