// QuorinDepthSceneIntf: the in-focus share of a blur-amount map.
#include "QuorinDepthSceneIntf.h"

#include <cstddef>

// Measures how much of a blur-amount map is in focus, a byte below 8 being under half a pixel from
// it, and takes a middling share as a scene with a subject.
QuorinDepthSceneIntf::QuorinDepthSceneIntf(int32_t width, int32_t height) : mWidth(width), mHeight(height) {}

float QuorinDepthSceneIntf::focusShare(const uint8_t* depth, int32_t step) const {
    if (depth == nullptr || mWidth < 1 || mHeight < 1 || step < mWidth) return -1.0f;
    int64_t inFocus = 0;
    for (int32_t y = 0; y < mHeight; ++y) {
        for (int32_t x = 0; x < mWidth; ++x) inFocus += depth[static_cast<size_t>(y) * step + x] < 8 ? 1 : 0;
    }
    return static_cast<float>(inFocus) / static_cast<float>(static_cast<int64_t>(mWidth) * mHeight);
}

// The -1 of a bad argument falls below the range, so it gives false, as does a map wholly in
// focus.
bool QuorinDepthSceneIntf::isDepthScene(const uint8_t* depth, int32_t step) const {
    const float share = focusShare(depth, step);
    return share >= 0.05f && share <= 0.6f;
}
