// KyvZXingBarcodeWrapper: the image of a run (turned by the run count), the decode, the validity rule.
#include "KyvZXingBarcodeWrapper.h"

#include "KyvCvUtils.h"
#include "KyvPixelFrameData.h"
#include "KyvUtils.h"

// Turns one preview frame into the decoder's grey image, has it decoded into the shared results
// object and decides whether that result counts as valid. prepare and process work as a pair: the
// first leaves an image and a flag, the second uses up both. They share the run count, which must
// not change between them, because the turn given to the image and the turn undone on the result
// points are both derived from it.
#define LOG_TAG "KyvZXingBarcodeWrapper"
#include "KyvLog.h"

namespace kyv {
namespace {

// For sizes that are not negative: 1080 gives 1088, and 1088 stays 1088.
int32_t roundUp16(int32_t value) { return (value + 15) / 16 * 16; }

}  // namespace

KyvZXingBarcodeWrapper::KyvZXingBarcodeWrapper(KyvAlgWrapperParent* parent, uint32_t algorithmId, const char* name,
                                               const char* version,
                                               std::shared_ptr<const Kyv_barcodeDecodeConfig_Zxing_t> config,
                                               std::shared_ptr<Kyv_barcodeDecodeResults_Zxing_t> results)
    : KyvAlgorithmWrapperBase(parent, algorithmId, name, version),
      mConfig(std::move(config)),
      mResults(std::move(results)) {
    mMinInputFrames = 1;
    mMinOutputFrames = 0;
    // The reader switches are taken over once, here, whereas "enable" is looked at on each run.
    // Without a configuration both readers stay off.
    mDecoder.setHints(mConfig != nullptr && mConfig->qrDecode, mConfig != nullptr && mConfig->oneDDecode);
}

KyvZXingBarcodeWrapper::~KyvZXingBarcodeWrapper() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvZXingBarcodeWrapper::prepare() {
    // Cleared first, so that every early return below leaves process without an image to decode.
    mPrepared = false;
    const sp<KyvPixelFrameData> frame = mInputFrames.empty() ? nullptr : mInputFrames[0];
    if (frame == nullptr) return KYV_ALG_FRAME_COUNT_MISMATCH;
    // The luma buffer is asked for only after mapping succeeded; a failed mapping ends as a null
    // plane in the check below.
    const sp<KyvAdvBuffer> luma = frame->checkAndMapBuffers() == 0 ? frame->getLumaBuffer() : nullptr;
    const uint8_t* plane = luma != nullptr ? luma->getData() : nullptr;
    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    const int32_t stride = frame->getStride();
    if (plane == nullptr || width <= 0 || height <= 0 || stride < width) {
        KYV_LOGE("%s: input frame not usable (%dx%d stride %d)", __func__, width, height, stride);
        return KYV_ALG_INVALID_INPUT;
    }
    const uint32_t r = mFrameCount % 4;
    const bool quarter = r == 1 || r == 3;
    // The decoder's row stride equals its width, so an unturned image is as wide as the frame's
    // stride. A quarter turn swaps the sides: a 1920x1080 frame becomes 1088 wide and 1920 high.
    const int32_t zxWidth = quarter ? roundUp16(height) : stride;
    const int32_t zxHeight = quarter ? width : height;
    uint8_t* image = mDecoder.prepareInput(zxWidth, zxHeight);
    if (image == nullptr) return KYV_ALG_INVALID_INPUT;
    // Must follow prepareInput, which resets the frame size to that of the image; the result
    // points would otherwise be mapped into the wrong size.
    mDecoder.setFrameSize(width, height);
    int failed = 0;
    if (r == 0) {
        failed = KyvUtils::copy2D(plane, image, stride, stride, width, height);
    } else {
        failed = KyvCvUtils::rotateImageu8(plane, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           static_cast<uint32_t>(stride), image, static_cast<uint32_t>(zxWidth),
                                           static_cast<int32_t>(r));
    }
    if (failed != 0) {
        KYV_LOGE("%s: could not copy the luma plane (%d)", __func__, failed);
        return KYV_ALG_INVALID_INPUT;
    }
    mInputTimestamp = frame->getTimestamp();
    mPrepared = true;
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvZXingBarcodeWrapper::process() {
    if (mConfig == nullptr || !mConfig->enable) {
        clearInputFrames();
        return KYV_ALG_SUCCESS;
    }
    if (mResults == nullptr) {
        KYV_LOGE("%s: no results object", __func__);
        clearInputFrames();
        return KYV_ALG_OBJECT_MISSING;
    }
    if (!mPrepared) {
        // The decoder still holds the image of an earlier run (or none).
        KYV_LOGE("%s: no prepared input frame", __func__);
        clearInputFrames();
        return kNotPrepared;
    }
    // Cleared before the decode, so one image is never decoded twice.
    mPrepared = false;
    // Turns repeat every 4 runs and thresholds every 3, so 12 runs go through every pairing. Run
    // 6, for example, uses two quarter turns and the global histogram.
    mLastStatus = mDecoder.processImageQR(&mResults->decodeResult, mFrameCount % 3 != 0, mFrameCount);
    // Failed decodes count too, so the next run moves on to another turn.
    ++mFrameCount;
    appendResults(*mResults);
    // Finding no barcode is an ordinary outcome and is not reported as a failure.
    const bool failed = mLastStatus != 0 && mLastStatus != ZXingCPP::kNotFound;
    if (failed) KYV_LOGE("%s, bar code error=%d", __func__, mLastStatus);
    clearInputFrames();
    return failed ? kDecoderFailed : KYV_ALG_SUCCESS;
}

void KyvZXingBarcodeWrapper::appendResults(Kyv_barcodeDecodeResults_Zxing_t& results) const {
    if (mLastStatus != 0) {
        results.mValid = false;
        return;
    }
    const std::string& format = results.decodeResult.format;
    if (format.empty() || format == "NONE") {
        results.mValid = false;
        return;
    }
    if (results.decodeResult.confidence > 50) results.mValid = true;
    // Also reached with confidence 50, where the time moves on but the flag keeps its earlier
    // value.
    results.timeStamp = mInputTimestamp;
}

}  // namespace kyv
