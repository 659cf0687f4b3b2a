// Small NV12 frames whose bytes follow a function of their position (tests).
#pragma once

#include <cstdint>

#include "KyvPixelFrameData.h"

namespace kyv {
namespace test {

// A new NV12 heap frame whose luma and chroma bytes are pixel(x, y, isChroma)
// of their plane, padding included.
template <typename F>
sp<KyvPixelFrameData> makeNv12Frame(int32_t width, int32_t height, int32_t stride, F&& pixel) {
    Kyv_buffer2DParams_t params;
    params.colorSpace = KYV_COLOR_SPACE_NV12;
    params.width = width;
    params.height = height;
    params.stride = stride;
    auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params);
    if (!frame) return frame;
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < stride; ++x) luma[y * stride + x] = pixel(x, y, false);
    for (int32_t y = 0; y < (height + 1) / 2; ++y)
        for (int32_t x = 0; x < stride; ++x) chroma[y * stride + x] = pixel(x, y, true);
    return frame;
}

// A new NV12 frame with every byte set to value.
inline sp<KyvPixelFrameData> makeFlatFrame(uint8_t value, int32_t width = 8, int32_t height = 4) {
    return makeNv12Frame(width, height, width, [value](int32_t, int32_t, bool) { return value; });
}

}  // namespace test
}  // namespace kyv
