// KyvFotonationBeautyWrapper: beautifies the faces of a frame through the VFB engine library.
//
// Runs on the owner's thread (a snapshot-process thread for capture, the
// preview-handler thread for preview). prepare reads the beauty parameters
// and the face count; process copies the input into the first output frame
// and has the engine retouch it there. Writes the output frame, the status
// metadata and, for capture, the engine it created into the In parameters.
#include "KyvFotonationBeautyWrapper.h"

#include <string>

#include "FotonationBeautyShot.h"
#include "KyvAlgorithmIds.h"

// Connects the owner's In parameters and frame lists to one FotonationBeautyShot. The constructor
// chooses preview or capture from the configured algorithm id, prepare copies mode, level and face
// count into the shot and marks the wrapper ready, and process obtains the engine, copies the
// frame and runs it. An engine failure is reported through the status metadata, not the return
// value, so callers have to look at both.
#define LOG_TAG "KyvFotonationBeautyWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// A free function because the constructor needs the id for the base class, before the members
// exist. It yields 0 when the interface, its In parameters or the configuration is missing; the
// constructor then makes no beauty shot.
uint32_t configAlgorithmId(const sp<KyvFotonationBeautyInterface>& interface) {
    if (interface == nullptr || interface->getInParams() == nullptr || !interface->getInParams()->mConfig) return 0;
    return static_cast<uint32_t>(interface->getInParams()->mConfig->algorithmId);
}

// Reads the atomic flag afresh on each call, so switching beauty off between prepare and process
// still stops process.
bool active(const sp<KyvFotonationBeautyInParams>& in) {
    return in != nullptr && in->mConfig && in->mConfig->beautyParams.active.load();
}

}  // namespace

// Only here is a beauty shot made. With an id that is neither of the two, mFotonationBeauty stays
// null, construction still completes, and prepare answers KYV_ALG_OBJECT_MISSING.
KyvFotonationBeautyWrapper::KyvFotonationBeautyWrapper(KyvAlgWrapperParent* parent,
                                                       sp<KyvFotonationBeautyInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, configAlgorithmId(interface), "Kyv_Beauty_Wrapper", "00.00.000"),
      mBeautyInterface(interface),
      mConfigAlgorithmId(configAlgorithmId(interface)) {
    setLogTag(LOG_TAG);
    setActiveFrameProcessing(false);
    mMinOutputFrames = 1;
    if (mConfigAlgorithmId == KYV_ALGO_BEAUTY_FOTONATION_PREVIEW) {
        mFotonationBeauty = std::make_unique<FotonationBeautyShot>(FotonationBeautyShot::PREVIEW,
                                                                   mBeautyInterface->getInParams()->mConfig);
    } else if (mConfigAlgorithmId == KYV_ALGO_BEAUTY_FOTONATION) {
        mFotonationBeauty = std::make_unique<FotonationBeautyShot>(FotonationBeautyShot::CAPTURE,
                                                                   mBeautyInterface->getInParams()->mConfig);
    }
    if (mFotonationBeauty) mMinInputFrames = mFotonationBeauty->getMinNumSamples();
    mAlgStatusMeta.statusName = "FotonationBeauty";
}

// Defined here because the header only forward-declares FotonationBeautyShot, and unique_ptr needs
// the complete type to delete it.
KyvFotonationBeautyWrapper::~KyvFotonationBeautyWrapper() {
    mFotonationBeauty.reset();
    mBeautyInterface.clear();
}

// The wrapper can't be used for frames afterwards: nothing recreates the shot, so a later prepare
// that isn't cancelled returns KYV_ALG_OBJECT_MISSING.
void KyvFotonationBeautyWrapper::cleanup() {
    setActiveFrameProcessing(false);
    mFotonationBeauty.reset();
}

