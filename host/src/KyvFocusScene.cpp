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

// (n + r) / (2r + 1) for the sums n of a box of radius r over bytes, by a
// multiplication instead of a division (the blur's inner loops divide every
// pixel): with m = floor(2^32 / d) + 1 the product n * m / 2^32 is n / d
// plus less than n / 2^32, which stays below 1 / d, so its floor is exact,
// while n * d < 2^32, as it is for every sum of d bytes when d < 4096.
// Wider boxes divide.
class BoxMean {
public:
    explicit BoxMean(int32_t r)
        : mR(static_cast<uint32_t>(r)), mD(2 * static_cast<uint32_t>(r) + 1), mM((uint64_t{1} << 32) / mD + 1) {}
    uint8_t operator()(int32_t sum) const {
        const uint32_t n = static_cast<uint32_t>(sum) + mR;
        return static_cast<uint8_t>(mD < kMaxExactWidth ? (n * mM) >> 32 : n / mD);
    }

private:
    static constexpr uint32_t kMaxExactWidth = 4096;
    uint32_t mR;
    uint32_t mD;
    uint64_t mM;
};

// A box blur of radius r along the rows of one component of an interleaved
// plane, in place, the edges repeated: each row's values are copied into a
// line padded by r repeated values at either end (padded holds the line), so
// that the running sum needs no bounds check.
void boxRows(uint8_t* plane, int32_t stride, int32_t columns, int32_t rows, int32_t interleave, int32_t component,
             int32_t r, std::vector<uint8_t>& padded) {
    padded.resize(static_cast<size_t>(columns) + 2 * static_cast<size_t>(r) + 1);
    const int32_t width = 2 * r + 1;
    const BoxMean mean(r);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * stride + component;
        for (int32_t i = 0; i < columns; ++i) padded[static_cast<size_t>(r + i)] = row[static_cast<size_t>(i) * interleave];
        std::fill(padded.begin(), padded.begin() + r, padded[static_cast<size_t>(r)]);
        std::fill(padded.begin() + r + columns, padded.end(), padded[static_cast<size_t>(r + columns - 1)]);
        int32_t sum = 0;
        for (int32_t k = 0; k < width; ++k) sum += padded[static_cast<size_t>(k)];
        for (int32_t i = 0; i < columns; ++i) {
            row[static_cast<size_t>(i) * interleave] = mean(sum);
            sum += padded[static_cast<size_t>(i + width)] - padded[static_cast<size_t>(i)];
        }
    }
}

// The same along the columns of every byte of the rows' first bytes bytes
// (all components at once: each byte is blurred with the bytes above and
// below it alone), row after row with a running sum per byte, so that the
// plane is read in its memory order. source and sums are scratch.
void boxColumns(uint8_t* plane, int32_t stride, int32_t bytes, int32_t rows, int32_t r, std::vector<uint8_t>& source,
                std::vector<int32_t>& sums) {
    const size_t width = static_cast<size_t>(bytes);
    source.resize(width * static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(source.data() + static_cast<size_t>(y) * width, plane + static_cast<size_t>(y) * stride, width);
    }
    const auto rowOf = [&](int32_t y) { return source.data() + static_cast<size_t>(std::clamp(y, 0, rows - 1)) * width; };
    sums.assign(width, 0);
    for (int32_t k = -r; k <= r; ++k) {
        const uint8_t* in = rowOf(k);
        for (size_t x = 0; x < width; ++x) sums[x] += in[x];
    }
    const BoxMean mean(r);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* out = plane + static_cast<size_t>(y) * stride;
        const uint8_t* entering = rowOf(y + r + 1);
        const uint8_t* leaving = rowOf(y - r);
        for (size_t x = 0; x < width; ++x) {
            out[x] = mean(sums[x]);
            sums[x] += entering[x] - leaving[x];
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

// The passes' scratch, kept over the planes of a picture (a large buffer is
// costly to get: fresh pages).
struct Scratch {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> sums;
};

// A Gaussian of box radius r (boxRadius) by three box passes each way, each
// component of the interleaved plane on its own.
void gaussian(std::vector<uint8_t>& plane, int32_t stride, int32_t columns, int32_t rows, int32_t interleave,
              int32_t r, Scratch& scratch) {
    if (r <= 0) return;
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t component = 0; component < interleave; ++component) {
            boxRows(plane.data(), stride, columns, rows, interleave, component, r, scratch.bytes);
        }
        boxColumns(plane.data(), stride, columns * interleave, rows, r, scratch.bytes, scratch.sums);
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
    // The lens goes no further than its ends: a distance beyond them (or
    // none, NaN) is focused at the nearer end.
    focusDiopters = focusDiopters > 0.0f ? std::min(focusDiopters, kNearestDiopters) : 0.0f;
    const size_t size = static_cast<size_t>(stride) * rows;
    const std::vector<uint8_t> sharp(data, data + size);
    std::vector<uint8_t> blurred;
    Scratch scratch;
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
        gaussian(blurred, static_cast<int32_t>(rowBytes), to - from, rows, interleave, r, scratch);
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
