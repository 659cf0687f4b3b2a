// DualCamEffectIntf: the preview bokeh and colour pop through the stereo core's render.
#include "DualCamEffectIntf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KyvStereoBokeh.h"

namespace {
// Blurs a preview frame by distance, or drains the colour of what is out of focus. Each render
// copies the caller's 8-bit blur-amount plane into a disparity map of the stereo core, where 0
// means in focus, and the core makes the blur or the focus mask from it. initKernels must come
// first, as render returns -1 until the ready flag is set. setBlurAmount leaves its value for
// later blur renders.
constexpr float kRadiusShare = 1.0f / 25.0f;  // largest radius: a 25th of the longest side
constexpr int32_t kWorkingSide = 512;         // blurs made at a preview's working size
}  // namespace

// The strength is a percentage: 80 becomes 0.8 and a negative value 0. The last three arguments
// have no effect.
DualCamEffectIntf::DualCamEffectIntf(int32_t width, int32_t height, int32_t blurStrength, bool /*disparityPositive*/,
                                     int32_t /*option1*/, int32_t /*option2*/)
    : mWidth(width), mHeight(height), mStrength(std::max(0, blurStrength) / 100.0f) {}

int32_t DualCamEffectIntf::initKernels() {
    mReady.store(true);
    return 0;
}

// A NaN would pass through std::clamp unchanged, hence the finite test; NaN and infinities give no
// blur.
void DualCamEffectIntf::setBlurAmount(float amount) {
    mAmount.store(std::isfinite(amount) ? std::clamp(amount, 0.0f, 4.0f) : 0.0f);
}

int32_t DualCamEffectIntf::render(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma,
                                  int32_t chromaStride, const uint8_t* depth, int32_t depthStep, int32_t depthWidth,
                                  int32_t depthHeight, uint8_t* outLuma, uint8_t* outChroma, int32_t outLumaStride,
                                  int32_t outChromaStride, bool chromaEffect) {
    // Chroma is interleaved, two bytes for each two pixels, so its rows also need mWidth bytes.
    if (!mReady.load() || luma == nullptr || chroma == nullptr || depth == nullptr || outLuma == nullptr ||
        outChroma == nullptr || depthWidth < 1 || depthHeight < 1 || depthStep < depthWidth ||
        lumaStride < mWidth || chromaStride < mWidth || outLumaStride < mWidth || outChromaStride < mWidth) {
        return -1;
    }
    kyv::Kyv_disparityMap_t map;
    map.width = depthWidth;
    map.height = depthHeight;
    map.levels = 256;
    // A 320-pixel frame with a 160-pixel map gives 2; a map wider than the frame is held at 1.
    map.factor = std::max(1, mWidth / depthWidth);
    const size_t n = static_cast<size_t>(depthWidth) * depthHeight;
    map.disparityQ4.resize(n);
    // The plane carries no validity marks, so every cell counts as measured.
    map.valid.assign(n, 1);
    map.depth.resize(n);
    for (int32_t y = 0; y < depthHeight; ++y) {
        for (int32_t x = 0; x < depthWidth; ++x) {
            const uint8_t v = depth[static_cast<size_t>(y) * depthStep + x];
            // Bytes are sixteenths of a pixel, as QuorinDepthGlue::run writes them: 192 is 12
            // pixels from focus.
            map.disparityQ4[static_cast<size_t>(y) * depthWidth + x] = v;
            map.depth[static_cast<size_t>(y) * depthWidth + x] = v;
        }
    }
    kyv::Kyv_bokehParams_t p;
    p.focusDisparity = 0.0f;
    p.workingSide = kWorkingSide;
    p.maxRadius = std::max(mWidth, mHeight) * kRadiusShare;
    // Colour pop ignores the blur amount. For the blur, amount 0.5 with strength 0.8 gives 0.4.
    p.strength = chromaEffect ? 1.0f : mAmount.load() * mStrength;
    if (chromaEffect) {
        std::vector<uint8_t> mask;
        if (kyv::KyvStereoBokeh::focusMask(map, p, mWidth, mHeight, mask) != kyv::KYV_STEREO_OK) return -1;
        for (int32_t y = 0; y < mHeight; ++y) {
            std::memcpy(outLuma + static_cast<size_t>(y) * outLumaStride, luma + static_cast<size_t>(y) * lumaStride,
                        mWidth);
        }
        for (int32_t y = 0; y < mHeight / 2; ++y) {
            const uint8_t* in = chroma + static_cast<size_t>(y) * chromaStride;
            uint8_t* out = outChroma + static_cast<size_t>(y) * outChromaStride;
            for (int32_t x = 0; x < mWidth / 2; ++x) {
                // One chroma pair covers 2 x 2 pixels and follows the mask at their top left: pair
                // (10, 5) reads column 20, row 10. 128 is neutral colour.
                const bool inFocus = mask[static_cast<size_t>(2 * y) * mWidth + 2 * x] != 0;
                out[2 * x] = inFocus ? in[2 * x] : 128;
                out[2 * x + 1] = inFocus ? in[2 * x + 1] : 128;
            }
        }
        return 0;
    }
    const kyv::Kyv_stereoImage_t src{luma, lumaStride, chroma, chromaStride, mWidth, mHeight};
    const kyv::Kyv_stereoTarget_t dst{outLuma, outLumaStride, outChroma, outChromaStride, mWidth, mHeight};
    return kyv::KyvStereoBokeh::render(src, map, p, dst) == kyv::KYV_STEREO_OK ? 0 : -1;
}
