// KyvMorphoSRSharpnessCalculatorWrapper: scores the sharpness of candidate frames of a super-resolution burst with the engine library's calculator.
#pragma once

#include <cstdint>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"
#include "morpho_super_resolution.h"

namespace kyv {

// The super-resolution adapter builds one per capture with the configured
// thread count and the capture's zoom ratio, and scores each candidate
// frame on the thread that offers it (the ring's); a calculator serves one
// caller at a time. The calculator is set up for the size and colour space
// of the first frame it scores; later frames must match them.
class KYV_ALG_EXPORT KyvMorphoSRSharpnessCalculatorWrapper : public RefBase {
public:
    // Statuses.
    static constexpr int32_t KYV_SR_CALC_OK = 0;
    static constexpr int32_t KYV_SR_CALC_VENDOR_FAILURE = 7;
    static constexpr int32_t KYV_SR_CALC_NULL_FRAME = 11;
    static constexpr int32_t KYV_SR_CALC_BAD_BUFFER_SIZE = 12;

    KyvMorphoSRSharpnessCalculatorWrapper(int32_t threads, float zoomRatio);
    // Ends the calculator when it was set up.
    ~KyvMorphoSRSharpnessCalculatorWrapper() override;
    KyvMorphoSRSharpnessCalculatorWrapper(const KyvMorphoSRSharpnessCalculatorWrapper&) = delete;
    KyvMorphoSRSharpnessCalculatorWrapper& operator=(const KyvMorphoSRSharpnessCalculatorWrapper&) = delete;

    // Sets the calculator up once (0 at once when it already is): 12 when the
    // engine asks for a buffer below 1 byte (or knows no such frame), 7 when
    // it refuses to initialise or its library is missing.
    int32_t sharpnessCalculatorInit(int32_t width, int32_t height, float scale, int32_t colorSpace);
    // The frame's score: 11 for a null frame, the setup's status, 7 when the
    // engine fails; 0 with score set.
    int32_t sharpnessCalculatorCalc(const sp<KyvPixelFrameData>& frame, double& score);

    float getZoomRatio() const { return mZoomRatio; }

private:
    morpho_SuperResolution2SharpnessCalculator mContext{};
    int32_t mBufferSize = 0;
    sp<KyvAdvBuffer> mBuffer;
    bool mInitialized = false;
    int32_t mThreads = 0;
    float mZoomRatio = 1.0f;
};

}  // namespace kyv
