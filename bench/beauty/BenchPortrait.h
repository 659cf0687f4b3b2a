// BenchPortrait: a 12 MP NV12 frame holding the portrait fixture scaled so that its face is about 1000 x 1000 (benchmarks).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvPixelFrameData.h"
#include "KyvStatus.h"
#include "KyvTestPgm.h"

namespace kyv {
namespace bench {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kFaceSide = 1000;

// The portrait, scaled (bilinear) so that the face the finder sees in it is
// kFaceSide wide and centred in the frame; around it a fine texture. Null
// when the fixture or the cascade is missing.
inline sp<KyvPixelFrameData> makePortrait12MP(const char* pgmPath) {
    const test::PgmPlane p = test::readPgm(pgmPath);
    KyvFaceFinder finder;
    std::vector<Kyv_Rect_t> faces;
    if (p.width == 0 || finder.loadDefault() != KYV_OK ||
        finder.find(p.pixels.data(), p.width, p.width, p.height, 1, &faces) != KYV_OK || faces.empty()) {
        return nullptr;
    }
    const Kyv_Rect_t f = faces[0];
    const double scale = static_cast<double>(kFaceSide) / f.width;
    const double ox = kWidth / 2.0 - (f.left + f.width / 2.0) * scale;
    const double oy = kHeight / 2.0 - (f.top + f.height / 2.0) * scale;
    sp<KyvPixelFrameData> frame =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, kWidth, kHeight, kWidth);
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint32_t seed = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const double sx = (x - ox) / scale, sy = (y - oy) / scale;
            uint8_t value;
            if (sx >= 0 && sy >= 0 && sx < p.width - 1 && sy < p.height - 1) {
                const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
                const double fx = sx - x0, fy = sy - y0;
                const uint8_t* q = &p.pixels[static_cast<size_t>(y0) * p.width + x0];
                value = static_cast<uint8_t>((q[0] * (1 - fx) + q[1] * fx) * (1 - fy) +
                                             (q[p.width] * (1 - fx) + q[p.width + 1] * fx) * fy + 0.5);
            } else {
                seed = seed * 1103515245u + 12345u;
                value = static_cast<uint8_t>(100 + x / 64 % 30 + (seed >> 16) % 13);
            }
            luma[static_cast<size_t>(y) * kWidth + x] = value;
        }
    }
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    for (int32_t i = 0; i < kWidth * kHeight / 2; ++i) chroma[i] = static_cast<uint8_t>(118 + i % 20);
    return frame;
}

}  // namespace bench
}  // namespace kyv