// Only stores the value in the In parameters; the shot gets it in prepare, so a count set after
// that has no effect on the current run. Without In parameters the call does nothing.
void KyvFotonationBeautyWrapper::setFaceCount(int32_t count) {
    if (mBeautyInterface != nullptr && mBeautyInterface->getInParams() != nullptr) {
        mBeautyInterface->getInParams()->mFaceCount = count;
    }
}

void KyvFotonationBeautyWrapper::setVfbTuning(const std::string& tuning) {
    if (mBeautyInterface != nullptr && mBeautyInterface->getInParams() != nullptr) {
        mBeautyInterface->getInParams()->mVfbTuning = tuning;
    }
}

// Stores a borrowed pointer that process hands to init. It has an effect only until the shot has
// an engine, as init then keeps answering the one it holds.
void KyvFotonationBeautyWrapper::setVfbEngine(VFB_ENGINE* engine) {
    if (mBeautyInterface != nullptr && mBeautyInterface->getInParams() != nullptr) {
        mBeautyInterface->getInParams()->mVfbEngine = engine;
    }
}

// Null until an engine was passed in or a capture's process created one. A preview engine is not
// published here, since its shot destroys it.
VFB_ENGINE* KyvFotonationBeautyWrapper::getVfbEngine() const {
    if (mBeautyInterface == nullptr || mBeautyInterface->getInParams() == nullptr) return nullptr;
    return mBeautyInterface->getInParams()->mVfbEngine;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFotonationBeautyWrapper::prepare() {
    if (isCanceled()) {
        KYV_LOGAD(kDebugIndex, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // Cleared before the checks, so a failure below can't leave the wrapper ready from an earlier
    // frame.
    mReady = KYV_ALG_INSUFFICIENT_OUTPUT;
    if (!mFotonationBeauty) {
        KYV_LOGE("%s Error: mFotonationBeauty is nullptr", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    const sp<KyvFotonationBeautyInParams>& in = mBeautyInterface->getInParams();
    if (in == nullptr || !in->mConfig) return KYV_ALG_FRAME_COUNT_MISMATCH;
    // Mode and level are fixed for process at this point, while the active flag is read again
    // there.
    mFotonationBeauty->setBeautyModeParam(&in->mConfig->beautyParams);
    if (!active(in)) return KYV_ALG_FRAME_COUNT_MISMATCH;
    if (static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames) {
        KYV_LOGE("%s Error: input frame number %zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    mFotonationBeauty->setFaceCount(in->mFaceCount);
    mReady = KYV_ALG_SUCCESS;
    return KYV_ALG_SUCCESS;
}

// Checks everything again that may have changed since prepare, then copies and retouches. Once the
// copy is made, the engine's status doesn't change the return value: level 0 in mode ON, for
// instance, returns KYV_ALG_SUCCESS with a plain copy.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFotonationBeautyWrapper::process() {
    if (isCanceled()) return KYV_ALG_CANCELLED;
    const sp<KyvFotonationBeautyInParams>& in = mBeautyInterface->getInParams();
    if (!active(in)) return KYV_ALG_FRAME_COUNT_MISMATCH;
    if (!mFotonationBeauty) {
        KYV_LOGE("%s: missing algorithm", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    if (static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames) {
        KYV_LOGE("%s Error: input frame number %zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }

    const sp<KyvPixelFrameData> input = mInputFrames.empty() ? nullptr : mInputFrames[0];
    // Not being ready is no error here: the output frame is left untouched, the active flag is
    // cleared, and the call still returns KYV_ALG_SUCCESS with the frame counts filled in.
    if (mReady != KYV_ALG_SUCCESS || input == nullptr) {
        setActiveFrameProcessing(false);
    } else {
        input->checkAndMapBuffers();
        VFB_ENGINE* const given = in->mVfbEngine;
        VFB_ENGINE* const engine =
                mFotonationBeauty->init(input->getWidth(), input->getHeight(), in->mVfbTuning.c_str(), given);
        // Written back before the cancel check below, because the shot never destroys a capture
        // engine: if process returned first, the owner would not learn of the new one. An adopted
        // engine equals given and needs no write.
        if (mConfigAlgorithmId == KYV_ALGO_BEAUTY_FOTONATION && engine != nullptr && engine != given) {
            in->mVfbEngine = engine;  // the owner keeps it for later captures
        }
        if (isCanceled()) return KYV_ALG_CANCELLED;
        if (mOutputFrames.empty() || mOutputFrames[0] == nullptr) {
            KYV_LOGE("%s No output frames available", __func__);
            return KYV_ALG_INSUFFICIENT_OUTPUT;
        }
        const sp<KyvPixelFrameData>& output = mOutputFrames[0];
        // The copy must come before processImages, which works in place on the output's planes and
        // leaves the input frame's own pixels alone.
        if (output->copyBuffers(input) != 0) {
            KYV_LOGE("%s: output frame does not match the input", __func__);
            return KYV_ALG_INVALID_INPUT;
        }
        FotonationBeautyShot::ZSLBuffers_t buffers;
        buffers.width = input->getWidth();
        buffers.height = input->getHeight();
        buffers.stride = output->getStride();  // the planes described are the output's
        buffers.luma = output->getLumaBuffer()->getData();
        buffers.chroma = output->getChromaBuffer()->getData();
        buffers.inTimestamp = output->getTimestamp();
        // Preset with the frame's own time, so that a run that ends before the engine is called,
        // such as level 0, leaves the preview timestamp unchanged.
        buffers.outTimestamp = output->getTimestamp();
        const int32_t result = mFotonationBeauty->processImages(buffers, buffers);
        // The output keeps what the engine wrote, whatever it answered; its
        // status goes into the status metadata.
        mAlgStatusMeta.lastVendorResult = result;
        // Only preview takes over the time the engine reports; a capture keeps the output frame's
        // timestamp.
        if (mConfigAlgorithmId == KYV_ALGO_BEAUTY_FOTONATION_PREVIEW) output->setTimestamp(buffers.outTimestamp);
        // A cancel during the engine run is noticed only here. The output already holds the
        // result, but it is not marked as processed and the frame counts below are not updated.
        if (isCanceled()) {
            KYV_LOGAD(kDebugIndex, "%s: algorithm canceled", __func__);
            return KYV_ALG_CANCELLED;
        }
        output->setProcessedEvents(1);
        setActiveFrameProcessing(true);
    }
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    return KYV_ALG_SUCCESS;
}

std::shared_ptr<KyvVendorData> KyvFotonationBeautyWrapper::getVendorData() { return nullptr; }

int32_t KyvFotonationBeautyWrapper::getMemRequired() { return 0; }

const char* KyvFotonationBeautyWrapper::translateAlgSpecificError(uint32_t code) {
    // The engine's negative statuses arrive as unsigned values; the cast restores the sign, so
    // 0xFFFFFFFC becomes -4 and gives INVALID_ARG. Values without a case, such as -5, fall to
    // UNKNOWN.
    switch (static_cast<int32_t>(code)) {
        case 0: return "AlgResult: OK";
        case 100: return "AlgResult: LIB_INFO";
        case -100: return "AlgResult: LIB_ERROR";
        case -10: return "AlgResult: BAD_IMAGE_SIZE";
        case -9: return "AlgResult: BAD_STRUCT_SIZE";
        case -8: return "AlgResult: NOT_IMPLEMENTED";
        case -7: return "AlgResult: FMT_NOT_SUPPORTED";
        case -6: return "AlgResult: NOT_SUPPORTED";
        case -4: return "AlgResult: INVALID_ARG";
        case -3: return "AlgResult: NO_SYSTEM_RESOURCES";
        case -2: return "AlgResult: CANCELLED";
        case -1: return "AlgResult: FAIL";
        default: return "AlgResult: UNKNOWN";
    }
}

}  // namespace kyv
