// KyvArcsoftBeautyWrapper: beautifies the owner's faces through the beauty-shot library.
//
// Runs on the owner's thread (a snapshot-process thread for capture, the
// preview-handler thread for preview). prepare reads the beauty parameters,
// the faces and, in Auto mode, the age/gender result; process copies the
// input into the first output frame and has the library retouch it there.
// Writes the output frame and the status metadata only.
#include "KyvArcsoftBeautyWrapper.h"

#include <string>

#include "ArcSoftBeautyShot.h"
#include "KyvAlgorithmIds.h"
#include "KyvModes.h"

// Carries one frame from the input list to the output list, with an ArcSoftBeautyShot object doing
// the retouching. The constructor picks preview or capture from the configured algorithm id, and
// prepare then loads that object with parameters and faces and records the outcome in mReady.
// process retouches only if mReady says success; otherwise it leaves the output alone and still
// reports success. Both read the owner's parameters through the shared interface, and both look
// for cancellation before starting work.
#define LOG_TAG "KyvArcsoftBeautyWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// A free function because the constructor needs the id for its base class, before any member
// exists. Answers 0 when the interface, its input parameters or the configuration is missing.
uint32_t configAlgorithmId(const sp<KyvArcsoftBeautyInterface>& interface) {
    if (interface == nullptr || interface->getInParams() == nullptr || !interface->getInParams()->mConfig) return 0;
    return static_cast<uint32_t>(interface->getInParams()->mConfig->algorithmId);
}

}  // namespace

KyvArcsoftBeautyWrapper::KyvArcsoftBeautyWrapper(KyvAlgWrapperParent* parent, sp<KyvArcsoftBeautyInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, configAlgorithmId(interface), "Kyv_Beauty_Wrapper", "00.00.000"),
      mBeautyInterface(interface),
      mConfigAlgorithmId(configAlgorithmId(interface)) {
    setActiveFrameProcessing(false);
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    if (mConfigAlgorithmId == KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW) {
        mArcsoftBeauty = std::make_unique<ArcSoftBeautyShot>(ArcSoftBeautyShot::PREVIEW);
    } else if (mConfigAlgorithmId == KYV_ALGO_BEAUTY_ARCSOFT) {
        mArcsoftBeauty = std::make_unique<ArcSoftBeautyShot>(ArcSoftBeautyShot::CAPTURE);
    }
    // The configuration is dereferenced without a null check: an id that matched above was read
    // from it by configAlgorithmId, given that neither constant is 0.
    if (mArcsoftBeauty) {
        mMinInputFrames = mArcsoftBeauty->getMinNumSamples();
        mArcsoftBeauty->setBeautyEffectConfig(mBeautyInterface->getInParams()->mConfig.get());
    }
    mAlgStatusMeta.statusName = "ArcSoftBeauty";
}

KyvArcsoftBeautyWrapper::~KyvArcsoftBeautyWrapper() {
    mArcsoftBeauty.reset();
    mBeautyInterface.clear();
}

