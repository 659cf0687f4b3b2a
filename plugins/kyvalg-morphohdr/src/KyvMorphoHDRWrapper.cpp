// KyvMorphoHDRWrapper: merges three bracketed frames into one with the easy-HDR engine.
//
// Runs on the HDR adapter's snapshot-process thread: prepare sizes and
// allocates the engine's scratch, sets the engine up and tunes it from the
// configuration, and writes each frame's luma mean, frame number and
// luma-histogram covariance into the Out parameters; process runs the merge
// into the first output frame and writes status, merge result and
// processing time. cancelAsync (another thread) suspends a running merge.
#include "KyvMorphoHDRWrapper.h"

#include <ctime>
#include <sstream>

#include "KyvAlgorithmIds.h"
#include "KyvFrameData.h"
#include "KyvMorphoTexts.h"

// Drives one HDR merge through an engine context that lives from prepare to the end of process.
// prepare leaves the scratch buffer, the context and the image descriptors in members, and process
// uses them up, so each process needs its own successful prepare before it. Both poll isCanceled
// between steps, while abortProcessing reaches into a merge that is already running. Results leave
// through the Out parameters, which the text getters read back later.
#define LOG_TAG "KyvHDRWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// The processor clock in the units the wrapper base keeps (microseconds
// where CLOCKS_PER_SEC is a million).
int64_t processorClock() { return static_cast<int64_t>(std::clock()); }

// Frame number 12 with value 41.5 gives "( 12 ) 41.5; ", trailing space included. With no Out
// parameters the text keeps its shape of three entries, all zeros.
std::string frameValues(const KyvHDROutParams* out, bool luma) {
    std::ostringstream text;
    for (size_t i = 0; i < KyvHDROutParams::kFrames; ++i) {
        text << "( " << (out != nullptr ? out->frameNumber[i] : 0) << " ) "
             << (out != nullptr ? (luma ? out->luma[i] : out->yHistCovariance[i]) : 0.0f) << "; ";
    }
    return text.str();
}

}  // namespace

const uint32_t KyvMorphoHDRWrapper::algorithmID = KYV_ALGO_HDR;
const char* const KyvMorphoHDRWrapper::algorithmName = "KyvHDR";
const char* const KyvMorphoHDRWrapper::algorithmVersion = "00.00.000";

