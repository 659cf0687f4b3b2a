// KyvCompositionConfig: In parameters, the leveler angle, the plug-in's phases and the routing of its outputs.
#include "KyvCompositionConfig.h"

#include <cmath>
#include <vector>

#define LOG_TAG "KyvCompositionConfig"
#include "KyvAlgorithmIds.h"
#include "KyvEngine.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvLog.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

constexpr int kCompositionDebugIndex = 28;
constexpr const char* kCompositionName = "QuorinCompositionConfig";
constexpr const char* kCompositionVersion = "01.00.000";

}  // namespace

KyvCompositionConfig::KyvCompositionConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_Composition_config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_COMPOSITION, kCompositionName, kCompositionVersion, std::move(config)) {
    setKeyReprocessOutput(true);
    KYV_LOGAD(kCompositionDebugIndex, "%s: E ", getName().c_str());
    if (mAlgParams != nullptr) initWrapper();
    mWrapper = makeWrapper<KyvCompositionWrapper>(mInParams, mOutParams, kCompositionName, kCompositionVersion, true,
                                                  mInterface);
}

KyvCompositionConfig::~KyvCompositionConfig() {
    KYV_LOGAD(kCompositionDebugIndex, "%s: E ", "~KyvCompositionConfig");
    // The members go next, last declared first: wrapper, Out, In, interface.
}

void KyvCompositionConfig::initWrapper() {
    KYV_LOGAD(kCompositionDebugIndex, "%s: E ", __func__);
    makeParams(mInParams, mOutParams);
}

int32_t KyvCompositionConfig::init() {
    KYV_LOGAD(kCompositionDebugIndex, "%s: E ", __func__);
    return KYV_OK;
}

int32_t KyvCompositionConfig::prepare() {
    KYV_LOGAD(kCompositionDebugIndex, "%s: E ", __func__);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s : Composition algorithm nullptr", __func__);
        return KYV_FAILED;
    }
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    const FrameDataList records = getInputFramesData();
    if (static_cast<int64_t>(records.size()) < getMinInputs()) {
        KYV_LOGE("%s: insufficient input frames data (%zu/%d) for algorithm: %s", __func__, records.size(),
                 getMinInputs(), getName().c_str());
        return KYV_INCOMPATIBLE_LIBRARY;
    }
    mWrapper->mInputFramesData.append(records);
    if (mInParams != nullptr) mInParams->orientation = getOrientation();
    processLeveler();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    mWrapper->mPassThruAllowed = isPassThruAllowed();
    return result;
}

void KyvCompositionConfig::processLeveler() {
    if (mInParams == nullptr || mAlgParams == nullptr) return;
    const FrameDataList records = getInputFramesData();
    if (records.empty() || records.front() == nullptr) return;
    const sp<KyvFrameData_t>& record = records.front();
    mInParams->rotationAngle = 0.0f;
    if (mAlgParams->levelerEnable.load()) {
        float angle = 0.0f;
        const bool computed = KyvUtils::calcRotationAngle(mInParams->orientation, record->getOrientation(), angle);
        const float magnitude = std::fabs(angle);
        if (computed && mAlgParams->levelerLowerAngleBound < magnitude &&
            magnitude < mAlgParams->levelerUpperAngleBound) {
            mInParams->rotationAngle = angle;
        } else {
            KYV_LOGAD(kCompositionDebugIndex, "%s: disabling leveler due to invalid rotation angle: %f", __func__,
                      angle);
            // Off for every later capture over this record until it is loaded again.
            mAlgParams->levelerEnable.store(false);
        }
    }
    addRotatedFacesToInputParams(record);
}

