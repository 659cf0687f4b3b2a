// ubifocus: our focus-stacking library (the three zodArize_ entry points: alignment, size query, merge).
#pragma once

#include <cstdint>

// Frames are 4:2:0 semi-planar (a luma plane and an interleaved chroma
// plane). A transform is a 3 x 3 row-major matrix of doubles mapping a
// pixel of the first frame of the burst to the same scene point in a frame;
// this library writes translations only (1 0 tx / 0 1 ty / 0 0 1).
//
// All calls run on the caller's thread and keep no state between calls.
extern "C" {

// Aligns frame (cur) to its predecessor (prev): finds the whole-pixel
// translation between the two (threshold bitmaps of the luma, coarse to
// fine, up to 1/8 of the smaller side; frames of 512 or more a side are
// matched on quarter-size copies first, the answer refined in a central
// window of at most 1024 x 1024 at full resolution), composes it with the predecessor's
// transform into transform, and writes the frame resampled into the first
// frame's coordinates (pixels beyond the frame repeat its edge) into the
// aligned planes. false for missing planes, odd or too small sizes (below
// 64), strides below the width, a predecessor transform that is not a
// translation, or frames that do not match.
bool zodArize_zqBYWDMIHn(const uint8_t* prevY, const uint8_t* prevUV, uint32_t prevStrideY, uint32_t prevStrideUV,
                         const uint8_t* curY, const uint8_t* curUV, uint32_t curStrideY, uint32_t curStrideUV,
                         uint32_t width, uint32_t height, const double* prevTransform, uint8_t* alignedY,
                         uint8_t* alignedUV, uint32_t alignedStrideY, uint32_t alignedStrideUV, double* transform);

// The library's requirements: rowAlignment, the alignment of a depth-map
// row the merge needs (the depth map's stride must be at least this), and
// maxFrames, the most frames one merge takes.
void zodArize_GM4DLvoEjR(uint32_t* rowAlignment, uint32_t* maxFrames);

// Stacks n aligned frames (their planes, one luma and one chroma address
// each, strides shared) by local contrast: each pixel takes the frame whose
// box-filtered Laplacian energy there is the largest, the choices smoothed
// into blending weights. Writes the chosen frame's index into the depth map
// (width x height bytes, depthStride apart), the region every frame covers
// (from the transforms) into the crop values, the depth map's size, and the
// stack into the result planes. false for missing planes, n outside 1 ..
// maxFrames, sizes or strides the frames cannot have, or transforms that are
// not translations.
bool zodArize_mAY9ra2Nfv(const uint8_t* const* lumas, const uint8_t* const* chromas, uint32_t n, uint32_t strideY,
                         uint32_t strideUV, uint32_t width, uint32_t height, const double* const* transforms,
                         uint8_t* depth, uint32_t depthStride, uint32_t* cropLeft, uint32_t* cropTop,
                         uint32_t* cropWidth, uint32_t* cropHeight, uint32_t* depthWidth, uint32_t* depthHeight,
                         uint8_t* resultY, uint8_t* resultUV, uint32_t resultStrideY, uint32_t resultStrideUV);

}  // extern "C"
