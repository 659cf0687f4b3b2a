// KyvAlgImageRefinerConfig: In parameters from the configuration and the state machine, the plug-in's phases, the job parameters.
#include "KyvAlgImageRefinerConfig.h"

#include <rapidjson/document.h>

// Fills the refiner's In parameters from two sources: enable and quality from the configuration
// record, and camera id, zoom ratio and crop region from the state machine. Zoom and crop are read
// late, in refreshBeforePrepare() and in buildAlgoParametersToJMS(), so they reflect the owner's
// state at that time. Both methods write to the same mInParams, so the later call decides its
// contents.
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
    : KyvAlgFinishingStepConfig(owner, std::move(config), LOG_TAG, kImageRefinerDebugIndex, "ImageRefiner") {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", "KyvAlgImageRefinerConfig");
    // The parameter objects must exist before the wrapper is made. Without a record they stay
    // null, which the later methods check for.
    if (mAlgParams != nullptr) initWrapper();
    makeStepWrapper(KYV_ALGO_IMAGE_REFINER);
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: X", "KyvAlgImageRefinerConfig");
}

void KyvAlgImageRefinerConfig::initWrapper() {
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: E", __func__);
    mInParams = sp<KyvImageRefinerInParams>::make();
    mOutParams = sp<KyvImageRefinerOutParams>::make();
    mInParams->enable = mAlgParams->enable;
    mInParams->quality = mAlgParams->quality;
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvConfig> config = owner != nullptr ? owner->getKyvConfiguration() : nullptr;
    // With no owner or configuration the id keeps its initial value; buildAlgoParametersToJMS()
    // sets it again.
    if (config != nullptr) mInParams->cameraId = config->getSessionCameraId();
    KYV_LOGAD(kImageRefinerDebugIndex, "%s: X", __func__);
}

void KyvAlgImageRefinerConfig::refreshBeforePrepare() {
    const sp<KyvStateMachineBase> owner = getOwner();
    if (mInParams == nullptr) return;
    // Without an owner the previous zoom and crop remain and are still logged.
    if (owner != nullptr) {
        mInParams->zoomRatio = owner->getZoomRatio();
        mInParams->cropRect = owner->core().getRefinerCropRegion();
    }
    mInParams->DEBUG_logInfo();
    const Kyv_Rect_t& r = mInParams->cropRect;
    // The numbers are left, top, width and height, not two corners: (100, 50, 800, 600) reaches x
    // = 900 and y = 650.
    KYV_LOGAD(kImageRefinerDebugIndex, "%s cropScaleRect = (%d, %d, %d, %d)", "prepare", r.left, r.top, r.width,
              r.height);
}

int32_t KyvAlgImageRefinerConfig::buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) {
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvConfig> config = owner != nullptr ? owner->getKyvConfiguration() : nullptr;
    // A configuration can come only from an owner, so this check also covers the owner
    // dereferenced below.
    if (config == nullptr) return KYV_OBJECT_MISSING;
    if (mInParams == nullptr) {
        KYV_LOGE("%s: parameters missing", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Refreshed here so that the job's parameters do not depend on an earlier prepare.
    mInParams->zoomRatio = owner->getZoomRatio();
    mInParams->cameraId = config->getSessionCameraId();
    mInParams->cropRect = owner->core().getRefinerCropRegion();
    const Kyv_Rect_t& r = mInParams->cropRect;
    KYV_LOGAD(kImageRefinerDebugIndex, "%s cropScaleRect = (%d, %d, %d, %d)", __func__, r.left, r.top, r.width,
              r.height);
    return mInParams->serialize(allocator, parameters);
}

}  // namespace kyv
