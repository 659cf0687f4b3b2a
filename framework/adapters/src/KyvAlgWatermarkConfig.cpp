// KyvAlgWatermarkConfig: In parameters from the configuration and the JPEG record, the plug-in's phases, the job parameters.
#include "KyvAlgWatermarkConfig.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgWatermarkConfig"
#include "KyvAbstractServicesIntf.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvLog.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "Kyv_Jpeg_config_t.h"

namespace kyv {
namespace {

constexpr int kWatermarkDebugIndex = 32;

}  // namespace

KyvAlgWatermarkConfig::KyvAlgWatermarkConfig(KyvStateMachineBase* owner,
                                             std::shared_ptr<const Kyv_Watermark_config_t> config)
    : KyvAlgConfig(owner, static_cast<Kyv_algorithms_e>(KyvWatermarkWrapper::algorithmID),
                   KyvWatermarkWrapper::algorithmName, KyvWatermarkWrapper::algorithmVersion, std::move(config)) {
    KYV_LOGAD(kWatermarkDebugIndex, "%s: E", getName().c_str());
    if (mAlgParams != nullptr) initWrapper();
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInParams->DEBUG_logInfo();
        mOutParams->DEBUG_logInfo();
        mInterface = sp<KyvWatermarkInterface>::make(KYV_ALGO_WATERMARK, KyvWatermarkWrapper::interfaceName,
                                                     KyvWatermarkWrapper::interfaceVersion, mInParams, mOutParams);
    }
    if (mInterface != nullptr) {
        // The template's wrapper stays empty: no vendor data, no status record.
        mWrapper = sp<KyvWatermarkWrapper>::make(this, mInterface);
        setMinInputs(mWrapper->mMinInputFrames);
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
    KYV_LOGAD(kWatermarkDebugIndex, "%s: X", getName().c_str());
}

KyvAlgWatermarkConfig::~KyvAlgWatermarkConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

std::string KyvAlgWatermarkConfig::sessionCameraId() const {
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvConfig> config = owner != nullptr ? owner->getKyvConfiguration() : nullptr;
    return config != nullptr ? config->getSessionCameraId() : std::string();
}

void KyvAlgWatermarkConfig::initWrapper() {
    KYV_LOGAD(kWatermarkDebugIndex, "%s: E", __func__);
    mInParams = sp<KyvWatermarkInParams>::make();
    mOutParams = sp<KyvWatermarkOutParams>::make();
    const Kyv_Watermark_config_t& record = *mAlgParams;
    mInParams->enable = record.enable;
    mInParams->waterMarkEnabled = record.waterMarkEnabled;
    mInParams->frontMirrorEnabled = record.frontMirrorEnabled;
    mInParams->isRtl = record.isRtl;
    mInParams->watermarkWidth = record.watermarkWidth;
    mInParams->watermarkHeight = record.watermarkHeight;
    mInParams->watermarkFile = record.watermarkFile;
    mInParams->jpegWidth = record.jpegWidth;
    mInParams->jpegHeight = record.jpegHeight;
    mInParams->orientation = getOrientation();
    mInParams->cameraId = sessionCameraId();
    KYV_LOGAD(kWatermarkDebugIndex, "%s: X", __func__);
}

bool KyvAlgWatermarkConfig::refreshInParams() {
    const sp<KyvStateMachineBase> owner = getOwner();
    if (owner == nullptr || mInParams == nullptr) return false;
    const std::shared_ptr<const Kyv_Jpeg_config_t> jpeg = owner->getJpegConfig();
    if (jpeg == nullptr || !jpeg->watermarkEnable) return false;
    mInParams->waterMarkEnabled = true;
    mInParams->frontMirrorEnabled = jpeg->frontMirrorEnabled;
    mInParams->isRtl = jpeg->watermarkRightToLeft;
    mInParams->watermarkWidth = jpeg->watermarkWidth;
    mInParams->watermarkHeight = jpeg->watermarkHeight;
    mInParams->watermarkFile = jpeg->watermarkFile;
    mInParams->jpegWidth = jpeg->imageWidth;
    mInParams->jpegHeight = jpeg->imageHeight;
    mInParams->orientation = getOrientation();
    mInParams->cameraId = sessionCameraId();
    return true;
}

int32_t KyvAlgWatermarkConfig::init() {
    KYV_LOGAD(kWatermarkDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
}

int32_t KyvAlgWatermarkConfig::prepare() {
    KYV_LOGAD(kWatermarkDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    if (static_cast<int64_t>(selectInputFrames().size()) < getMinInputs() ||
        static_cast<int64_t>(selectOutputFrames().size()) < getRequiredOutputs()) {
        KYV_LOGE("%s Not enough input/output buffers to perform Watermark", __func__);
        return KYV_FAILED;
    }
    const int32_t setup = KyvAlgorithmWrapperBase::translateAlgResult(
            mWrapper->setupInputOutputFrames(selectInputFrames(), selectAltInputFrames(), selectOutputFrames()));
    if (setup != KYV_OK) {
        KYV_LOGE("%s: Setup I/O frames with wrapper error", __func__);
        return setup;
    }
    if (refreshInParams()) mInParams->DEBUG_logInfo();
    // Watermark files are taken only from the host's cache directory; none
    // without a host, and every stamp is then refused.
    KyvEngine* engine = getEngine();
    KyvAbstractServicesIntf* host = engine != nullptr ? engine->getHost() : nullptr;
    mWrapper->setWatermarkDirectory(host != nullptr ? host->getCacheDir() : std::string());
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kWatermarkDebugIndex, "%s: X", __func__);
    return result;
}

int32_t KyvAlgWatermarkConfig::process() {
    KYV_LOGAD(kWatermarkDebugIndex, "%s: E", __func__);
    const int32_t result = processWrapper(mWrapper.get());
    KYV_LOGAD(kWatermarkDebugIndex, "%s: X", __func__);
    return result;
}

void KyvAlgWatermarkConfig::cancelAsync(bool wait) {
    KyvAlgConfig::cancelAsync(wait);
    if (mWrapper != nullptr) mWrapper->cancelAsync(wait);
}

bool KyvAlgWatermarkConfig::logActive() { return kyvAlgorithmDebugEnabled(kWatermarkDebugIndex); }

int32_t KyvAlgWatermarkConfig::buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) {
    const sp<KyvStateMachineBase> owner = getOwner();
    if (owner == nullptr || owner->getKyvConfiguration() == nullptr) {
        KYV_LOGE("%s: configuration missing", __func__);
        return KYV_OBJECT_MISSING;
    }
    if (!refreshInParams()) return KYV_OK;  // watermark off: an empty "parameters" object
    return mInParams->serialize(allocator, parameters);
}

}  // namespace kyv