KyvMorphoHDRWrapper::KyvMorphoHDRWrapper(KyvAlgWrapperParent* parent, sp<KyvHDRInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mHdrInterface(interface) {
    // The configuration is picked up once, here, so it has to be in the In parameters before the
    // wrapper is made. Without one mConfig stays null, and later steps fall back to zeros.
    if (mHdrInterface != nullptr && mHdrInterface->getInParams() != nullptr) {
        mConfig = mHdrInterface->getInParams()->mConfig;
    }
    mMinInputFrames = 3;
    mMinOutputFrames = 1;
    mAlgStatusMeta.statusName = "MorphoHDR";
    setLogTag(LOG_TAG);
    KYV_LOGAD(kDebugIndex, "%s Morpho HDR version: %s", __func__, morpho_EasyHDR_getVersion());
}

KyvMorphoHDRWrapper::~KyvMorphoHDRWrapper() {
    // A wrapper dropped between prepare and the end of process still holds
    // an engine context over its scratch: end it before the scratch goes.
    finalizeMorpho();
    cleanup();
    mConfig.reset();
    mHdrInterface.clear();
}

// Drops both references to the scratch, the one in mScratchBuffers and mScratch itself; clearing
// only the member would leave the list holding the buffer. The search has to come before the clear
// because it compares against mScratch. A second call finds mScratch null and only resets the
// size.
void KyvMorphoHDRWrapper::cleanup() {
    if (mScratch != nullptr) {
        for (auto it = mScratchBuffers.begin(); it != mScratchBuffers.end(); ++it) {
            if (*it == mScratch) {
                mScratchBuffers.erase(it);
                // The erase has invalidated the iterator, so the loop must not go on.
                break;
            }
        }
        mScratch.clear();
    }
    mScratchSize = 0;
}

void KyvMorphoHDRWrapper::finalizeMorpho() {
    // The flag makes repeated calls harmless: process ends the context itself, and the destructor
    // then calls here again.
    if (!mEngineReady) return;
    morpho_EasyHDR_finalize(&mContext);
    mEngineReady = false;
}

// The caller passes its own name because __func__ in here would log "cancelled" instead of prepare
// or process.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoHDRWrapper::cancelled(const char* operation, bool release) {
    KYV_LOGD("%s: algorithm canceled", operation);
    if (release) {
        cleanup();
        finalizeMorpho();
    }
    return KYV_ALG_CANCELLED;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoHDRWrapper::configure() {
    // Exactly three are accepted: four frames are refused just as two are, because mInputImages
    // and the merge call are fixed at three.
    if (mInputFrames.size() != 3) {
        KYV_LOGE("%s Not enough input frames", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    for (const sp<KyvPixelFrameData>& frame : mInputFrames) {
        if (frame == nullptr) {
            KYV_LOGE("%s Not enough input frames", __func__);
            return KYV_ALG_INVALID_INPUT;
        }
    }
    // Size and colour space are taken from the first frame alone and stand for the whole merge, so
    // the other two frames must share them.
    const sp<KyvPixelFrameData>& first = mInputFrames[0];
    first->checkAndMapBuffers();
    mFormat = morphoFormatName(first->getColorSpace());
    if (mFormat == nullptr) {
        KYV_LOGE("%s Unsupported colour space %d", __func__, first->getColorSpace());
        return KYV_ALG_INVALID_INPUT;
    }
    // setUpEngine later gives the engine this same ratio, so the buffer size has to be asked for
    // with it. Both places use 0 when there is no configuration.
    const int32_t shrink = mConfig ? mConfig->shrinkRatio : 0;
    mScratchSize = morpho_EasyHDR_getBufferSize(first->getWidth(), first->getHeight(), mFormat, shrink);
    // Catches zero as well as a negative result before either reaches the allocation.
    if (mScratchSize < 1) {
        KYV_LOGE("%s The size of morpho scratch buffer doesn't make sense", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    mScratch = allocateInternalScratch(mScratchSize, 0);
    if (mScratch == nullptr) {
        KYV_LOGE("%s Memory allocation failed", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    return KYV_ALG_SUCCESS;
}

// Describes the frame to the engine without copying pixels: the planes are pointers into the
// frame's buffers. The frame must therefore stay alive until the merge in process is over. A
// missing buffer gives a null plane.
void KyvMorphoHDRWrapper::fillImage(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image) {
    frame->checkAndMapBuffers();
    image.width = frame->getWidth();
    image.height = frame->getHeight();
    image.plane[0] = frame->getLumaBuffer() != nullptr ? frame->getLumaBuffer()->getData() : nullptr;
    image.plane[1] = frame->getChromaBuffer() != nullptr ? frame->getChromaBuffer()->getData() : nullptr;
    image.pitch[0] = frame->getStride();
    // Interleaved chroma has half as many samples across but two bytes for each, so its rows are
    // as long as luma rows: 4000 luma bytes match 2000 pairs of 2 bytes. One stride serves both
    // planes.
    image.pitch[1] = frame->getStride();
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoHDRWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    // Nothing has been set up by this call yet, so nothing is released; the later checks pass true
    // because the scratch, and then the context, exist by then.
    if (isCanceled()) return cancelled(__func__, false);
    // process subtracts this start value, so the reported time covers prepare as well as the
    // merge.
    mProcStart = processorClock();
    if (configure() != KYV_ALG_SUCCESS) {
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    if (isCanceled()) return cancelled(__func__, true);
    finalizeMorpho();  // a second prepare starts afresh
    if (morpho_EasyHDR_initialize(&mContext, mScratch->getData(), mScratchSize, 4, 0) != MORPHO_OK) {
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    // Set only after initialize has succeeded, since the flag is what lets finalizeMorpho and
    // abortProcessing touch the context.
    mEngineReady = true;
    if (isCanceled()) return cancelled(__func__, true);
    const Kyv_algStatus_t status = setUpEngine();
    if (status != KYV_ALG_SUCCESS) return status;
    if (isCanceled()) return cancelled(__func__, true);
    if (mConfig && mConfig->frameDump) dumpInputFrames();
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoHDRWrapper::setUpEngine() {
    // Messages name prepare, the public step, where __func__ would name this helper.
    const char* operation = "prepare";
    auto fail = [&](const char* message) {
        // The message is itself the format string, so each one passed in needs exactly one %s for
        // the operation.
        if (message != nullptr) KYV_LOGE(message, operation);
        cleanup();
        finalizeMorpho();
        return KYV_ALG_INVALID_INPUT;
    };
    if (morpho_EasyHDR_setImageFormat(&mContext, mFormat) != MORPHO_OK) return fail("%s setImageFormat failed");
    if (morpho_EasyHDR_setZoom(&mContext, 1.0) != MORPHO_OK) return fail("%s setZoom failed");

    for (size_t i = 0; i < 3; ++i) fillImage(mInputFrames[i], mInputImages[i]);
    KyvHDROutParams* out = mHdrInterface != nullptr ? mHdrInterface->getOutParams().get() : nullptr;
    // The Out parameters hold three frames; further records have no place.
    const size_t records = std::min(mInputFramesData.size(), KyvHDROutParams::kFrames);
    // With two records, entries 0 and 1 are written and entry 2 keeps what it held. A null record
    // likewise leaves its entry alone, whereas a record without analysis sets its two statistics
    // to 0.
    for (size_t i = 0; out != nullptr && i < records; ++i) {
        const sp<KyvFrameData_t> record = mInputFramesData.at<KyvFrameData_t>(i);
        if (record == nullptr) continue;
        out->frameNumber[i] = static_cast<int64_t>(record->mFrameId.load());
        // A record without analysis has no statistics: its values read 0.
        out->luma[i] = 0.0f;
        out->yHistCovariance[i] = 0.0f;
        if (record->mAnalysisData != nullptr) {
            // Both values are read from one local copy of the statistics, so they belong together.
            const Kyv_frameStats_t stats = record->mAnalysisData->getFrameStats();
            out->luma[i] = stats.FrameLuma.mean;
            out->yHistCovariance[i] = stats.yhist_covariance;
        }
    }
    // configure checks only the inputs, so the output frame is checked here, before fillImage
    // dereferences it.
    if (mOutputFrames.empty() || mOutputFrames[0] == nullptr) return fail(" %s No output buffer");
    fillImage(mOutputFrames[0], mOutputImage);

    // Stands in for a missing configuration, so the setters below then receive the record's
    // defaults, all 0.
    const Kyv_Morpho_HDR_t empty;
    const Kyv_Morpho_HDR_t& c = mConfig ? *mConfig : empty;
    KYV_LOGAD(kDebugIndex, "========= Beginning Dumping of Morpho HDR Params =========");
    KYV_LOGAD(kDebugIndex,
              "ghost_det_sen_level: %d, ghost_rate_thres: %d, contrast_level: %d, dr_check_params: %d, "
              "saturation_level: %d, ghost_rem_strength_level: %d, rel_rect_rate_thres: %d, shrink_ratio: %d",
              c.ghostDetSenLevel, c.ghostRateThres, c.contrastLevel, c.drCheckParams, c.saturationLevel,
              c.ghostRemStrengthLevel, c.relRectRateThres, c.shrinkRatio);
    KYV_LOGAD(kDebugIndex, "========= Ending Dumping of Morpho HDR Params =========");
    // From here on the setters' results are only logged: a refused tuning value does not fail
    // prepare, unlike the image format and zoom above.
    int32_t r = morpho_EasyHDR_setFMSigma(&mContext, 150);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setFMSigma 0x%08x", static_cast<unsigned>(r));
    r = morpho_EasyHDR_setGhostDetectionSensitivityLevel(&mContext, c.ghostDetSenLevel);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setGhostDetectionSensitivityLevel 0x%08x", static_cast<unsigned>(r));
    r = morpho_EasyHDR_setGhostRateThreshold(&mContext, c.ghostRateThres);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setGhostRateThreshold 0x%08x", static_cast<unsigned>(r));
    r = morpho_EasyHDR_setReliableRectRateThreshold(&mContext, c.relRectRateThres);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setReliableRectRateThreshold 0x%08x", static_cast<unsigned>(r));
    r = morpho_EasyHDR_setFMColorCorrectionLevels(&mContext, c.contrastLevel, c.saturationLevel);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setFMColorCorrectionLevels 0x%08x", static_cast<unsigned>(r));
    r = morpho_EasyHDR_setDRCheckerSensitivityLevel(&mContext, c.drCheckParams);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setDRCheckerEnabled 0x%08x", static_cast<unsigned>(r));
    r = morpho_EasyHDR_setGhostDetectionShrinkRatio(&mContext, c.shrinkRatio);
    KYV_LOGAD(kDebugIndex, "morpho_EasyHDR_setGhostDetectionShrinkRatio 0x%08x", static_cast<unsigned>(r));
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoHDRWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) return cancelled(__func__, true);
    // Also true for a second process without a new prepare, because the first one finalises the
    // context on its way out.
    if (!mEngineReady) {
        KYV_LOGE("%s: HDR merge failed: engine not prepared", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    if (!enterProcessing()) {
        // A cancel request already pending: the engine is released, no line.
        cleanup();
        finalizeMorpho();
        return KYV_ALG_CANCELLED;
    }
    morpho_ImageDataEx* inputs[3] = {&mInputImages[0], &mInputImages[1], &mInputImages[2]};
    int32_t lastResult = morpho_EasyHDR_mergeEx(&mContext, &mOutputImage, inputs, 3);
    mAlgStatusMeta.lastVendorResult = lastResult;
    // Closes the window opened by enterProcessing before any path below finalises the context, so
    // a cancel that arrives later has no merge to suspend.
    leaveProcessing();
    // Tested ahead of the general error check so that a suspended merge is reported as cancelled
    // rather than failed. The Out parameters are not written on this path.
    if (lastResult == MORPHO_EASYHDR_SUSPENDED) {
        cleanup();
        finalizeMorpho();
        KYV_LOGAD(kDebugIndex, "%s: HDR cancel request completed. Cancel duration is %d ms", __func__,
                  static_cast<int>(ns2ms(systemTime(SYSTEM_TIME_MONOTONIC) - getCancelTime())));
        return KYV_ALG_CANCELLED;
    }
    if (lastResult != MORPHO_OK) {
        KYV_LOGE("%s: HDR merge failed: %d", __func__, lastResult);
    } else {
        if (isCanceled()) return cancelled(__func__, true);
        // MORPHO_OK says only that the call ran; the merge status tells how the merge went. It
        // replaces lastResult, so a nonzero status makes process return KYV_ALG_INVALID_INPUT even
        // though the engine call succeeded. It must be read while the context is still up.
        lastResult = morpho_EasyHDR_getMergeStatus(&mContext);
        mAlgStatusMeta.algStatus = lastResult;
        mAlgStatusMeta.inputFramesGiven = 3;
        mAlgStatusMeta.inputFramesRequired = 3;
        KYV_LOGAD(kDebugIndex, "%s: Merge status: %d", __func__, lastResult);
        if (lastResult != 0) KYV_LOGE("%s: HDR merge failed status: %d", __func__, lastResult);
    }
    mAlgStatusMeta.lastVendorResult = lastResult;
    if (isCanceled()) return cancelled(__func__, true);
    cleanup();
    finalizeMorpho();
    const Kyv_algStatus_t result = lastResult == 0 ? KYV_ALG_SUCCESS : KYV_ALG_INVALID_INPUT;
    mProcEnd = processorClock();
    // With a million ticks per second, 250000 ticks give 250 ms. std::clock counts processor time
    // of the whole process, so parallel threads add up and waiting does not count.
    mProcessingTime = static_cast<uint32_t>(static_cast<double>(mProcEnd - mProcStart) / 1000.0);
    KYV_LOGD("Time to process %s is: %d", mName.c_str(), static_cast<int>(mProcessingTime));
    KyvHDROutParams* out = mHdrInterface != nullptr ? mHdrInterface->getOutParams().get() : nullptr;
    if (out != nullptr) {
        out->status = translateAlgResult(result);
        // Holds the engine's error code if the merge call failed, otherwise the merge status.
        out->mergeResult = lastResult;
        out->processingTime = static_cast<int32_t>(mProcessingTime);
    }
    if (mConfig && mConfig->frameDump) dumpOutputFrames();
    // Scratch and context are already gone, so only the return value changes; the Out parameters
    // keep the results written above.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return result;
}

std::shared_ptr<KyvVendorData> KyvMorphoHDRWrapper::getVendorData() { return nullptr; }

int32_t KyvMorphoHDRWrapper::getMemRequired() { return 0; }

// Runs on the cancelling thread while process is inside mergeEx. The suspended merge then returns
// MORPHO_EASYHDR_SUSPENDED, and process does the releasing on its own thread.
void KyvMorphoHDRWrapper::abortProcessing() {
    if (mEngineReady) morpho_EasyHDR_suspend(&mContext);
}

std::string KyvMorphoHDRWrapper::getLuma() const {
    return frameValues(mHdrInterface != nullptr ? mHdrInterface->getOutParams().get() : nullptr, true);
}

std::string KyvMorphoHDRWrapper::getYHistCovariance() const {
    return frameValues(mHdrInterface != nullptr ? mHdrInterface->getOutParams().get() : nullptr, false);
}

// 0 means a clean merge, but it is also the value before process has written a result and when
// there are no Out parameters.
int32_t KyvMorphoHDRWrapper::getAlgorithmResult() const {
    const KyvHDROutParams* out = mHdrInterface != nullptr ? mHdrInterface->getOutParams().get() : nullptr;
    return out != nullptr ? out->mergeResult : 0;
}

const char* KyvMorphoHDRWrapper::translateAlgSpecificStatus(uint32_t status) {
    // Values are matched whole, not bit by bit. The parameter is unsigned, so a status with only
    // the sign bit set matches 0x80000000.
    switch (status) {
        case 1: return "Merge: ALIGNMENT_FAILURE";
        case 2: return "Merge: EXP_ESTIMATION_FAILURE";
        case 4: return "Merge: MOSTLY_GHOST";
        case 32: return "Merge: POSSIBLE_HALO";
        case 0x80000000u: return "Merge: ERROR_INTERNAL";
        default: return "Merge: SUCCESS";
    }
}

const char* KyvMorphoHDRWrapper::translateAlgSpecificError(uint32_t code) { return morphoResultText(code); }

}  // namespace kyv
