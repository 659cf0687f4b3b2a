// KyvQuorinRelightingWrapper: relights one captured frame on the process's capture core.
//
// Runs on a snapshot-process thread. init makes (first capture of the
// process) or refreshes the shared core; process sets rotation and light,
// then detects and relights the input into the output frame. Writes the
// output frame only.
#include "KyvQuorinRelightingWrapper.h"

#include <utility>

#include "KyvAlgorithmIds.h"
#include "QuorinRelightingWrapperCore.h"

#define LOG_TAG "KYV_RelightingWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// The capture core of the process, made by the first capture init and kept
// until the process ends. Its lock also runs one capture at a time on it.
struct CaptureCore {
    std::mutex lock;
    std::shared_ptr<QuorinRelightingWrapperCore> core;  // guarded by lock
};

CaptureCore& captureCore() {
    static CaptureCore shared;
    return shared;
}

std::shared_ptr<const Kyv_Relighting_Config_t> captureConfigOf(const sp<KyvRelightingInterface>& interface) {
    if (interface == nullptr || interface->getInParams() == nullptr) return nullptr;
    return interface->getInParams()->mConfig;
}

uint32_t captureAlgorithmIdOf(const sp<KyvRelightingInterface>& interface) {
    const auto config = captureConfigOf(interface);
    return static_cast<uint32_t>(config ? config->algorithmId : KYV_ALGO_RELIGHTING);
}

}  // namespace

KyvQuorinRelightingWrapper::KyvQuorinRelightingWrapper(KyvAlgWrapperParent* parent,
                                                       sp<KyvRelightingInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, captureAlgorithmIdOf(interface), "Kyv_Relighting_Wrapper", "00.00.000"),
      mRelightingInterface(interface),
      mConfig(captureConfigOf(interface)) {
    setLogTag(LOG_TAG);
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
}

KyvQuorinRelightingWrapper::~KyvQuorinRelightingWrapper() { mRelightingInterface.clear(); }

std::shared_ptr<QuorinRelightingWrapperCore> KyvQuorinRelightingWrapper::getCaptureCore() {
    CaptureCore& shared = captureCore();
    std::lock_guard<std::mutex> lock(shared.lock);
    return shared.core;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRelightingWrapper::init() {
    KYV_LOGAD(kDebugIndex, "%s E", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    const std::string cameraId =
            mRelightingInterface->getInParams() != nullptr ? mRelightingInterface->getInParams()->mCameraId : "";
    CaptureCore& shared = captureCore();
    // Both snapshot-process threads may get here first: one makes the core.
    std::lock_guard<std::mutex> coreLock(shared.lock);
    if (shared.core != nullptr) {
        shared.core->updateDevicePosition(cameraId);
        return KYV_ALG_SUCCESS;
    }
    if (!mConfig) return KYV_ALG_INVALID_INPUT;
    const Kyv_Relighting_Files_t files = mConfig->getFiles();
    shared.core = std::make_shared<QuorinRelightingWrapperCore>(
            cameraId, files.captureModel.fd, files.captureModel.offset, files.captureModel.size,
            files.relightModel.fd, files.relightModel.offset, files.relightModel.size, files.captureModelPath,
            files.relightModelPath, files.cachePath);
    const int32_t result = shared.core->init(MG_HUM_ABILITY_CAPTURE);
    KYV_LOGAD(kDebugIndex, "%s X", __func__);
    return result != MG_HUM_OK ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRelightingWrapper::prepare() {
    if (static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames ||
        static_cast<int64_t>(mOutputFrames.size()) < mMinOutputFrames) {
        KYV_LOGE("%s: Error: invalid input frame number in %d out %d", __func__,
                 static_cast<int32_t>(mInputFrames.size()), static_cast<int32_t>(mOutputFrames.size()));
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KYV_ALG_SUCCESS;
}

void KyvQuorinRelightingWrapper::setOrientation(int32_t degrees) {
    std::lock_guard<std::mutex> lock(mLock);
    mOrientation = degrees;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRelightingWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s E", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    if (!isConfigEnable(mConfig)) return KYV_ALG_CANCELLED;
    CaptureCore& shared = captureCore();
    // One capture at a time on the shared core: its rotation and light are
    // this frame's from here to the end of the relighting.
    std::lock_guard<std::mutex> coreLock(shared.lock);
    const std::shared_ptr<QuorinRelightingWrapperCore> core = shared.core;
    if (core == nullptr || !core->isReady()) {
        KYV_LOGE("%s mRelighting object is null or not ready", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    if (mInputFrames.empty() || mOutputFrames.empty() || mInputFrames[0] == nullptr || mOutputFrames[0] == nullptr) {
        KYV_LOGE("%s: missing input or output frame data", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvPixelFrameData>& in = mInputFrames[0];
    const sp<KyvPixelFrameData>& out = mOutputFrames[0];
    core->updateCameraParams(mOrientation);
    if (core->updateConfig(mConfig->currentLightType(), out->getWidth(), out->getHeight()) != MG_HUM_OK) {
        return KYV_ALG_INVALID_INPUT;
    }
    const int32_t result = core->processCaptureImage(in, out);
    if (result != MG_HUM_OK) {
        KYV_LOGE("%s Error: Relighting process error: %d", __func__, result);
        out->copyBuffers(in);
    }
    KYV_LOGAD(kDebugIndex, "%s X", __func__);
    return KYV_ALG_SUCCESS;
}

}  // namespace kyv
