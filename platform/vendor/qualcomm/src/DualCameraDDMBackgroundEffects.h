// DualCameraDDMBackgroundEffects: the effects of the depth-map facade that keep the subject and change the rest.
#pragma once

#include <cstdint>

#include "DualCameraDDMEffects.h"

namespace qrcp {

// One picture of the region of interest and the planes its effect image goes
// to: NV12/NV21 (interleaved chroma rows at half size), even width and
// height, strides of at least the width. Source and destination are distinct.
struct DDMEffectPlanes {
    const uint8_t* srcY = nullptr;
    int srcStrideY = 0;
    const uint8_t* srcVU = nullptr;
    int srcStrideVU = 0;
    uint8_t* dstY = nullptr;
    int dstStrideY = 0;
    uint8_t* dstVU = nullptr;
    int dstStrideVU = 0;
    int width = 0;
    int height = 0;
};

// Renders one of the effects SKETCH, HALO, MOTION_BLUR, FUSION_FOREGROUND,
// ZOOM_BLUR, BLACK_WHITE, WHITEBOARD, BLACKBOARD, POSTERIZE and NEGATIVE.
// subject holds width x height bytes, non-zero on the subject (the in-focus
// band of the depth map): those pixels, and the chroma pairs whose top-left
// luma pixel is one, keep the source. Every other pixel takes the effect.
// focusX, focusY: the focus point in the region (the centre of the zoom
// blur); intensity 0 .. 1 scales the blurs, the glow and the fading.
// Returns false, writing nothing, for any other effect.
bool renderBackgroundEffect(EffectType effect, const DDMEffectPlanes& planes, const uint8_t* subject, int focusX,
                            int focusY, float intensity);

// Box blur of one plane: each pixel the mean of the (2 radiusX + 1) x
// (2 radiusY + 1) pixels around it, coordinates outside repeating the nearest
// edge. channels is 1 for a plane and 2 for interleaved chroma (width counts
// pairs then), each channel blurred apart. Radii of 0 copy that direction.
void ddmBoxBlur(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, int channels,
                int radiusX, int radiusY);

}  // namespace qrcp
