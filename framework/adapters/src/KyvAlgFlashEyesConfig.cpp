// KyvAlgFlashEyesConfig: the offline face-detection settings and faces, the plug-in's phases and its warnings.
#include "KyvAlgFlashEyesConfig.h"

#include <string>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "Kyv_OfflineFaceDetectConfig_Vndr1_t.h"

// Feeds a flash-eye correction plug-in with frames and, when offline face detection is configured,
// with the faces found in the first input frame. The constructor builds the parameters and the
// wrapper; prepare() sets up the frames, looks for faces and prepares the plug-in, and process()
// runs it. Both phases return KYV_OBJECT_MISSING when there is no wrapper, and both turn a plug-in
// warning into KYV_FAILED, so callers see no separate warning code.
#define LOG_TAG "KyvAlgFlashEyesConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kFlashEyesName = "FlashEyesConfig";
constexpr const char* kFlashEyesVersion = "01.00.000";
constexpr const char* kFlashEyesInterfaceName = "KyvFlashEyesInterface";
constexpr const char* kInterfaceVersion = "01.00.000";

// The plug-in's warning is the adapter's failure.
int32_t warningAsFailure(int32_t translated) {
    return translated == KYV_ALG_WARNING ? KYV_FAILED : translated;
}

}  // namespace

KyvAlgFlashEyesConfig::KyvAlgFlashEyesConfig(KyvStateMachineBase* owner,
                                             std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_FLASH_EYE, kFlashEyesName, kFlashEyesVersion, std::move(config)) {
    KYV_LOGAD(kDebugIndex, "%s: E", kFlashEyesName);
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        // Must precede the two log calls below, which dereference the parameter objects it makes.
        initWrapper();
        mInParams->DEBUG_logInfo();
        mOutParams->DEBUG_logInfo();
    }
    // Reached without a configuration too, with both parameter objects still null. The flag tells
    // makeWrapper whether an engine is available.
    mFlashEyes = makeWrapper<KyvFlashEyesWrapper>(KYV_ALGO_FLASH_EYE, mInParams, mOutParams, kFlashEyesInterfaceName,
                                                  kInterfaceVersion, getEngine() != nullptr, mInterface);
    KYV_LOGAD(kDebugIndex, "%s: X", kFlashEyesName);
}

KyvAlgFlashEyesConfig::~KyvAlgFlashEyesConfig() {
    KYV_LOGAD(kDebugIndex, "%s: E", "~KyvAlgFlashEyesConfig");
    // clear() drops this adapter's reference. An object that another strong pointer still holds
    // lives on until that one is released.
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mFlashEyes.clear();
    KYV_LOGAD(kDebugIndex, "%s: X", "~KyvAlgFlashEyesConfig");
}

void KyvAlgFlashEyesConfig::initWrapper() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    mInParams = sp<KyvFlashEyesInParams>::make();
    mInParams->mConfig = mAlgParams;
    mOutParams = sp<KyvFlashEyesOutParams>::make();
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
}

int32_t KyvAlgFlashEyesConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_OK;
}

std::shared_ptr<KyvFaceUtils> KyvAlgFlashEyesConfig::faceUtils() {
    KyvEngine* engine = getEngine();
    return engine != nullptr ? engine->getFaceUtils() : nullptr;
}

int32_t KyvAlgFlashEyesConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (mFlashEyes == nullptr) return KYV_OBJECT_MISSING;
    const int32_t setup = setupWrapperFrames(*mFlashEyes, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    // Faces are searched in the first input frame alone. An empty list becomes null here and is
    // rejected below together with missing frame data.
    const sp<KyvPixelFrameData> frame = mFlashEyes->mInputFrames.empty() ? nullptr : mFlashEyes->mInputFrames.front();
    const FrameDataList records = getInputFramesData();
    if (records.empty() || records.front() == nullptr || frame == nullptr) {
        KYV_LOGE("%s: No FrameData retrieved.", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    // Frames of the camera stream carry no camera id: theirs is the key stream.
    std::string cameraId = frame->getCameraId();
    if (cameraId.empty() && config) cameraId = config->getKeyStream();
    // The lookup needs the camera id, so the key stream fallback has to come before it. If the
    // frame has no id and there is no configuration, the lookup is made with an empty one.
    const std::shared_ptr<const KyvCameraMetadata> metadata = records.front()->getCaptureResult(cameraId);

    std::shared_ptr<const KyvAlgParametersBase> detection;
    // detection stays null if no configuration is available or no parameters are delivered. The
    // face search is then skipped without an error and the plug-in is prepared without added
    // faces.
    if (config) config->getParametersByID(detection, KYV_ALGO_OFFLINE_FACE_DETECT);
    if (detection != nullptr) {
        // The parameters arrive as their base type; dynamic_cast gives null if they are of another
        // kind, which the condition below checks before reading any setting.
        const auto* settings = dynamic_cast<const Kyv_OfflineFaceDetectConfig_Vndr1_t*>(detection.get());
        const std::shared_ptr<KyvFaceUtils> utils = faceUtils();
        const KyvFaceList faces =
                settings != nullptr && utils != nullptr
                        ? utils->getFullFrameFaces(frame, metadata, settings->useDownscale, settings->sortSizeEnable,
                                                   settings->maxNumFaces, settings->downscaleFactor, 0.0f)
                        : nullptr;
        // Null covers a failed cast, missing face utilities and a search that returned no list.
        // All three log the line below and preparation continues. A list that exists but is empty
        // still goes to the plug-in.
        if (faces != nullptr) {
            mFlashEyes->addOfflineFDResult(*faces);
        } else {
            KYV_LOGE("%s: Failed to cast alg pointer to Kyv_OfflineFaceDetectConfig_Vndr1_t", __func__);
        }
    }
    // The status is passed to recordStatus() before the warning is converted, so the conversion
    // affects what the caller gets and not what is recorded.
    return warningAsFailure(recordStatus(*mFlashEyes, mFlashEyes->prepare()));
}

int32_t KyvAlgFlashEyesConfig::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (mFlashEyes == nullptr) {
        KYV_LOGE("%s: Algorithm Wrapper null", __func__);
        return KYV_OBJECT_MISSING;
    }
    const int32_t translated = recordStatus(*mFlashEyes, mFlashEyes->process());
    // The warning is tested before its conversion, as afterwards it could not be told from a real
    // failure. This branch logs; the caller learns of it through the KYV_FAILED returned below.
    if (translated == KYV_ALG_WARNING) {
        const sp<KyvStateMachineBase> owner = getOwner();
        // A type of -1 in the log stands for a missing owner or a missing identifier.
        const int32_t type = owner != nullptr && owner->getInstanceIdentifier() != nullptr
                                     ? owner->getInstanceIdentifier()->getType()
                                     : -1;
        KYV_LOGD("%s: Algorithm not successful with status(%d), cancel SM(%d)", __func__, translated, type);
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return warningAsFailure(translated);
}

bool KyvAlgFlashEyesConfig::logActive() {
    return kyvAlgorithmDebugEnabled(kDebugIndex);
}

}  // namespace kyv
