// KyvFocusScene: each plane of the picture blurred by its distance from the focus.
#include "KyvFocusScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KyvAdvBuffer.h"

#define LOG_TAG "KyvFocusScene"
#include "KyvLog.h"

namespace kyv {

namespace {

// A box blur of radius r along rows (horizontal) or columns of one
// component of an interleaved plane, edges repeated.
void boxPass(std::vector<uint8_t>& plane, int32_t stride, int32_t columns, int32_t rows, int32_t interleave,
             int32_t component, int32_t r, bool horizontal) {
    const int32_t n = horizontal ? columns : rows;
    const int32_t lines = horizontal ? rows : columns;
    std::vector<uint8_t> line(static_cast<size_t>(n));
    for (int32_t l = 0; l < lines; ++l) {
        auto index = [&](int32_t i) {
            return horizontal ? static_cast<size_t>(l) * stride + static_cast<size_t>(i) * interleave + component
                              : static_cast<size_t>(i) * stride + static_cast<size_t>(l) * interleave + component;
        };
        for (int32_t i = 0; i < n; ++i) line[i] = plane[index(i)];
        auto at = [&](int32_t i) { return static_cast<int32_t>(line[std::clamp(i, 0, n - 1)]); };
        int32_t sum = 0;
        for (int32_t k = -r; k <= r; ++k) sum += at(k);
        for (int32_t i = 0; i < n; ++i) {
            plane[index(i)] = static_cast<uint8_t>((sum + r) / (2 * r + 1));
            sum += at(i + r + 1) - at(i - r);
        }
    }
}

// The box radius of a Gaussian of deviation sigma made of three box passes;
// 0 for a deviation too small to blur.
int32_t boxRadius(double sigma) {
    if (sigma < 0.3) return 0;
    // Three boxes of radius r give a deviation of sqrt(3 * ((2r + 1)^2 - 1) / 12).
    return std::max(1, static_cast<int32_t>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
}

// A Gaussian of box radius r (boxRadius) by three box passes each way.
void gaussian(std::vector<uint8_t>& plane, int32_t stride, int32_t columns, int32_t rows, int32_t interleave,
              int32_t r) {
    if (r <= 0) return;
    for (int32_t component = 0; component < interleave; ++component) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(plane, stride, columns, rows, interleave, component, r, true);
            boxPass(plane, stride, columns, rows, interleave, component, r, false);
        }
    }
}

}  // namespace

int KyvFocusScene::planeOf(int32_t x, int32_t width) {
    if (width <= 0) return 0;
    return std::clamp(static_cast<int>(static_cast<int64_t>(x) * kPlaneCount / width), 0, kPlaneCount - 1);
}

void KyvFocusScene::blurPlanes(uint8_t* data, int32_t stride, int32_t columns, int32_t rows, int32_t interleave,
                               float focusDiopters, double sigmaScale) {
    if (data == nullptr || columns <= 0 || rows <= 0 || interleave <= 0 || stride < columns * interleave) return;
    const size_t size = static_cast<size_t>(stride) * rows;
    const std::vector<uint8_t> sharp(data, data + size);
    std::vector<uint8_t> blurred;
    for (int p = 0; p < kPlaneCount; ++p) {
        int32_t first = 0;
        while (first < columns && planeOf(first, columns) < p) ++first;
        int32_t end = first;
        while (end < columns && planeOf(end, columns) == p) ++end;
        const int32_t r = boxRadius(sigmaScale * kBlurPerDiopter * std::fabs(kPlaneDiopters[p] - focusDiopters));
        if (r == 0 || end == first) continue;  // the plane stays sharp
        // The plane's edge takes in its neighbour's pixels as a lens would.
        // Each of the three horizontal passes reaches r columns further, so
        // the plane's columns with 3r more on each side (the picture's edges
        // repeated as before) blur exactly as the whole picture would.
        const int32_t from = std::max(0, first - 3 * r);
        const int32_t to = std::min(columns, end + 3 * r);
        const size_t rowBytes = static_cast<size_t>(to - from) * interleave;
        blurred.resize(rowBytes * rows);
        for (int32_t y = 0; y < rows; ++y) {
            std::memcpy(blurred.data() + static_cast<size_t>(y) * rowBytes,
                        sharp.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(from) * interleave,
                        rowBytes);
        }
        gaussian(blurred, static_cast<int32_t>(rowBytes), to - from, rows, interleave, r);
        const size_t skip = static_cast<size_t>(first - from) * interleave;
        for (int32_t y = 0; y < rows; ++y) {
            std::memcpy(data + static_cast<size_t>(y) * stride + static_cast<size_t>(first) * interleave,
                        blurred.data() + static_cast<size_t>(y) * rowBytes + skip,
                        static_cast<size_t>(end - first) * interleave);
        }
    }
}

sp<KyvPixelFrameData> KyvFocusScene::render(const sp<KyvPixelFrameData>& sharp, float focusDiopters,
                                            double pixelScale) {
    if (sharp == nullptr || sharp->getColorSpace() != KYV_COLOR_SPACE_NV12 || sharp->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: no NV12 picture to focus", __func__);
        return nullptr;
    }
    const int32_t width = sharp->getWidth();
    const int32_t height = sharp->getHeight();
    const int32_t stride = sharp->getStride();
    sp<KyvAdvBuffer> lumaIn = sharp->getLumaBuffer();
    sp<KyvAdvBuffer> chromaIn = sharp->getChromaBuffer();
    if (width < 2 || height < 2 || (width & 1) != 0 || (height & 1) != 0 || stride < width || lumaIn == nullptr ||
        chromaIn == nullptr) {
        KYV_LOGE("%s: cannot focus a %dx%d picture", __func__, width, height);
        return nullptr;
    }
    sp<KyvPixelFrameData> out = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12,
                                                                  sharp->getFrameNumber(), width, height, width);
    if (out == nullptr || out->checkAndMapBuffers() != 0 || out->getLumaBuffer() == nullptr ||
        out->getChromaBuffer() == nullptr) {
        KYV_LOGE("%s: no memory for a %dx%d picture", __func__, width, height);
        return nullptr;
    }
    uint8_t* luma = out->getLumaBuffer()->getData();
    uint8_t* chroma = out->getChromaBuffer()->getData();
    const int32_t outStride = out->getStride();
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(luma + static_cast<size_t>(y) * outStride, lumaIn->getData() + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(width));
    }
    for (int32_t y = 0; y < height / 2; ++y) {
        std::memcpy(chroma + static_cast<size_t>(y) * outStride,
                    chromaIn->getData() + static_cast<size_t>(y) * stride, static_cast<size_t>(width));
    }
    blurPlanes(luma, outStride, width, height, 1, focusDiopters, pixelScale);
    blurPlanes(chroma, outStride, width / 2, height / 2, 2, focusDiopters, 0.5 * pixelScale);
    out->setTimestamp(sharp->getTimestamp());
    return out;
}

}  // namespace kyv
