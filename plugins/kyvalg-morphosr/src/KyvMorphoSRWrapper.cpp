// KyvMorphoSRWrapper: the super-resolution plug-in's wrapper over the engine library.
//
// prepare sets the engine up for the burst in one scratch buffer of the size
// it asks for and tunes it; process adds the frames sharpest first (the In
// score map; frames without a score last), each input frame released as the
// engine hands it back, takes the merge into the first output frame and
// builds the 168-byte super-resolution block. Both run on the caller's
// processing thread; cancelAsync (any other thread) meets them only under
// the template's processing lock, and the engine's input-completed callback
// runs inside addImageEx on the processing thread.
#include "KyvMorphoSRWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KyvAlgorithmIds.h"
#include "KyvMorphoSRFunctionTable.h"
#include "KyvSaturatedMath.h"
#include "KyvSRFormat.h"
#include "KyvVendorData.h"

// Runs one burst merge through an engine context, its scratch buffer and mEngineState, which tells
// cleanup whether an engine needs finalizing and process whether prepare has succeeded. Engine
// results are recorded in mAlgStatusMeta.lastVendorResult, from which finish derives the returned
// status. The engine calls in process that set up and carry out the merge are bracketed by
// beginProcessing and endProcessing, with cancellation checked in between. Once process has
// entered the engine, its exits release the engine and the scratch buffer, so another run needs a
// new prepare.
#define LOG_TAG "Kyv_SR_Wrapper"
#include "KyvLog.h"

