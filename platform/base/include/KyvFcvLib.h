// KyvFcvFuncTable_t: the computer-vision function table the face plug-ins down-scale with, and its loader.
#pragma once

#include <cstdint>

namespace kyv {

// The two down-scaling entries, in table order. Arguments: source plane,
// source width, height and stride (bytes), destination plane, destination
// width, height and stride. Each returns 0, or 2 (destination untouched) for
// a null plane, a size below 1, a stride below the row's bytes or a
// destination larger than the source. Box filtered. Any thread.
struct KyvFcvFuncTable_t {
    // An 8-bit plane.
    int (*fcvScaleDownu8)(const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t,
                          uint32_t) = nullptr;
    // A plane of interleaved 8-bit pairs (4:2:0 chroma); widths count pairs,
    // strides bytes. The two samples of a pair are filtered apart.
    int (*fcvScaleDownInterleavedu8)(const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t,
                                     uint32_t, uint32_t) = nullptr;
};

namespace KyvFcvLibPrivate {

// Fills table with this library's own scalers (there is no vendor library
// to open on this platform); 0, or 4 for a null table. Callers reach it
// through a library container, which runs it once per process.
int32_t KyvFcvLibLoader(KyvFcvFuncTable_t* table);

// The two entries themselves (libyuv's box scalers).
int scaleDownPlane(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight, uint32_t srcStride, uint8_t* dst,
                   uint32_t dstWidth, uint32_t dstHeight, uint32_t dstStride);
int scaleDownInterleaved(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight, uint32_t srcStride,
                         uint8_t* dst, uint32_t dstWidth, uint32_t dstHeight, uint32_t dstStride);

}  // namespace KyvFcvLibPrivate
}  // namespace kyv
