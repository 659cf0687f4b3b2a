// KyvSceneStats: colour, brightness and texture statistics of one 4:2:0 frame, the ground of the scene rules.
#pragma once

#include <cstdint>

namespace kyv {

// One frame as the scene core reads it: a luma plane and the two chroma
// sample streams at half resolution in both directions. Interleaved chroma
// (NV12, NV21) has a step of 2 with u and v one byte apart; planar chroma
// (I420) a step of 1 with u and v in their own planes.
struct KyvSceneImage_t {
    const uint8_t* luma = nullptr;
    int32_t lumaStride = 0;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int32_t chromaStride = 0;  // bytes between chroma rows
    int32_t chromaStep = 2;    // bytes between chroma samples of a row
    int32_t width = 0;         // luma pixels
    int32_t height = 0;
    // The image edge that is the scene's top: 0 the first row, 1 the last
    // column (picture turned a quarter clockwise), 2 the last row, 3 the first
    // column.
    int32_t topEdge = 0;
};

// Every value lies in [0, 1]. Shares count the sampled pixels (a grid of at
// most about 160 x 120 over the frame).
struct KyvSceneStats_t {
    float luma = 0.0f;     // mean luma / 255
    float warm = 0.0f;     // share of well-lit, saturated red-to-yellow pixels
    float skyTop = 0.0f;   // share of the top third that is lit, saturated blue
    float green = 0.0f;    // share of saturated green pixels
    float grey = 0.0f;     // share of colourless pixels in the light ground of their block
    float strokes = 0.0f;  // share of pixels in dark strokes on a light colourless ground
    float dark = 0.0f;     // share of pixels below 40 luma
    float bright = 0.0f;   // share of pixels above 180 luma
    float disc = 0.0f;     // how round and solid the bright pixels are (one disc: near 1)
};

class KyvSceneStats {
public:
    // Any thread. False (stats untouched) when the image is not usable: null
    // planes, a size below 8 x 8, strides below the width or a step outside
    // 1..2. Reads only inside the planes the view describes.
    static bool compute(const KyvSceneImage_t& image, KyvSceneStats_t& stats);
};

}  // namespace kyv