namespace kyv {

const uint32_t KyvMorphoSRWrapper::algorithmID = KYV_ALGO_SUPER_RESOLUTION;
const char* const KyvMorphoSRWrapper::algorithmName = "KyvSuperResolution";
const char* const KyvMorphoSRWrapper::algorithmVersion = "00.00.000";
const char* const KyvMorphoSRWrapper::interfaceName = "KyvSuperResolutiontInterface";
const char* const KyvMorphoSRWrapper::interfaceVersion = "00.00.000";

namespace {
// Used where the wrapper itself, not the engine, finds the error. Being non-zero, it makes finish
// fail the run when stored as the last result.
constexpr int32_t kUnknownResult = static_cast<int32_t>(0xC0000000u);
constexpr const char* kMergeClock = "start/addImageEx/getOutputImageEx";
}  // namespace

KyvMorphoSRWrapper::KyvMorphoSRWrapper(KyvAlgWrapperParent* parent, sp<KyvSuperResolutionInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mSRInterface(interface) {
    setLogTag(LOG_TAG);
    if (mSRInterface != nullptr) {
        mIn = mSRInterface->getInParams();
        mOut = mSRInterface->getOutParams();
    }
    mMinOutputFrames = 1;
    // This is a copy taken at construction, and 1 without In parameters. prepare reads the In
    // value again, so a later change counts there but not here.
    mMinInputFrames = mIn != nullptr ? mIn->mMinMergeFrames : 1;
    mAlgStatusMeta.statusName = "MorphoSR";
}

KyvMorphoSRWrapper::~KyvMorphoSRWrapper() {
    // The engine must be finalized while its context and scratch buffer still exist, hence before
    // the members are released.
    cleanup();
    mMetablock.reset();
    mContext.reset();
    mIn.clear();
    mOut.clear();
    mScratch.clear();
    mSRInterface.clear();
}

const char* KyvMorphoSRWrapper::translateAlgSpecificError(uint32_t code) { return morphoResultText(code); }

// Chooses the format name, creates the context and allocates the scratch buffer, but does not
// initialize the engine. On failure it leaves what it has made to the caller, and prepare then
// calls cleanup.
int32_t KyvMorphoSRWrapper::configure(int32_t mergeNum, float scale, int32_t inWidth, int32_t inHeight,
                                      int32_t outWidth, int32_t outHeight, int32_t colorSpace) {
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    mFormat = morphoFormatName(colorSpace);
    if (table == nullptr || mFormat == nullptr) {
        KYV_LOGE("%s: no engine for colour space %d", __func__, colorSpace);
        return KYV_ALG_INVALID_INPUT;
    }
    // mEngineState is not advanced here, so a failure before initialize succeeds does not lead
    // cleanup to finalize this blank context.
    mContext = std::make_unique<morpho_SuperResolution2>();
    mScratchSize = table->getBufferSize(inWidth, inHeight, outWidth, outHeight, mergeNum, mergeNum, mFormat, scale);
    KYV_LOGAD(kDebugIndex, "%s: mMorphoScratchBufferSize=%d", __func__, mScratchSize);
    if (mScratchSize < 1) {
        KYV_LOGE("%s: The size of morpho scratch buffer %d doesn't make sense", __func__, mScratchSize);
        return KYV_ALG_INVALID_INPUT;
    }
    mScratch = allocateInternalScratch(mScratchSize, 0);
    if (mScratch == nullptr) {
        KYV_LOGE("%s: Memory allocation failed", __func__);
        return KYV_ALG_NO_MEMORY;
    }
    return KYV_ALG_SUCCESS;
}

// May be called repeatedly: the first call resets the state and drops the scratch buffer, so the
// next finds nothing to do. The context object itself remains until configure replaces it or the
// destructor frees it.
void KyvMorphoSRWrapper::cleanup() {
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    if (mContext != nullptr && mEngineState > ENGINE_NONE && table != nullptr) table->finalize(mContext.get());
    mEngineState = ENGINE_NONE;
    if (mScratch != nullptr) {
        // The buffer is taken out of the shared list too, as an entry left there would still refer
        // to it after mScratch is cleared.
        mScratchBuffers.erase(std::remove(mScratchBuffers.begin(), mScratchBuffers.end(), mScratch),
                              mScratchBuffers.end());
        mScratch.clear();
    }
}

// For a cancel noticed between engine calls. One that interrupts an engine call is handled by
// endProcessing instead.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoSRWrapper::cancelled(const char* operation) {
    KYV_LOGD("%s: algorithm canceled", operation);
    cleanup();
    return KYV_ALG_CANCELLED;
}

// Checks the inputs, sizes and initializes the engine, then tunes it in the order getParam,
// getRecommendParam, own adjustments, setParam. Failures from configure onwards release everything
// through cleanup, and even a lack of memory is returned as KYV_ALG_INVALID_INPUT.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoSRWrapper::prepare() {
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    if (mIn == nullptr || table == nullptr) {
        KYV_LOGE("%s: parameters or engine library missing", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    // The count is widened to a signed type because a negative minimum compared as unsigned would
    // turn into a huge number. A minimum of 0 or less lets an empty burst pass, which is why
    // emptiness is tested separately below.
    if (static_cast<int64_t>(mInputFrames.size()) < mIn->mMinMergeFrames) {
        KYV_LOGE("%s: Not enough input frames, only got %zu frames, expect %d frames", __func__, mInputFrames.size(),
                 mIn->mMinMergeFrames);
        return KYV_ALG_INVALID_INPUT;
    }
    if (mIn->mFrameDump) dumpInputFrames();
    // The conditional yields a temporary that lives as long as this reference, so first is a
    // reference of its own and not an alias of the vector's element.
    const sp<KyvPixelFrameData>& first = mInputFrames.empty() ? sp<KyvPixelFrameData>() : mInputFrames[0];
    if (first == nullptr) {
        KYV_LOGE("%s: No input frames", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    // A zoom the engine cannot divide by, or no thread to run on, is refused
    // before anything is set up.
    if (!std::isfinite(mIn->mZoomRatio) || mIn->mZoomRatio <= 0.0f || mIn->mWorkingThreads <= 0) {
        KYV_LOGE("%s: invalid zoomRatio=%f or threads=%d", __func__, static_cast<double>(mIn->mZoomRatio),
                 mIn->mWorkingThreads);
        return KYV_ALG_INVALID_INPUT;
    }
    const int32_t width = first->getWidth(), height = first->getHeight(), colorSpace = first->getColorSpace();
    const float scale = 1.0f / mIn->mZoomRatio;
    // The whole burst is merged, not just the minimum: 8 frames with a minimum of 6 give 8.
    const int32_t mergeNum = static_cast<int32_t>(mInputFrames.size());
    // The input size is passed as the output size too, so the merge keeps the frame's dimensions
    // and the zoom enters through scale alone.
    if (configure(mergeNum, scale, width, height, width, height, colorSpace) != KYV_ALG_SUCCESS) {
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    KYV_LOGAD(kDebugIndex,
              "%s: Initializing MorphoSuperResolution mergeNum=%d, zoomRatio=%f,threadsNum=%d, %dx%d ==> %dx%d, "
              "doUnsharpFactor=%f",
              __func__, mergeNum, static_cast<double>(scale), mIn->mWorkingThreads, width, height, width, height,
              static_cast<double>(mIn->mDoUnsharpFactor));
    int32_t ret = table->initialize(mContext.get(), mScratch->getData(), mScratchSize, width, height, width, height,
                                    mergeNum, scale, mergeNum, mIn->mWorkingThreads, mFormat);
    mAlgStatusMeta.lastVendorResult = ret;
    if (ret != 0) {
        KYV_LOGE("%s: %s error 0x%x", __func__, "\"initializing module\"", static_cast<uint32_t>(ret));
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    // Set only after initialize has succeeded, since from here on cleanup will finalize the
    // context.
    mEngineState = ENGINE_INITIALIZED;
    if (isCanceled()) return cancelled(__func__);
    morpho_SuperResolution2Param param{};
    ret = table->getParam(mContext.get(), &param);
    mAlgStatusMeta.lastVendorResult = ret;
    if (ret != 0) {
        KYV_LOGE("%s: %s error 0x%x", __func__, "\"getParam\"", static_cast<uint32_t>(ret));
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    const morpho_SuperResolution2Condition condition{static_cast<double>(scale), mIn->mIso, mIn->mExpTime};
    // param already holds the engine's current values, so a field the recommendation does not
    // write keeps its setting from getParam.
    ret = table->getRecommendParam(&param, &condition);
    mAlgStatusMeta.lastVendorResult = ret;
    if (ret != 0) {
        KYV_LOGE("%s: %s error 0x%x", __func__, "\"getRecommendParam\"", static_cast<uint32_t>(ret));
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    // The factor comes from the document unbounded: a product beyond int32
    // is held at its limit rather than left undefined.
    param.do_unsharp = kyvInt32FromDouble(param.do_unsharp * static_cast<double>(mIn->mDoUnsharpFactor));
    // A centre outside the frame is brought to its nearest point inside.
    param.roi_center_x = std::clamp(mIn->mCenterX, 0, width - 1);
    // With a height of 3000, a centre of 3500 becomes 2999 and one of -5 becomes 0. std::clamp
    // requires its upper bound not to be below the lower, so the height must be at least 1.
    param.roi_center_y = std::clamp(mIn->mCenterY, 0, height - 1);
    KYV_LOGAD(kDebugIndex,
              "%s: condition param zoom_ratio=%f, iso=%d, expTime=%lld; recommend params from SR engine: "
              "deghost_deg=%f, input_blur=%f, noise_level=%f, noise_level_uv=%f, noise_level_4ghost_ratio=%f, "
              "num_nr_times_y=%d, num_nr_times_uv=%d, unsharp_sigma=%f, unsharp_sigma2=%f, do_unsharp=%d, "
              "do_unsharp_rate_for_skin=%f, unsharp_method=%d",
              __func__, condition.zoom_ratio, condition.iso, static_cast<long long>(condition.exposure_time),
              param.deghost_deg, param.input_blur, param.noise_level, param.noise_level_uv,
              param.noise_level_4ghost_ratio, param.num_nr_times_y, param.num_nr_times_uv, param.unsharp_sigma,
              param.unsharp_sigma2, param.do_unsharp, param.do_unsharp_rate_for_skin, param.unsharp_method);
    // Until this call the adjustments exist only in the local record.
    ret = table->setParam(mContext.get(), &param);
    mAlgStatusMeta.lastVendorResult = ret;
    if (ret != 0) {
        KYV_LOGE("%s: %s error 0x%x", __func__, "\"setParam\"", static_cast<uint32_t>(ret));
        cleanup();
        return KYV_ALG_INVALID_INPUT;
    }
    return KYV_ALG_SUCCESS;
}

// After true the caller must call endProcessing once its engine call is done. After false the
// resources are already released and the caller just returns KYV_ALG_CANCELLED.
bool KyvMorphoSRWrapper::beginProcessing() {
    if (enterProcessing()) return true;
    cleanup();
    return false;
}

// Singles out the engine's cancel code and cleans up for it. Any other engine error still returns
// KYV_ALG_SUCCESS, so callers must test their own result afterwards.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoSRWrapper::endProcessing(int32_t vendorResult) {
    leaveProcessing();
    if (vendorResult != kEngineCanceled) return KYV_ALG_SUCCESS;
    cleanup();
    const int64_t cancelTime = getCancelTime();
    const int64_t now = systemTime(SYSTEM_TIME_MONOTONIC);
    // The times are in nanoseconds: a difference of 25000000 prints as 25 ms. Without a recorded
    // cancel time 0 is printed.
    KYV_LOGD("SuperResolution cancel request completed. Cancel duration is %d ms",
             static_cast<int>(cancelTime > 0 ? (now - cancelTime) / 1000000 : 0));
    return KYV_ALG_CANCELLED;
}

// Only asks the engine to stop and releases nothing, as the processing thread may still be using
// the context. That thread cleans up when its call comes back with kEngineCanceled.
void KyvMorphoSRWrapper::abortProcessing() {
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    if (table == nullptr || mContext == nullptr) return;
    const int32_t ret = table->cancel(mContext.get());
    if (ret != 0) KYV_LOGE("%s: failed to cancel SuperResolution with error 0x%x", __func__, static_cast<uint32_t>(ret));
}

// Static, so that it fits the engine's callback type; the object arrives as the pointer registered
// in process.
int32_t KyvMorphoSRWrapper::onImageProcessedEx(morpho_ImageDataEx* image, void* wrapper) {
    if (wrapper == nullptr || image == nullptr) {
        KYV_LOGE("%s: wrapper is null!", __func__);
        return kUnknownResult;
    }
    auto* self = static_cast<KyvMorphoSRWrapper*>(wrapper);
    for (sp<KyvPixelFrameData>& frame : self->mInputFrames) {
        // Slots emptied by earlier callbacks are still in the list and have to be skipped.
        if (frame == nullptr || frame->getLumaBuffer() == nullptr || frame->getChromaBuffer() == nullptr) continue;
        // The frame is recognised by its plane addresses, the same ones convertSRImageData put
        // into the record; both must agree.
        if (frame->getLumaBuffer()->getData() == image->plane[0] &&
            frame->getChromaBuffer()->getData() == image->plane[1]) {
            KYV_LOGAD(kDebugIndex, "%s: found and cleared matched frame y=%p, uv=%p, ts=%ld", __func__,
                      image->plane[0], image->plane[1], static_cast<long>(frame->getTimestamp()));
            // The slot is emptied but not erased, because process is looping over this vector by
            // index and createMetaBlock takes the frame count from its size.
            frame.clear();
            break;
        }
    }
    return 0;
}

// Common end of successful and failed runs. It releases the engine, then judges the run by the
// last recorded result, so an error must be stored there before this is called.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoSRWrapper::finish() {
    cleanup();
    Kyv_algStatus_t result = KYV_ALG_SUCCESS;
    if (mAlgStatusMeta.lastVendorResult != 0) {
        KYV_LOGE("%s: failed to process!", "process");
        result = KYV_ALG_INVALID_INPUT;
    }
    // In a failed run this can only be the block of an earlier run, because createMetaBlock is
    // reached after the last engine step has succeeded.
    if (mMetablock != nullptr) {
        // The block handed out earlier stays as it was; the current one is
        // replaced by a copy carrying the run status.
        mMetablockImage.runStatus = result;
        mMetablock = std::make_shared<KyvMorphoSuperResolutionMetaBlock>(mMetablockImage);
    }
    return result;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvMorphoSRWrapper::process() {
    if (isCanceled()) return cancelled(__func__);
    // Drops the result left by an earlier call, as finish would take a stale error for one of this
    // run.
    mAlgStatusMeta.lastVendorResult = 0;
    if (mIn != nullptr) mIn->DEBUG_logInfo();
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    if (mInputFrames.empty() || mOutputFrames.empty() || mOutputFrames[0] == nullptr) {
        KYV_LOGE("%s: No input frames", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    // The state is ENGINE_INITIALIZED only between a successful prepare and start, so each prepare
    // allows one merge.
    if (mContext == nullptr || table == nullptr || mEngineState != ENGINE_INITIALIZED) {
        KYV_LOGE("%s: Instance nullptr", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    morpho_ImageDataEx output{};
    // The record holds bare addresses of the first output frame's planes; the engine gets it at
    // the very end, in getOutputImageEx.
    convertSRImageData(mOutputFrames[0], output);

    if (!beginProcessing()) return KYV_ALG_CANCELLED;
    mProfiler.startClock(kMergeClock);
    // Registered before start, so the callback is in place when the first frame is added.
    int32_t ret = table->setOnInputCompletedCallbackEx(mContext.get(), &KyvMorphoSRWrapper::onImageProcessedEx, this);
    mAlgStatusMeta.lastVendorResult = ret;
    if (ret != 0) {
        endProcessing(ret);
        KYV_LOGE("%s: Error in set callback, %d", __func__, ret);
        return finish();
    }
    ret = table->start(mContext.get());
    mAlgStatusMeta.lastVendorResult = ret;
    mEngineState = ENGINE_STARTED;
    // Cancellation is sorted out first, since finish would report the engine's cancel code as a
    // failure.
    if (endProcessing(ret) == KYV_ALG_CANCELLED) return KYV_ALG_CANCELLED;
    if (ret != 0) {
        KYV_LOGE("%s: Error in start, %d", __func__, ret);
        return finish();
    }
    if (isCanceled()) return cancelled(__func__);

    // Sharpest first. Frames without a score go last, so that the order is a
    // strict weak ordering whatever the map holds; equal scores keep the
    // order the frames came in.
    const std::shared_ptr<KyvSuperResolutionInParams::ScoreMap> scores = mIn->mSharpnessScoreMap;
    // Returns false and leaves score alone when there is no map, no frame or no entry for the
    // timestamp.
    auto scoreOf = [&](const sp<KyvPixelFrameData>& f, double& score) {
        if (scores == nullptr || f == nullptr) return false;
        auto it = scores->find(f->getTimestamp());
        if (it == scores->end()) return false;
        score = it->second;
        return true;
    };
    // Frames scored 0.4, none and 0.9 are reordered to 0.9, 0.4, none. Two frames without scores
    // compare as equal and so keep their order.
    std::stable_sort(mInputFrames.begin(), mInputFrames.end(),
                     [&](const sp<KyvPixelFrameData>& a, const sp<KyvPixelFrameData>& b) {
                         double sa = 0.0, sb = 0.0;
                         const bool ha = scoreOf(a, sa), hb = scoreOf(b, sb);
                         if (ha != hb) return ha;
                         return ha && sa > sb;
                     });
    const int32_t count = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesGiven = count;
    mAlgStatusMeta.inputFramesRequired = count;

    for (size_t i = 0; i < mInputFrames.size(); ++i) {
        // A fresh record for each pass: a null frame leaves both planes null and is caught by the
        // check below, instead of reusing the previous frame's addresses.
        morpho_ImageDataEx image{};
        // Must be a copy, not a reference: the callback may empty this slot during addImageEx, and
        // the copy keeps the frame alive until the pass ends.
        const sp<KyvPixelFrameData> frame = mInputFrames[i];
        if (frame != nullptr) convertSRImageData(frame, image);
        if (image.plane[0] == nullptr || image.plane[1] == nullptr) {
            KYV_LOGE("%s: Input buffers nullptr, %zu", __func__, i);
            // No engine call has failed here, so without this code finish would report success.
            mAlgStatusMeta.lastVendorResult = kUnknownResult;
            return finish();
        }
        // Processing is entered and left for each frame, which gives a cancel a place to take
        // effect between frames.
        if (!beginProcessing()) return KYV_ALG_CANCELLED;
        KYV_LOGAD(kDebugIndex, "%s: add frame ts=%ld", __func__, static_cast<long>(frame->getTimestamp()));
        ret = table->addImageEx(mContext.get(), &image);
        mAlgStatusMeta.lastVendorResult = ret;
        mEngineState = ENGINE_ADDING;
        if (endProcessing(ret) == KYV_ALG_CANCELLED) return KYV_ALG_CANCELLED;
        if (ret != 0) {
            KYV_LOGE("%s: Error addImageEx, %d", __func__, ret);
            return finish();
        }
        if (isCanceled()) return cancelled(__func__);
    }

    if (!beginProcessing()) return KYV_ALG_CANCELLED;
    ret = table->getOutputImageEx(mContext.get(), &output);
    mAlgStatusMeta.lastVendorResult = ret;
    // Stopped before the result is checked, so the time covers start to output even when the merge
    // fails.
    mProfiler.stopClock(kMergeClock);
    if (kyvAlgorithmDebugEnabled(kDebugIndex)) mProfiler.logStopWatch();
    mEngineState = ENGINE_OUTPUT;
    if (endProcessing(ret) == KYV_ALG_CANCELLED) return KYV_ALG_CANCELLED;
    if (ret != 0) {
        KYV_LOGE("%s: Error merge, %d", __func__, ret);
        return finish();
    }
    if (isCanceled()) return cancelled(__func__);
    // Has to run before finish, which finalizes the engine whose parameters are read here.
    createMetaBlock();
    KYV_LOGAD(kDebugIndex, "%s: X Successful in processing", __func__);
    if (mIn->mFrameDump) dumpOutputFrames();
    return finish();
}

// Fills the Out parameters and builds the block from the engine's final settings. It relies on
// process having checked the library and on mIn being set.
void KyvMorphoSRWrapper::createMetaBlock() {
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    METABLOCK_MORPHO_SR_CONFIG_V1 image{};
    // Emptied slots still count: after 8 frames this is 8, even if the callback has released them
    // all.
    const int32_t count = static_cast<int32_t>(mInputFrames.size());
    image.reserved = 0;
    image.inputFrames = count;
    image.workingThreads = mIn->mWorkingThreads;
    const float scale = 1.0f / mIn->mZoomRatio;
    const char* version = table->getVersion();
    if (mOut != nullptr) {
        mOut->frameCount = count;
        mOut->scale = scale;
        // The Out parameters keep the engine's own pointer, while the block below gets a copy of
        // the characters.
        mOut->vendorVersion = version;
    }
    // A text of 63 characters still leaves one zero byte in the 64-byte field, and strncpy pads
    // shorter ones with zeros.
    if (version != nullptr && std::strlen(version) <= 63) {
        std::strncpy(image.version, version, sizeof(image.version));
        KYV_LOGAD(kDebugIndex, "%s: version=%s", __func__, version);
    }
    image.outFrameCount = count;
    image.scale = scale;
    morpho_SuperResolution2Param param{};
    // A failure is logged but does not fail the run; the block is still built, from a record that
    // started out as zeros.
    if (mContext == nullptr || table->getParam(mContext.get(), &param) != 0) {
        KYV_LOGE("%s: failed to get params from SR engine!", __func__);
    }
    image.deghost_deg = param.deghost_deg;
    image.input_blur = param.input_blur;
    image.noise_level = param.noise_level;
    image.noise_level_uv = param.noise_level_uv;
    image.noise_level_4ghost_ratio = param.noise_level_4ghost_ratio;
    image.num_nr_times_y = param.num_nr_times_y;
    image.num_nr_times_uv = param.num_nr_times_uv;
    image.unsharp_sigma = param.unsharp_sigma;
    image.unsharp_sigma2 = param.unsharp_sigma2;
    image.do_unsharp = param.do_unsharp;
    image.do_unsharp_rate_for_skin = param.do_unsharp_rate_for_skin;
    image.unsharp_method = param.unsharp_method;
    // The image is kept so that finish can build another block from it with the run status filled
    // in.
    mMetablockImage = image;
    mMetablock = std::make_shared<KyvMorphoSuperResolutionMetaBlock>(mMetablockImage);
}

// Hands out the current block by shared pointer, or null before a merge has succeeded. Later runs
// put a new object into mMetablock, so data given out earlier does not change.
std::shared_ptr<KyvVendorData> KyvMorphoSRWrapper::getVendorData() {
    if (mMetablock == nullptr) {
        KYV_LOGE("%s: mMetablock is null", __func__);
        return nullptr;
    }
    auto data = std::make_shared<KyvVendorData>();
    data->add(std::static_pointer_cast<const KyvMetablock>(mMetablock));
    return data;
}

}  // namespace kyv