void KyvCompositionConfig::addRotatedFacesToInputParams(const sp<KyvFrameData_t>& record) {
    const FrameList inputs = selectInputFrames();
    if (inputs.empty() || inputs.front() == nullptr || record == nullptr || mInParams == nullptr) return;
    const sp<KyvPixelFrameData>& frame = inputs.front();
    KyvEngine* engine = getEngine();
    const std::shared_ptr<KyvFaceUtils> faceUtils = engine != nullptr ? engine->getFaceUtils() : nullptr;
    if (faceUtils == nullptr) {
        KYV_LOGE("%s: missing face utilities", __func__);
        return;
    }
    // The faces of the frame's capture result, turned as the leveler turns the picture.
    const KyvFaceList faces = faceUtils->getRotatedFullFrameFaces(
            frame, record->getCaptureResult(frame->getCameraId()), mInParams->rotationAngle);
    if (faces == nullptr) return;
    if (!faces->empty() && faces->front().left_eye[1] < faces->front().rect[1]) {
        // The camera gave no landmarks: eyes and mouth are placed in the rectangle.
        KyvFaceUtils::inferFaceLandmarkPositions(faces, mInParams->orientation);
    }
    mInParams->mFaces = *faces;
}

int32_t KyvCompositionConfig::process() {
    KYV_LOGAD(kCompositionDebugIndex, "%s: E ", __func__);
    if (mWrapper == nullptr) {
        KYV_LOGE("%s : Composition algorithm nullptr", __func__);
        return KYV_FAILED;
    }
    // A plug-in that returns before writing its result must not read as a
    // composed picture.
    if (mOutParams != nullptr) mOutParams->status = KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT;
    const KyvAlgorithmWrapperBase::Kyv_algStatus_t status = mWrapper->process();
    mWrapper->mAlgStatusMeta.failed = status;
    if (mInterface == nullptr || mInterface->getOutParams() == nullptr) {
        return KyvAlgorithmWrapperBase::translateAlgResult(status);
    }
    if (status == KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED) {
        KYV_LOGD("%s: composition cancelled", __func__);
        return KYV_CANCELED;
    }
    const sp<KyvCompositionOutputParams> out = mInterface->getOutParams();
    const std::vector<sp<KyvPixelFrameData>> outputs = mWrapper->mOutputFrames;
    int32_t result = out->status;
    // The plug-in ran and found no crop to make (no face, a face off the
    // centre or too large, nothing to level): the picture is kept as it is,
    // whichever chain it closes.
    const bool refused = status == KyvAlgorithmWrapperBase::KYV_ALG_INSUFFICIENT_OUTPUT && out->status != 0;
    if (out->status == 0) {
        for (const auto& frame : outputs) {
            if (frame != nullptr) frame->setOutputSlot(kComposedOutputSlot);
        }
        result = KYV_OK;
    } else if (refused || isPassThruAllowed()) {
        KYV_LOGAD(kCompositionDebugIndex, "%s: Pass-Thru, previous algorithm successful", __func__);
        if (!mWrapper->mInputFrames.empty() && mWrapper->mInputFrames.front() != nullptr) {
            const sp<KyvPixelFrameData> input = mWrapper->mInputFrames.front();
            bool copied = true;
            for (const auto& frame : outputs) {
                if (frame != nullptr && frame->copyBuffers(input) != 0) copied = false;
            }
            // An output the input could not be copied into holds no picture to pass on.
            if (copied && refused) {
                // Nothing failed: the capture's picture is the one before
                // the composition, and its status says no fallback.
                KYV_LOGI("%s: nothing to recompose in this picture, passed on as it is", __func__);
                result = KYV_OK;
            } else if (copied) {
                result = KYV_CONDITIONALLY_FAILED;
            } else {
                KYV_LOGE("%s: input could not be passed through", __func__);
            }
        }
    }
    KYV_LOGD("%s: KyvCompositionOutputParams: %s", "DEBUG_logInfo", out->toString().c_str());
    return result;
}

bool KyvCompositionConfig::logActive() { return kyvAlgorithmDebugEnabled(kCompositionDebugIndex); }

}  // namespace kyv
