// KyvTestPortrait: the portrait fixture as a padded 4:2:0 frame, and the fine-detail measure of the beauty tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KyvPixelFrameData.h"
#include "KyvTestPgm.h"

namespace kyv {
namespace test {

// Sum of squared 4-neighbour Laplacians of a luma plane over [x0, x1) x
// [y0, y1); the box must keep one pixel away from the plane's edges.
inline double laplacianEnergy(const uint8_t* p, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    double sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t* c = p + static_cast<ptrdiff_t>(y) * stride + x;
            const double l = 4.0 * c[0] - c[-1] - c[1] - c[-stride] - c[stride];
            sum += l * l;
        }
    }
    return sum;
}

// A frame of colorSpace (NV12 or NV21) holding the grey PGM at path as
// luma, rows stride apart (padding 0xEE), and a chroma pattern of the
// position on the upper half of the chroma plane; null when the file does
// not read.
inline sp<KyvPixelFrameData> makePortraitFrame(const std::string& path, int32_t colorSpace, int32_t stride) {
    const PgmPlane portrait = readPgm(path);
    if (portrait.width == 0 || stride < portrait.width) return nullptr;
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, colorSpace, 0,
                                                                    portrait.width, portrait.height, stride);
    if (frame == nullptr) return frame;
    frame->getLumaBuffer()->fillBuffer(0xEE);
    frame->getChromaBuffer()->fillBuffer(0);
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    for (int32_t y = 0; y < portrait.height; ++y) {
        std::memcpy(luma + static_cast<size_t>(y) * stride, &portrait.pixels[static_cast<size_t>(y) * portrait.width],
                    static_cast<size_t>(portrait.width));
        for (int32_t x = 0; x < portrait.width && y < portrait.height / 2; ++x) {
            chroma[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(100 + (x + y) % 50);
        }
    }
    return frame;
}

// The picture bytes of a plane: rows of width bytes, stride apart, padding
// left out.
inline std::vector<uint8_t> pictureBytes(const uint8_t* plane, int32_t width, int32_t stride, int32_t rows) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows; ++y) {
        bytes.insert(bytes.end(), plane + static_cast<size_t>(y) * stride, plane + static_cast<size_t>(y) * stride + width);
    }
    return bytes;
}

// The picture bytes of a frame's luma and of its chroma.
inline std::vector<uint8_t> lumaBytes(const sp<KyvPixelFrameData>& f) {
    return pictureBytes(f->getLumaBuffer()->getData(), f->getWidth(), f->getStride(), f->getHeight());
}
inline std::vector<uint8_t> chromaBytes(const sp<KyvPixelFrameData>& f) {
    return pictureBytes(f->getChromaBuffer()->getData(), f->getWidth() / 2 * 2, f->getStride(), (f->getHeight() + 1) / 2);
}

}  // namespace test
}  // namespace kyv
