// KyvMorphoSRSharpnessCalculatorWrapper: setting up the engine's sharpness calculator and scoring frames.
#include "KyvMorphoSRSharpnessCalculatorWrapper.h"

#include "KyvDebugGlobals.h"
#include "KyvMorphoSRFunctionTable.h"
#include "KyvMorphoSRWrapper.h"
#include "KyvProfiler.h"
#include "KyvSRFormat.h"

// Scores frames for sharpness with the engine's calculator, which is set up by the first frame
// scored and then reused. Scoring describes the frame to the engine, makes sure the calculator is
// ready and then asks for the score. The calculator's context and working buffer stay with the
// object until its destructor, which finalizes the context before it lets the buffer go.
#define LOG_TAG "Kyv_SR_Wrapper"
#include "KyvLog.h"

namespace kyv {

namespace {
// Bit of gKyvLogDD that logs the time of each scoring call.
constexpr uint32_t kLogDDCalculatorProfile = 0x400000;
}  // namespace

KyvMorphoSRSharpnessCalculatorWrapper::KyvMorphoSRSharpnessCalculatorWrapper(int32_t threads, float zoomRatio)
    : mThreads(threads), mZoomRatio(zoomRatio) {}

KyvMorphoSRSharpnessCalculatorWrapper::~KyvMorphoSRSharpnessCalculatorWrapper() {
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    // Finalizing comes before the buffer is cleared because the context was initialized on that
    // memory. Without a successful setup there is nothing to finalize.
    if (mInitialized && table != nullptr) table->calculatorFinalize(&mContext);
    mBuffer.clear();
}

int32_t KyvMorphoSRSharpnessCalculatorWrapper::sharpnessCalculatorInit(int32_t width, int32_t height, float scale,
                                                                       int32_t colorSpace) {
    // The size, scale and format of the first successful setup stay in force. After a failed setup
    // the flag is still false, so the next frame tries again.
    if (mInitialized) return KYV_SR_CALC_OK;
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    if (table == nullptr) {
        KYV_LOGE("%s: super resolution library not loaded", __func__);
        return KYV_SR_CALC_VENDOR_FAILURE;
    }
    const char* format = morphoFormatName(colorSpace);
    mContext = morpho_SuperResolution2SharpnessCalculator{};
    // A colour space without an engine name becomes size 0 and leaves through the same check as a
    // size the engine refuses.
    mBufferSize = format != nullptr ? table->calculatorGetBufferSize(width, height, format, scale) : 0;
    if (mBufferSize < 1) {
        KYV_LOGE("%s: The size of sharpness calculator buffer %d doesn't make sense", __func__, mBufferSize);
        return KYV_SR_CALC_BAD_BUFFER_SIZE;
    }
    mBuffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(mBufferSize));
    const int32_t ret = table->calculatorInitialize(&mContext, mBuffer->getData(), mBufferSize, width, height, width,
                                                    height, mThreads, scale, format);
    if (ret != 0) {
        KYV_LOGE("%s: failed to initialize sharpness calculator err=0x%x", __func__, static_cast<uint32_t>(ret));
        return KYV_SR_CALC_VENDOR_FAILURE;
    }
    mInitialized = true;
    KYV_LOGAD(KyvMorphoSRWrapper::kDebugIndex, "%s: successful! %dx%d, zoomRatio=%f, threads=%d", __func__, width, height,
              static_cast<double>(mZoomRatio), mThreads);
    return KYV_SR_CALC_OK;
}

int32_t KyvMorphoSRSharpnessCalculatorWrapper::sharpnessCalculatorCalc(const sp<KyvPixelFrameData>& frame,
                                                                       double& score) {
    if (frame == nullptr) {
        KYV_LOGE("%s: input KyvPixelFrameData is null", __func__);
        return KYV_SR_CALC_NULL_FRAME;
    }
    morpho_ImageDataEx image{};
    // The conversion dereferences the frame, so it has to follow the null check.
    convertSRImageData(frame, image);
    // The engine takes the inverse of the zoom ratio: a zoom of 2.0 is passed as 0.5.
    const int32_t init = sharpnessCalculatorInit(frame->getWidth(), frame->getHeight(), 1.0f / mZoomRatio,
                                                 frame->getColorSpace());
    if (init != KYV_SR_CALC_OK) {
        KYV_LOGE("%s: sharpnessCalculatorInit is failed", __func__);
        return init;
    }
    KyvProfiler profiler;
    profiler.startClock("calcSharpnessEx");
    const int32_t ret = KyvMorphoSRLib::get()->calcSharpnessEx(&mContext, &image, &score);
    // The clock stops before the result is examined, so failed calls are timed as well.
    profiler.stopClock("calcSharpnessEx");
    if ((gKyvLogDD.load(std::memory_order_relaxed) & kLogDDCalculatorProfile) != 0) profiler.logStopWatch();
    if (ret != 0) {
        KYV_LOGE("%s: failed to calculate sharpness, ret=%d", __func__, ret);
        return KYV_SR_CALC_VENDOR_FAILURE;
    }
    KYV_LOGAD(KyvMorphoSRWrapper::kDebugIndex, "%s: zoomRatio=%f sharpness=%f ts=%ld", __func__,
              static_cast<double>(mZoomRatio), score, static_cast<long>(frame->getTimestamp()));
    return KYV_SR_CALC_OK;
}

}  // namespace kyv