// Only the constructor creates the beauty object, so after this call prepare and process answer
// KYV_ALG_OBJECT_MISSING.
void KyvArcsoftBeautyWrapper::cleanup() {
    setActiveFrameProcessing(false);
    mArcsoftBeauty.reset();
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftBeautyWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGAD(kDebugIndex, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // Set to a failure first, so that each early return below keeps process from retouching with
    // incomplete settings; only the last step turns it into success.
    mReady = KYV_ALG_INSUFFICIENT_OUTPUT;
    if (!mArcsoftBeauty) {
        KYV_LOGE("%s Error: mArcsoftBeauty is nullptr", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    const sp<KyvArcsoftBeautyInParams>& in = mBeautyInterface->getInParams();
    if (in == nullptr || !in->mConfig || !in->mConfig->beautyParams.active.load()) return KYV_ALG_FRAME_COUNT_MISMATCH;
    mArcsoftBeauty->setBeautyModeParam(&in->mConfig->beautyParams);

    // Auto mode chooses strengths by age and gender, so it can't go on without that result; the
    // other modes never look at it here.
    if (in->mConfig->beautyParams.mode.load() == KYV_MODE_AUTO) {
        if (!in->mAgeGenderResult) {
            KYV_LOGE("%s: missing age/gender results", __func__);
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        KYV_LOGAD(kDebugIndex, "%s: using age/gender: %s", __func__, in->mAgeGenderResult->ageGender.toString().c_str());
        mArcsoftBeauty->setAgeGender(&in->mAgeGenderResult->ageGender);
    }
    if (in->mFaces.empty()) return KYV_ALG_FRAME_COUNT_MISMATCH;
    std::string faces = "cnt=" + std::to_string(in->mFaces.size());
    for (const camera_face_t& f : in->mFaces) faces += " " + f.toString();
    KYV_LOGAD(kDebugIndex, "%s: using face(s): %s", __func__, faces.c_str());
    // With scaling off the two factors have no effect. The log line above lists every face, but at
    // most five are kept by this call.
    mArcsoftBeauty->setFaceData(in->mFaces, false, 1.0, 1.0);
    mReady = KYV_ALG_SUCCESS;
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftBeautyWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) return KYV_ALG_CANCELLED;
    const sp<KyvArcsoftBeautyInParams>& in = mBeautyInterface->getInParams();
    // The active flag is loaded again because it can change between prepare and process.
    if (in == nullptr || !in->mConfig || !in->mConfig->beautyParams.active.load()) return KYV_ALG_FRAME_COUNT_MISMATCH;
    if (!mArcsoftBeauty) return KYV_ALG_OBJECT_MISSING;
    // The test for an empty list protects the access to element 0 even if the minimum is 0.
    if (mInputFrames.empty() || static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames) {
        KYV_LOGE("%s Error: input frame number %zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }

    const sp<KyvPixelFrameData>& input = mInputFrames[0];
    // A failed prepare isn't an error here: the frame is marked as not actively processed and
    // control falls through to the metadata below.
    if (mReady != KYV_ALG_SUCCESS || input == nullptr) {
        setActiveFrameProcessing(false);
    } else {
        const int32_t width = input->getWidth(), height = input->getHeight();
        mArcsoftBeauty->init();  // without an object processImages answers kNoObject
        if (isCanceled()) return KYV_ALG_CANCELLED;
        if (mOutputFrames.empty() || mOutputFrames[0] == nullptr) {
            KYV_LOGE("%s No output frames available", __func__);
            return KYV_ALG_INSUFFICIENT_OUTPUT;
        }
        const sp<KyvPixelFrameData>& output = mOutputFrames[0];
        // The library works in place on the output, so the pixels must be there first. The input
        // stays untouched and can serve again as the source if the retouching fails.
        if (output->copyBuffers(input) != 0) {
            KYV_LOGE("%s: output frame does not match the input", __func__);
            return KYV_ALG_INVALID_INPUT;
        }
        ZSLBuffers_t buffers;
        buffers.width = width;
        buffers.height = height;
        // The stride has to come from the output, since both plane pointers do; width and height
        // were read from the input.
        buffers.stride = output->getStride();
        buffers.luma = output->getLumaBuffer()->getData();
        buffers.chroma = output->getChromaBuffer()->getData();
        const int32_t result = mArcsoftBeauty->processImages(buffers, buffers);
        // Stored before the result is examined, so a nonzero code stays visible in the metadata
        // although process itself returns success.
        mAlgStatusMeta.lastVendorResult = result;
        if (result != 0) {
            // The library may have stopped half-way: the frame passes unretouched.
            output->copyBuffers(input);
        }
        if (isCanceled()) {
            KYV_LOGAD(kDebugIndex, "%s: algorithm canceled", __func__);
            return KYV_ALG_CANCELLED;
        }
        // Reached for a nonzero result too, but not after a cancellation, which leaves the output
        // written yet without this mark.
        output->setProcessedEvents(1);
        setActiveFrameProcessing(true);
    }
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    KYV_LOGAD(kDebugIndex, "%s: X %d", __func__, 0);
    return KYV_ALG_SUCCESS;
}

std::shared_ptr<KyvVendorData> KyvArcsoftBeautyWrapper::getVendorData() { return nullptr; }

int32_t KyvArcsoftBeautyWrapper::getMemRequired() { return 0; }

// The code is the index into the table, 0 to 13. Anything larger, including a negative status
// converted to unsigned, gets the UNKNOWN text.
const char* KyvArcsoftBeautyWrapper::translateAlgSpecificError(uint32_t code) {
    static const char* const kTexts[] = {
        "AlgResult: OK",          "AlgResult: UNKNOWN",         "AlgResult: INVALID_PARAM",
        "AlgResult: UNSUPPORTED", "AlgResult: NO_MEMORY",       "AlgResult: BAD_STATE",
        "AlgResult: USER_CANCEL", "AlgResult: EXPIRED",         "AlgResult: USER_PAUSE",
        "AlgResult: BUFFER_OVERFLOW", "AlgResult: MERR_BUFFER_UNDERFLOW", "AlgResult: NO_DISKSPACE",
        "AlgResult: COMPONENT_NOT_EXIST", "AlgResult: GLOBAL_DATA_NOT_EXIS",
    };
    return code < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[code] : "AlgResult: UNKNOWN";
}

}  // namespace kyv
