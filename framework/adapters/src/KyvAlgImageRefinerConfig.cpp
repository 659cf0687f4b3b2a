// KyvAlgImageRefinerConfig: In parameters from the configuration and the state machine, the plug-in's phases, the job parameters.
#include "KyvAlgImageRefinerConfig.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgImageRefiner"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvLog.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int kImageRefinerDebugIndex = 34;

}  // namespace

KyvAlgImageRefinerConfig::KyvAlgImageRefinerConfig(KyvStateMachineBase* owner,
                                                   std::shared_ptr<const Kyv_ImageRefiner_config_t> config)
    : KyvAlgConfig(owner, static_cast<Kyv_algorithms_e>(KyvImageRefinerWrapper::algorithmID),
                   KyvImageRefinerWrapper::algorithmName, KyvImageRefinerWrapper::algorithmVersion,
                   std::move(config)) {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", "KyvAlgImageRefinerConfig");
    if (mAlgParams != nullptr) initWrapper();
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInParams->DEBUG_logInfo();
        mOutParams->DEBUG_logInfo();
        mInterface = sp<KyvImageRefinerInterface>::make(KYV_ALGO_IMAGE_REFINER, KyvImageRefinerWrapper::interfaceName,
                                                        KyvImageRefinerWrapper::interfaceVersion, mInParams,
                                                        mOutParams);
    }
    if (mInterface != nullptr) {
        // The template's wrapper stays empty: no vendor data, no status record.
        mWrapper = sp<KyvImageRefinerWrapper>::make(this, mInterface);
        setMinInputs(mWrapper->mMinInputFrames);
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: X", "KyvAlgImageRefinerConfig");
}

KyvAlgImageRefinerConfig::~KyvAlgImageRefinerConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

void KyvAlgImageRefinerConfig::initWrapper() {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", __func__);
    mInParams = sp<KyvImageRefinerInParams>::make();
    mOutParams = sp<KyvImageRefinerOutParams>::make();
    mInParams->enable = mAlgParams->enable;
    mInParams->quality = mAlgParams->quality;
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvConfig> config = owner != nullptr ? owner->getKyvConfiguration() : nullptr;
    if (config != nullptr) mInParams->cameraId = config->getSessionCameraId();
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: X", __func__);
}

int32_t KyvAlgImageRefinerConfig::init() {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

int32_t KyvAlgImageRefinerConfig::prepare() {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    if (static_cast<int64_t>(selectInputFrames().size()) < getMinInputs() ||
        static_cast<int64_t>(selectOutputFrames().size()) < getRequiredOutputs()) {
        KYV_LOGE("%s Not enough input/output buffers to perform ImageRefiner", __func__);
        return KYV_FAILED;
    }
    const int32_t setup = KyvAlgorithmWrapperBase::translateAlgResult(
            mWrapper->setupInputOutputFrames(selectInputFrames(), selectAltInputFrames(), selectOutputFrames()));
    if (setup != KYV_OK) {
        KYV_LOGE("%s: Setup I/O frames with wrapper error", __func__);
        return setup;
    }
    const sp<KyvStateMachineBase> owner = getOwner();
    if (mInParams != nullptr) {
        if (owner != nullptr) {
            mInParams->zoomRatio = owner->getZoomRatio();
            mInParams->cropRect = owner->getRefinerCropRegion();
        }
        mInParams->DEBUG_logInfo();
        const Kyv_Rect_t& r = mInParams->cropRect;
        KYV_LOGAD(kImageRefinerDebugIndex, "%s cropScaleRect = (%d, %d, %d, %d)", __func__, r.left, r.top, r.width,
                  r.height);
    }
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: X", __func__);
    return result;
}

int32_t KyvAlgImageRefinerConfig::process() {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", __func__);
    const int32_t result = processWrapper(mWrapper.get());
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: X", __func__);
    return result;
}

void KyvAlgImageRefinerConfig::cancelAsync(bool wait) {
    KyvAlgConfig::cancelAsync(wait);
    if (mWrapper != nullptr) mWrapper->cancelAsync(wait);
}

bool KyvAlgImageRefinerConfig::logActive() { return kyvAlgorithmDebugEnabled(kImageRefinerDebugIndex); }

int32_t KyvAlgImageRefinerConfig::buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) {
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvConfig> config = owner != nullptr ? owner->getKyvConfiguration() : nullptr;
    if (config == nullptr || mInParams == nullptr) {
        KYV_LOGE("%s: configuration or parameters missing", __func__);
        return KYV_OBJECT_MISSING;
    }
    mInParams->zoomRatio = owner->getZoomRatio();
    mInParams->cameraId = config->getSessionCameraId();
    mInParams->cropRect = owner->getRefinerCropRegion();
    const Kyv_Rect_t& r = mInParams->cropRect;
    KYV_LOGAD(kImageRefinerDebugIndex, "%s cropScaleRect = (%d, %d, %d, %d)", __func__, r.left, r.top, r.width,
              r.height);
    return mInParams->serialize(allocator, parameters);
}

}  // namespace kyv
