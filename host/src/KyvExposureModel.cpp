// KyvExposureModel: rendering a scene at an exposure (radiance x time x gain, clip, noise, shift).
#include "KyvExposureModel.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvBufferTypes.h"

namespace kyv {

double KyvExposureModel::autoExposureTotal(float lux) {
    const double l = std::max(1.0, static_cast<double>(lux));
    return kReferenceTimeNs * static_cast<double>(kReferenceLux) / l;
}

double KyvExposureModel::noiseSigma(double gain) { return 0.5 + std::sqrt(std::max(gain, 0.0)); }

namespace {

// Standard normal samples, drawn once; a pixel's noise is one of them picked
// by a cheap generator. A normal distribution drawn per pixel made a manual
// frame cost a tenth of a second, slower than the sensor's frame rate, and a
// bracket of such frames could outlast a capture's collection time limit.
constexpr int kNormalTableBits = 14;

const std::vector<float>& normalTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(size_t{1} << kNormalTableBits);
        std::mt19937_64 rng(0x9E3779B97F4A7C15ull);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (float& v : t) v = normal(rng);
        return t;
    }();
    return table;
}

// splitmix64, started from a mixed seed so that the nearby seeds of a
// burst's frames give unrelated noise; its top bits index the table.
class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed) : mState(mix(seed + kGamma)) {}
    size_t next() {
        mState += kGamma;
        return static_cast<size_t>(mix(mState) >> (64 - kNormalTableBits));
    }

private:
    static constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull;
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t mState;
};

// A level of no number (an infinite exposure times a zero gain) is black.
uint8_t toLevel(float v) {
    const float r = v + 0.5f;
    return static_cast<uint8_t>(!(r > 0.0f) ? 0.0f : (r >= 255.0f ? 255.0f : r));
}

int32_t clampIndex(int32_t i, int32_t last) { return i < 0 ? 0 : (i > last ? last : i); }

}  // namespace

void KyvExposureModel::shiftOf(uint64_t seed, int32_t& dx, int32_t& dy) {
    std::mt19937_64 rng(seed ^ 0x5DEECE66Dull);
    std::uniform_int_distribution<int32_t> shift(-kMaxShift, kMaxShift);
    dx = shift(rng);
    dy = shift(rng);
}

void KyvExposureModel::render(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV, int32_t srcStrideUV,
                              uint8_t* dstY, int32_t dstStrideY, uint8_t* dstUV, int32_t dstStrideUV, int32_t width,
                              int32_t height, const Scene& scene, const Exposure& exposure) {
    if (width < 2 || height < 2) return;
    const double total = std::max(exposure.timeNs, 0.0) * std::max(exposure.gain, 0.0);
    const double ratio = total / autoExposureTotal(scene.lux);
    int32_t dx = 0;
    int32_t dy = 0;
    if (exposure.manual) shiftOf(exposure.seed, dx, dy);
    // Even shifts of the chroma plane keep the U/V pairs in step.
    const int32_t cdx = dx / 2;
    const int32_t cdy = dy / 2;
    auto regionOf = [&](int32_t y) {
        if (!scene.wideRange) return 1.0;
        return y < height / 2 ? kWideRangeBright : kWideRangeDark;
    };
    const std::vector<float>& normal = normalTable();
    NoiseSource noise(exposure.seed);
    const float sigma = static_cast<float>(noiseSigma(exposure.gain));
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = std::clamp(y + dy, 0, height - 1);
        const float gain = static_cast<float>(ratio * regionOf(y));
        const uint8_t* in = srcY + static_cast<ptrdiff_t>(sy) * srcStrideY;
        uint8_t* out = dstY + static_cast<ptrdiff_t>(y) * dstStrideY;
        for (int32_t x = 0; x < width; ++x) {
            float v = static_cast<float>(in[clampIndex(x + dx, width - 1)]) * gain;
            if (exposure.manual) v += sigma * normal[noise.next()];
            out[x] = toLevel(v);
        }
    }
    for (int32_t y = 0; y < height / 2; ++y) {
        const int32_t sy = std::clamp(y + cdy, 0, height / 2 - 1);
        const float saturation = static_cast<float>(std::min(1.0, ratio * regionOf(y * 2)));
        const uint8_t* in = srcUV + static_cast<ptrdiff_t>(sy) * srcStrideUV;
        uint8_t* out = dstUV + static_cast<ptrdiff_t>(y) * dstStrideUV;
        for (int32_t x = 0; x < width / 2; ++x) {
            const int32_t sx = clampIndex(x + cdx, width / 2 - 1);
            for (int32_t c = 0; c < 2; ++c) {
                out[x * 2 + c] = toLevel(128.0f + (static_cast<float>(in[sx * 2 + c]) - 128.0f) * saturation);
            }
        }
    }
}

sp<KyvPixelFrameData> KyvExposureModel::render(const sp<KyvPixelFrameData>& source, const Scene& scene,
                                               const Exposure& exposure) {
    if (source == nullptr || source->checkAndMapBuffers() != 0) return nullptr;
    const sp<KyvAdvBuffer> srcY = source->getLumaBuffer();
    const sp<KyvAdvBuffer> srcUV = source->getChromaBuffer();
    if (srcY == nullptr || srcUV == nullptr) return nullptr;
    const int32_t width = source->getWidth();
    const int32_t height = source->getHeight();
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12,
                                                                    source->getFrameNumber(), width, height, width);
    if (frame == nullptr || frame->checkAndMapBuffers() != 0) return nullptr;
    const sp<KyvAdvBuffer> dstY = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> dstUV = frame->getChromaBuffer();
    if (dstY == nullptr || dstUV == nullptr) return nullptr;
    render(static_cast<const uint8_t*>(srcY->getData()), source->getStride(),
           static_cast<const uint8_t*>(srcUV->getData()), source->getStride(), static_cast<uint8_t*>(dstY->getData()),
           frame->getStride(), static_cast<uint8_t*>(dstUV->getData()), frame->getStride(), width, height, scene,
           exposure);
    return frame;
}

}  // namespace kyv
