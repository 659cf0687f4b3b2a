// KyvUtilsPlanes: the planes of a frame as the image utilities address them (internal to libkyv-base).
#pragma once

#include <cstdint>

#include "KyvPixelFrameData.h"
#include "KyvRect.h"
#include "StrongPointer.h"

namespace kyv::planes {

// How the chroma of an image is stored.
enum Kyv_chromaLayout_e : int {
    KYV_CHROMA_NONE = 0,      // luma only
    KYV_CHROMA_PAIRS_UV = 1,  // one plane of U, V pairs (NV12)
    KYV_CHROMA_PAIRS_VU = 2,  // one plane of V, U pairs (NV21)
    KYV_CHROMA_PLANAR = 3,    // a U plane (c0) and a V plane (c1) (I420)
};

// Planes of one image. Chroma is 4:2:0: (width + 1) / 2 samples (or pairs)
// by (height + 1) / 2 rows.
struct Kyv_planeSet_t {
    uint8_t* y = nullptr;
    int32_t strideY = 0;
    uint8_t* c0 = nullptr;
    int32_t strideC0 = 0;
    uint8_t* c1 = nullptr;
    int32_t strideC1 = 0;
    int32_t width = 0;
    int32_t height = 0;
    Kyv_chromaLayout_e layout = KYV_CHROMA_NONE;
};

inline int32_t chromaWidth(int32_t width) { return (width + 1) / 2; }
inline int32_t chromaHeight(int32_t height) { return (height + 1) / 2; }

// The planes of a frame (buffers mapped first). False, with one log line
// naming caller, for a null frame, a frame without buffers, an unknown colour
// space or buffers smaller than the geometry needs.
bool fromFrame(const char* caller, const sp<KyvPixelFrameData>& frame, Kyv_planeSet_t& out);

// The planes of an NV12/NV21-style argument list (chroma null: luma only).
Kyv_planeSet_t fromArgs(const uint8_t* y, int32_t strideY, const uint8_t* uv, int32_t strideUV,
                        int32_t width, int32_t height);

// Whether the planes are present and their strides hold their rows.
bool isValid(const Kyv_planeSet_t& p);

// Clips rect to the image (read by left, top, width, height) and, for 4:2:0
// images, moves its left and top edges down to even values. False when rect
// has no size or nothing of it lies inside.
bool clipRect(const Kyv_Rect_t& rect, const Kyv_planeSet_t& image, Kyv_Rect_t& out);

// The part of an image covered by a clipped rectangle with an even left and
// top edge (chroma pointers moved accordingly).
Kyv_planeSet_t subImage(const Kyv_planeSet_t& image, const Kyv_Rect_t& clipped);

// Fills the chroma of an image with neutral grey.
void fillNeutralChroma(const Kyv_planeSet_t& image);

}  // namespace kyv::planes
