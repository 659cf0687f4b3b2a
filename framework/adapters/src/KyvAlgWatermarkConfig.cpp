// KyvAlgWatermarkConfig: In parameters from the configuration and the JPEG record, the plug-in's phases, the job parameters.
#include "KyvAlgWatermarkConfig.h"

#include <rapidjson/document.h>

// Feeds the watermark step from two sources. The constructor fills mInParams from the watermark
// configuration record; later refreshBeforePrepare() and buildAlgoParametersToJMS() overwrite the
// same object from the owner's JPEG record, provided that record has the watermark switched on.
// Both paths end in refreshInParams(), so a local run and a serialized job see the same values.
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
    : KyvAlgFinishingStepConfig(owner, std::move(config), LOG_TAG, kWatermarkDebugIndex, "Watermark") {
    KYV_LOGAD(kWatermarkDebugIndex, "%s: E", getName().c_str());
    // The parameter objects have to exist before makeStepWrapper() runs. Without a configuration
    // they are not created here, and refreshInParams() then reports false.
    if (mAlgParams != nullptr) initWrapper();
    makeStepWrapper(KYV_ALGO_WATERMARK);
    KYV_LOGAD(kWatermarkDebugIndex, "%s: X", getName().c_str());
}

// An owner that is gone or has no configuration gives an empty id instead of an error.
std::string KyvAlgWatermarkConfig::sessionCameraId() const {
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvConfig> config = owner != nullptr ? owner->getKyvConfiguration() : nullptr;
    return config != nullptr ? config->getSessionCameraId() : std::string();
}

// Dereferences mAlgParams without a test, so the constructor calls it only when a configuration
// was given. The enable field is set here alone; refreshInParams() leaves it as it was.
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

// All checks come before the first write, so a false result leaves mInParams exactly as it was and
// never half updated.
bool KyvAlgWatermarkConfig::refreshInParams() {
    const sp<KyvStateMachineBase> owner = getOwner();
    if (owner == nullptr || mInParams == nullptr) return false;
    const std::shared_ptr<const Kyv_Jpeg_config_t> jpeg = owner->core().getJpegConfig();
    if (jpeg == nullptr || !jpeg->watermarkEnable) return false;
    // A record with the watermark off has already returned above, so the flag can only be true
    // here.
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

void KyvAlgWatermarkConfig::refreshBeforePrepare() {
    if (refreshInParams()) mInParams->DEBUG_logInfo();
    // Watermark files are taken only from the host's cache directory; none
    // without a host, and every stamp is then refused.
    KyvEngine* engine = getEngine();
    KyvAbstractServicesIntf* host = engine != nullptr ? engine->getHost() : nullptr;
    mWrapper->setWatermarkDirectory(host != nullptr ? host->getCacheDir() : std::string());
}

int32_t KyvAlgWatermarkConfig::buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) {
    const sp<KyvStateMachineBase> owner = getOwner();
    // A missing owner or configuration is an error to the caller, whereas a watermark that is
    // merely off counts as success.
    if (owner == nullptr || owner->getKyvConfiguration() == nullptr) return KYV_OBJECT_MISSING;
    if (!refreshInParams()) return KYV_OK;  // watermark off: an empty "parameters" object
    return mInParams->serialize(allocator, parameters);
}

}  // namespace kyv
