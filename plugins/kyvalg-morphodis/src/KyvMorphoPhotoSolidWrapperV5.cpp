// KyvMorphoPhotoSolidWrapperV5: the stabiliser plug-in's wrapper over the version-5 engine, and its factory.
//
// prepare checks the chosen row and the frames, sets the engine up in one
// scratch buffer of the size it asks for and applies the row's settings;
// process hands the engine the output frame and every input frame, takes the
// merge, reads each frame's merge status, the sharpest frame and the
// engine's version, and builds the 139-byte block of the run. Both run on the
// owner's processing thread; a cancel from another thread meets them only
// under the template's processing lock.
#include "KyvMorphoPhotoSolidWrapperV5.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "KyvDebugGlobals.h"
#include "KyvMorphoDisExports.h"
#include "KyvMorphoTexts.h"
#include "KyvTime.h"
#include "KyvVendorData.h"

#define LOG_TAG "Kyv_PS_Wrapper_v5"
#include "KyvLog.h"

namespace kyv {

namespace {

// Position of this plug-in's switch in gKyvAlgorithmDebugFlags; the factory at the end of the file
// reads the same entry.
constexpr int kDebugIndex = 6;
constexpr int32_t kEngineCanceled = MORPHO_IMAGE_STABILIZER_CANCELED;
// Stored as the last vendor result when a frame has no usable plane. No engine call stands behind
// it, but being non-zero it marks the run as failed just as an engine error does.
constexpr int32_t kMissingPlane = static_cast<int32_t>(0xC0000000u);

}  // namespace

KyvMorphoPhotoSolidWrapperV5::KyvMorphoPhotoSolidWrapperV5(KyvAlgWrapperParent* parent,
                                                           sp<KyvPhotoSolidInterface> interface)
    : KyvMorphoPhotoSolidWrapper(parent, std::move(interface)) {
    setLogTag(LOG_TAG);
    mAlgStatusMeta.statusName = "MorphoPSv5";
}

KyvMorphoPhotoSolidWrapperV5::~KyvMorphoPhotoSolidWrapperV5() {
    // The engine is finalized here while the scratch buffer it was given still exists. Dropping
    // the block afterwards gives up this wrapper's reference alone; a container from getVendorData
    // holds its own.
    cleanup();
    mMetablock.reset();
}

// Follows interface, In parameters and configuration, and yields null when a link is absent or
// asVersion5 finds another kind. The pointer is borrowed from the configuration, so it must not be
// used after the In parameters let that configuration go.
const Kyv_DISConfig_Vndr2_ver5_t* KyvMorphoPhotoSolidWrapperV5::settings() const {
    const sp<KyvPhotoSolidInParams>& in = mPhotoSolidInterface != nullptr ? mPhotoSolidInterface->getInParams()
                                                                           : sp<KyvPhotoSolidInParams>();
    return in != nullptr && in->mConfig ? in->mConfig->asVersion5() : nullptr;
}

const Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t* KyvMorphoPhotoSolidWrapperV5::selectedRow(
        const char* caller) const {
    const Kyv_DISConfig_Vndr2_ver5_t* config = settings();
    if (config == nullptr) {
        KYV_LOGE("%s: no version 5 settings", caller);
        return nullptr;
    }
    // Both indexes are checked before the array is touched: with one level of ten rows, profile 0
    // with row 9 passes, while profile 1 or row 10 is refused. The result points into the shared
    // configuration and is not a copy.
    if (mProfileIndex >= Kyv_DISConfig_Vndr2_ver5_t::kLevelCount ||
        mDynamicIndex >= Kyv_DISConfig_Vndr2_ver5_t::kRowCount) {
        KYV_LOGE("%s: no tuning row at profile %u, row %u", caller, mProfileIndex, mDynamicIndex);
        return nullptr;
    }
    return &config->rows[mProfileIndex][mDynamicIndex];
}

const char* KyvMorphoPhotoSolidWrapperV5::translateAlgSpecificStatus(uint32_t code) {
    switch (code) {
        case 1:
            return "Merge: INVALID_MOTION";
        case 2:
            return "Merge: INSUFFICIENT_SHARPNESS";
        case 3:
            return "Merge: MOSTLY_GHOST";
        case 4:
            return "Merge: STATUS_SKIP";
        default:
            return "Merge: SUCCESS";
    }
}

const char* KyvMorphoPhotoSolidWrapperV5::translateAlgSpecificError(uint32_t code) { return morphoResultText(code); }

// Does nothing before prepare has made a context or after cleanup has dropped it. When the
// interrupted engine call returns the cancel code, endProcessing on the processing thread does the
// cleaning up, so nothing is freed here.
void KyvMorphoPhotoSolidWrapperV5::abortProcessing() {
    if (mContext != nullptr) morpho_ImageStabilizer5_cancel(mContext.get());
}

// Makes the context, the format name and the scratch buffer, in that order, since the buffer size
// depends on the format. A failure leaves what was already made in place; prepare calls cleanup
// for it.
int32_t KyvMorphoPhotoSolidWrapperV5::configure() {
    // make_unique value-initialises the structure, so p starts null. cleanup and process both test
    // p to tell a set-up engine from a bare context.
    mContext = std::make_unique<morpho_ImageStabilizer5>();
    if (mInputFrames.empty() || mInputFrames[0] == nullptr) return KYV_ALG_INVALID_INPUT;
    const sp<KyvPixelFrameData>& first = mInputFrames[0];
    mFormat = morphoFormatName(first->getColorSpace());
    if (mFormat == nullptr) {
        KYV_LOGE("%s: no engine format for colour space %d", __func__, first->getColorSpace());
        return KYV_ALG_INVALID_INPUT;
    }
    // The size is asked for the first frame's dimensions and the present number of frames. process
    // counts mInputFrames again, so the list must keep its length and frame size between the two
    // calls.
    mScratchSize = morpho_ImageStabilizer5_getBufferSize(first->getWidth(), first->getHeight(),
                                                         static_cast<int32_t>(mInputFrames.size()), mFormat);
    if (mScratchSize <= 0) {
        KYV_LOGE("%s The size of morpho scratch buffer doesn't make sense", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    mScratch = allocateInternalScratch(mScratchSize, 0);
    if (mScratch == nullptr) {
        KYV_LOGE("%s Memory allocation failed", __func__);
        return KYV_ALG_NO_MEMORY;
    }
    return KYV_ALG_SUCCESS;
}

// Takes the engine down in reverse order of set-up: reset, finalize, context, scratch. A second
// call finds the context and scratch gone and does nothing more, so error paths and the destructor
// may both call it.
void KyvMorphoPhotoSolidWrapperV5::cleanup() {
    if (mContext != nullptr && mContext->p != nullptr) {
        // These comparisons rely on the order of the state enumerators. A context whose initialize
        // failed is still at ENGINE_NONE and is not finalized; one that has been started but given
        // no frame is finalized without a reset.
        if (mEngineState > ENGINE_STARTED) morpho_ImageStabilizer5_reset(mContext.get());
        if (mEngineState > ENGINE_NONE) morpho_ImageStabilizer5_finalize(mContext.get());
    }
    mEngineState = ENGINE_NONE;
    mContext.reset();
    if (mScratch != nullptr) {
        // The buffer is taken out of mScratchBuffers as well as mScratch, because a reference left
        // in the list would keep the memory alive. This must follow finalize, as the engine was
        // initialised on this memory.
        mScratchBuffers.erase(std::remove(mScratchBuffers.begin(), mScratchBuffers.end(), mScratch),
                              mScratchBuffers.end());
        mScratch.clear();
    }
}

// Common exit for a cancel noticed between engine calls. It destroys the context, so callers must
// return at once and not use their local engine pointer again.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoPhotoSolidWrapperV5::cancelled(const char* operation) {
    KYV_LOGD("%s: algorithm canceled", operation);
    cleanup();
    return KYV_ALG_CANCELLED;
}

// On success the context, scratch buffer and state ENGINE_INITIALIZED are left for process. Once
// configure has been called, every failing or cancelled path runs cleanup first, so nothing half
// set up remains.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoPhotoSolidWrapperV5::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    const auto* row = selectedRow(__func__);
    if (row == nullptr) return KYV_ALG_INVALID_INPUT;
    KYV_LOGAD(kDebugIndex, "%s: profIndex:%u, dynIndex:%u, input:%zu, required frames:%d", __func__, mProfileIndex,
              mDynamicIndex, mInputFrames.size(), row->numFrames);
    if (gKyvAlgorithmDebugFlags[kDebugIndex].load() != 0) row->DEBUG_logInfo();
    // The size is widened to a signed type so that the comparison with the signed row value stays
    // signed. Four frames for a row asking six are refused; eight are accepted, and all eight go
    // to the engine. A row asking zero still needs one frame.
    if (mInputFrames.empty() || static_cast<int64_t>(mInputFrames.size()) < row->numFrames) {
        KYV_LOGE("%s Not enough input frames, only %zu frames, require %d frames", __func__, mInputFrames.size(),
                 row->numFrames);
        return KYV_ALG_INVALID_INPUT;
    }
    // configure tells bad input from lack of memory, but both leave prepare as
    // KYV_ALG_INVALID_INPUT; the log line is where they differ.
    if (configure() != KYV_ALG_SUCCESS) {
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    const sp<KyvPixelFrameData>& first = mInputFrames[0];
    const int32_t count = static_cast<int32_t>(mInputFrames.size());
    morpho_ImageStabilizer5* c = mContext.get();
    int32_t ret = morpho_ImageStabilizer5_initialize(c, mScratch->getData(), mScratchSize, first->getWidth(),
                                                     first->getHeight(), count);
    mAlgStatusMeta.lastVendorResult = ret;
    if (ret != 0) {
        KYV_LOGE("%s: Error initializing module, %d", __func__, ret);
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    // Raised only after initialize succeeded, because cleanup takes any state above ENGINE_NONE as
    // a reason to finalize.
    mEngineState = ENGINE_INITIALIZED;
    KYV_LOGAD(kDebugIndex, "%s: Initializing MorphoPhotoSolidV5 successful", __func__);
    if (isCanceled()) return cancelled(__func__);
    // The settings go to the engine one at a time; the first it refuses ends the step.
    struct Step {
        const char* name;
        std::function<int32_t()> apply;
    };
    // The lambdas capture c, row and count by reference, so the table must not outlive this call.
    // Adding a setting means adding an entry whose function returns 0 on success; the loop below
    // deals with the error.
    const Step steps[] = {
            {"setImageFormat", [&] { return morpho_ImageStabilizer5_setImageFormat(c, mFormat); }},
            {"setNumberOfMergeImages", [&] { return morpho_ImageStabilizer5_setNumberOfMergeImages(c, count); }},
            {"setObjBlurDetectionLevel",
             [&] { return morpho_ImageStabilizer5_setObjBlurDetectionLevel(c, static_cast<double>(row->blurDetectLvl)); }},
            {"setTexturePreservationLevel",
             [&] { return morpho_ImageStabilizer5_setTexturePreservationLevel(c, row->texPreserveLvl); }},
            {"setSharpnessEnhanceLevel",
             [&] { return morpho_ImageStabilizer5_setSharpnessEnhanceLevel(c, row->sharpnessLvl); }},
            {"setSharpnessEnhanceScales",
             [&] {
                 // The engine takes doubles while the row holds floats. Widening is exact, and
                 // creatMetaBlock narrows the values it reads back to float again.
                 return morpho_ImageStabilizer5_setSharpnessEnhanceScales(c, static_cast<double>(row->sharpnessScale1),
                                                                          static_cast<double>(row->sharpnessScale2));
             }},
            {"setLumaNoiseReductionTable",
             [&] { return morpho_ImageStabilizer5_setLumaNoiseReductionTable(c, row->lumaNrTbl, count); }},
            {"setLumaNoiseReductionCoeff",
             [&] { return morpho_ImageStabilizer5_setLumaNoiseReductionCoeff(c, row->lumaNrCoeff); }},
            {"setChromaNoiseReductionTable",
             [&] { return morpho_ImageStabilizer5_setChromaNoiseReductionTable(c, row->chromaNrTbl, count); }},
            {"setChromaNoiseReductionCoeff",
             [&] { return morpho_ImageStabilizer5_setChromaNoiseReductionCoeff(c, row->chromaNrCoeff); }},
            {"setChromaNoiseReductionIteration",
             [&] { return morpho_ImageStabilizer5_setChromaNoiseReductionIteration(c, row->chromaNrIter); }},
            // Only asked for by the row, and its answer is not a reason to stop.
            {nullptr,
             [&] {
                 // The value 1 switches this on; any other value leaves the engine's own setting.
                 // The entry returns 0 whatever the engine answers, so its null name never reaches
                 // the error line that prints it.
                 if (row->weakUvNr == 1) morpho_ImageStabilizer5_setWeakUvNrIteration(c, 1);
                 return 0;
             }},
            {"setAutoScaling", [&] { return morpho_ImageStabilizer5_setAutoScaling(c, 1); }},
            {"saturation", [&] { return morpho_ImageStabilizer5_setSaturationLevel(c, row->saturation); }},
            {"gain", [&] { return morpho_ImageStabilizer5_setGain(c, row->gain); }},
            {"gamma", [&] { return morpho_ImageStabilizer5_setGamma(c, row->gamma); }},
    };
    for (const Step& step : steps) {
        const int32_t result = step.apply();
        if (result != 0) {
            // Kept for the status record, since the caller itself gets the general
            // KYV_ALG_INVALID_INPUT.
            mAlgStatusMeta.lastVendorResult = result;
            KYV_LOGE("%s: Error %s, %d", __func__, step.name, result);
            cleanup();
            return KYV_ALG_INVALID_INPUT;
        }
    }
    KYV_LOGAD(kDebugIndex, "%s: Setting parameters MorphoPhotoSolid successful", __func__);
    return KYV_ALG_SUCCESS;
}

// Describes a frame to the engine without copying pixels. The image borrows the plane addresses,
// so the frame must keep its buffers mapped until the engine has finished with them. False means
// no frame, a failed mapping or a missing plane.
bool KyvMorphoPhotoSolidWrapperV5::convertImageDataEx(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image) {
    if (frame == nullptr || frame->checkAndMapBuffers() != 0) return false;
    const sp<KyvAdvBuffer> lumaBuffer = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chromaBuffer = frame->getChromaBuffer();
    uint8_t* luma = lumaBuffer != nullptr ? lumaBuffer->getData() : nullptr;
    uint8_t* chroma = chromaBuffer != nullptr ? chromaBuffer->getData() : nullptr;
    image.width = frame->getWidth();
    image.height = frame->getHeight();
    image.plane[0] = luma;
    image.plane[1] = chroma;
    // Chroma is passed as a single plane with the same stride as luma, so the third plane stays
    // empty.
    image.plane[2] = nullptr;
    image.pitch[0] = frame->getStride();
    image.pitch[1] = frame->getStride();
    image.pitch[2] = 0;
    return luma != nullptr && chroma != nullptr;
}

// Opens the bracket around one engine call. After true, endProcessing must follow on every path,
// or the template's processing section stays entered. After false the context is already gone and
// the caller returns KYV_ALG_CANCELLED.
bool KyvMorphoPhotoSolidWrapperV5::beginProcessing() {
    if (enterProcessing()) return true;
    cleanup();
    return false;
}

// Closes the bracket and picks out the engine's cancel. Any other result, errors included, comes
// back as KYV_ALG_SUCCESS, so the caller must still test the engine's value itself.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoPhotoSolidWrapperV5::endProcessing(int32_t vendorResult) {
    // Left before cleanup, so the context is destroyed outside the processing section.
    leaveProcessing();
    if (vendorResult != kEngineCanceled) return KYV_ALG_SUCCESS;
    cleanup();
    KYV_LOGD("Photosolid cancel request completed. Cancel duration is %d ms",
             static_cast<int>((systemTime(SYSTEM_TIME_MONOTONIC) - getCancelTime()) / 1000000));
    return KYV_ALG_CANCELLED;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoPhotoSolidWrapperV5::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) return cancelled(__func__);
    // Cleared because the final result is taken from this field too; a value left by an earlier
    // call would turn a good run into a failure.
    mAlgStatusMeta.lastVendorResult = 0;
    if (mInputFrames.empty()) {
        KYV_LOGE("%s: No input frames", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    // A context lasts for one run: process ends in cleanup, so a second call without a new prepare
    // is refused here.
    if (mContext == nullptr || mContext->p == nullptr) {
        KYV_LOGE("%s: Instance nullptr", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    const Kyv_DISConfig_Vndr2_ver5_t* config = settings();
    const sp<KyvPhotoSolidOutParams> out =
            mPhotoSolidInterface != nullptr ? mPhotoSolidInterface->getOutParams() : sp<KyvPhotoSolidOutParams>();
    morpho_ImageStabilizer5* c = mContext.get();
    const int32_t count = static_cast<int32_t>(mInputFrames.size());
    bool failed = false;
    Kyv_algStatus_t early = KYV_ALG_SUCCESS;
    morpho_ImageDataEx output{};
    // The loop runs once and serves as a common exit. A failure breaks out to the cleanup and run
    // status below, whereas a cancel returns directly, its helper having already cleaned up.
    do {
        if (mOutputFrames.empty() || !convertImageDataEx(mOutputFrames[0], output)) {
            KYV_LOGE("%s: Output buffers nullptr", __func__);
            mAlgStatusMeta.lastVendorResult = kMissingPlane;
            failed = true;
            break;
        }
        if (!beginProcessing()) return KYV_ALG_CANCELLED;
        // The engine is given at least one thread: a configured count of 0, or no configuration,
        // becomes 1. The block records the configured number, so it shows 0 in that case.
        int32_t ret = morpho_ImageStabilizer5_setCoreSetting(c, std::max(1, config != nullptr ? config->threadCount : 1),
                                                            config != nullptr ? config->affinityMask : 0);
        if ((early = endProcessing(ret)) != KYV_ALG_SUCCESS) return early;
        if (ret != 0) {
            mAlgStatusMeta.lastVendorResult = ret;
            KYV_LOGE("%s: Error setCoreSetting, %d", __func__, ret);
            failed = true;
            break;
        }
        if (!beginProcessing()) return KYV_ALG_CANCELLED;
        ret = morpho_ImageStabilizer5_startEx(c, &output, count);
        // Set before the result is examined, so cleanup knows the call was made even when it
        // failed or was cancelled.
        mEngineState = ENGINE_STARTED;
        if ((early = endProcessing(ret)) != KYV_ALG_SUCCESS) return early;
        if (ret != 0) {
            mAlgStatusMeta.lastVendorResult = ret;
            KYV_LOGE("%s: Error in start, %d", __func__, ret);
            failed = true;
            break;
        }
        // Catches a cancel that arrived between engine calls, before more frames are mapped.
        if (isCanceled()) return cancelled(__func__);
        for (int32_t i = 0; i < count && !failed; ++i) {
            morpho_ImageDataEx image{};
            if (!convertImageDataEx(mInputFrames[static_cast<size_t>(i)], image)) {
                KYV_LOGE("%s: Input buffers nullptr, %d", __func__, i);
                mAlgStatusMeta.lastVendorResult = kMissingPlane;
                failed = true;
                break;
            }
            if (!beginProcessing()) return KYV_ALG_CANCELLED;
            // Frames are added in list order, and getMergeStatus is later asked by the same index.
            ret = morpho_ImageStabilizer5_addImageEx(c, &image);
            mEngineState = ENGINE_ADDING;
            if ((early = endProcessing(ret)) != KYV_ALG_SUCCESS) return early;
            if (ret != 0) {
                mAlgStatusMeta.lastVendorResult = ret;
                KYV_LOGE("%s: Error addImageEx, %d", __func__, ret);
                failed = true;
                break;
            }
            if (isCanceled()) return cancelled(__func__);
        }
        // The breaks above leave only the frame loop; this one carries the failure out of the
        // outer block.
        if (failed) break;
        if (!beginProcessing()) return KYV_ALG_CANCELLED;
        ret = morpho_ImageStabilizer5_getResult(c);
        mEngineState = ENGINE_RESULT;
        if ((early = endProcessing(ret)) != KYV_ALG_SUCCESS) return early;
        if (ret != 0) {
            mAlgStatusMeta.lastVendorResult = ret;
            KYV_LOGE("%s: Error ImageStabilizer5_getResult, %d", __func__, ret);
            failed = true;
            break;
        }
        if (isCanceled()) return cancelled(__func__);
        int32_t merged = 0;
        // Status 0 counts as merged, and of the others the last one stays in algStatus. Statuses
        // 0, 3, 0, 1 give two merged frames and algStatus 1, which translateAlgSpecificStatus
        // turns into text.
        for (int32_t i = 0; i < count; ++i) {
            int32_t status = 0;
            morpho_ImageStabilizer5_getMergeStatus(c, &status, i);
            if (status != 0) {
                mAlgStatusMeta.algStatus = status;
            } else {
                ++merged;
            }
        }
        // The record's fourth value is the frames used (merged), the fifth
        // the frames given.
        mAlgStatusMeta.inputFramesGiven = merged;
        mAlgStatusMeta.inputFramesRequired = count;
        KYV_LOGAD(kDebugIndex, "%s: Merged %d frames", __func__, merged);
        if (out != nullptr) {
            out->mergedFrames = merged;
            out->vendorVersion = morpho_ImageStabilizer5_getVersion();
            // Preset so the Out parameter has a defined value if the engine writes none.
            out->sharpestIndex = 0;
            morpho_ImageStabilizer5_getSharpestImageIndex(c, &out->sharpestIndex);
            KYV_LOGAD(kDebugIndex, "%s: Sharpest frameId: %d", __func__, out->sharpestIndex);
        }
        // Must stand after the Out parameters are filled, as the block takes its merged count from
        // them, and before reset and cleanup, as it reads the settings from the live engine.
        creatMetaBlock();
        ret = morpho_ImageStabilizer5_reset(c);
        if (ret != 0) {
            // failed stays false here, but the non-zero vendor result makes the run count as
            // failed below, even though the merge was taken and the block built.
            mAlgStatusMeta.lastVendorResult = ret;
            KYV_LOGE("%s: Error ImageStabilizer5_reset, %d", __func__, ret);
        } else {
            KYV_LOGAD(kDebugIndex, "%s: Successful in processing", __func__);
        }
    } while (false);
    cleanup();
    const Kyv_algStatus_t result =
            (failed || mAlgStatusMeta.lastVendorResult != 0) ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;
    // After a failure ahead of creatMetaBlock this is still the block of an earlier run, and
    // containers already handed out share it, so they see the new status too. Cancelled runs
    // return earlier and leave it alone.
    if (mMetablock != nullptr) mMetablock->setRunStatus(result);
    return result;
}

void KyvMorphoPhotoSolidWrapperV5::creatMetaBlock() {
    // Clears the reserved fields, the version padding and the run status, so nothing from an
    // earlier run remains in the bytes.
    std::memset(&mMetablockImage, 0, sizeof(mMetablockImage));
    const char* version = morpho_ImageStabilizer5_getVersion();
    if (version != nullptr) {
        // Copies at most 50 bytes: a 12-character version leaves 38 zeros behind it, a
        // 60-character one is cut to 50.
        std::memcpy(mMetablockImage.version, version, std::min(std::strlen(version), sizeof(mMetablockImage.version)));
    }
    METABLOCK_MORPHO_PS_CONFIG_V5& b = mMetablockImage;
    b.lux = mLux;
    const auto* row = selectedRow(__func__);
    b.numFrames = row != nullptr ? row->numFrames : 0;
    const Kyv_DISConfig_Vndr2_ver5_t* config = settings();
    b.threadCount = config != nullptr ? config->threadCount : 0;
    b.affinityMask = config != nullptr ? static_cast<int32_t>(config->affinityMask) : 0;
    const sp<KyvPhotoSolidOutParams> out =
            mPhotoSolidInterface != nullptr ? mPhotoSolidInterface->getOutParams() : sp<KyvPhotoSolidOutParams>();
    b.mergedFrames = out != nullptr ? out->mergedFrames : 0;
    // The block is packed: values are read into aligned locals first.
    morpho_ImageStabilizer5* c = mContext.get();
    // Zeros stand for any value a getter does not write, as the getters' results are not checked.
    double blur = 0.0, scale1 = 0.0, scale2 = 0.0;
    float lumaCoeff = 0.0f, chromaCoeff = 0.0f;
    int32_t texture = 0, chromaIteration = 0, saturation = 0, sharpness = 0, contrast = 0, weakUv = 0, autoScaling = 0,
            gain = 0, gamma = 0;
    // The settings are read from the engine rather than copied from the row, so the block shows
    // the values the engine holds.
    morpho_ImageStabilizer5_getObjBlurDetectionLevel(c, &blur);
    morpho_ImageStabilizer5_getTexturePreservationLevel(c, &texture);
    morpho_ImageStabilizer5_getLumaNoiseReductionCoeff(c, &lumaCoeff);
    morpho_ImageStabilizer5_getChromaNoiseReductionCoeff(c, &chromaCoeff);
    morpho_ImageStabilizer5_getChromaNoiseReductionIteration(c, &chromaIteration);
    morpho_ImageStabilizer5_getSaturationLevel(c, &saturation);
    morpho_ImageStabilizer5_getSharpnessEnhanceLevel(c, &sharpness);
    morpho_ImageStabilizer5_getSharpnessEnhanceScales(c, &scale1, &scale2);
    morpho_ImageStabilizer5_getContrastStrength(c, &contrast);
    morpho_ImageStabilizer5_getWeakUvNrIteration(c, &weakUv);
    morpho_ImageStabilizer5_getAutoScaling(c, &autoScaling);
    morpho_ImageStabilizer5_getGain(c, &gain);
    morpho_ImageStabilizer5_getGamma(c, &gamma);
    b.blurDetectionLevel = blur;
    b.texturePreservation = texture;
    b.lumaNrCoeff = lumaCoeff;
    b.chromaNrCoeff = chromaCoeff;
    b.chromaNrIteration = chromaIteration;
    b.saturation = saturation;
    b.sharpnessLevel = sharpness;
    b.sharpnessScale1 = static_cast<float>(scale1);
    b.sharpnessScale2 = static_cast<float>(scale2);
    b.contrast = contrast;
    b.weakUvNrIteration = weakUv;
    b.autoScaling = autoScaling;
    b.gain = gain;
    b.gamma = gamma;
    // Each successful pass here makes a new object, so containers from earlier runs keep their own
    // bytes.
    mMetablock = std::make_shared<KyvMorphoPhotoSolidMetaBlockV5>(mMetablockImage);
}

std::shared_ptr<KyvVendorData> KyvMorphoPhotoSolidWrapperV5::getVendorData() {
    if (mMetablock == nullptr) {
        KYV_LOGE("%s: mMetablock is null", __func__);
        return nullptr;
    }
    auto data = std::make_shared<KyvVendorData>();
    // The container shares the block instead of copying it, so a status written later by process
    // shows through it.
    data->add(std::static_pointer_cast<const KyvMetablock>(mMetablock));
    return data;
}

}  // namespace kyv

extern "C" KYV_ALG_EXPORT kyv::sp<kyv::KyvAlgorithmWrapperBase> makeKyvMorphoPhotoSolidWrapper(
        kyv::KyvAlgWrapperParent* owner, kyv::sp<kyv::KyvPhotoSolidInterface>* interface) {
    // Both the pointer and the interface it refers to are tested before the wrapper is built;
    // owner is passed on unchecked.
    if (interface == nullptr || *interface == nullptr) return nullptr;
    auto wrapper = kyv::sp<kyv::KyvMorphoPhotoSolidWrapperV5>::make(owner, *interface);
    if (kyv::gKyvAlgorithmDebugFlags[6].load() != 0) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "%s", wrapper->mName.c_str());
    return wrapper;
}
