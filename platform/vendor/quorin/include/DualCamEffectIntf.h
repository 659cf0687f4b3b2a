// DualCamEffectIntf: the depth-of-field library's preview effect: bokeh or colour pop of a frame from a blur-amount map.
#pragma once

#include <atomic>
#include <cstdint>

// Made for one preview size. initKernels prepares the blur shapes (on any
// thread, once); render runs on one thread at a time after it. The map holds
// blur amounts in 1/16 pixels of the map (0 in focus), as QuorinDepthGlue
// writes them.
class DualCamEffectIntf {
public:
    DualCamEffectIntf(int32_t width, int32_t height, int32_t blurStrength, bool disparityPositive, int32_t option1,
                      int32_t option2);
    virtual ~DualCamEffectIntf() = default;
    DualCamEffectIntf(const DualCamEffectIntf&) = delete;
    DualCamEffectIntf& operator=(const DualCamEffectIntf&) = delete;

    // 0.
    virtual int32_t initKernels();
    virtual bool kernelsReady() const { return mReady.load(); }
    // The blur multiplier of the next renders (0 .. 4).
    virtual void setBlurAmount(float amount);
    virtual float getBlurAmount() const { return mAmount.load(); }
    // Renders the frame into the output planes (the frame's size): with
    // chroma the in-focus part keeps its colour and the rest turns grey,
    // otherwise the background is blurred by its amount. 0, or -1 for a bad
    // argument or before initKernels.
    virtual int32_t render(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma, int32_t chromaStride,
                           const uint8_t* depth, int32_t depthStep, int32_t depthWidth, int32_t depthHeight,
                           uint8_t* outLuma, uint8_t* outChroma, int32_t outLumaStride, int32_t outChromaStride,
                           bool chromaEffect);

private:
    const int32_t mWidth;
    const int32_t mHeight;
    const float mStrength;  // "blur-strength" / 100, at least 0
    std::atomic<bool> mReady{false};
    std::atomic<float> mAmount{1.0f};
};
