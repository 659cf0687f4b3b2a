// KyvAlgDDMConfig: the depth adapter over the depth-map plug-in: its wrapper from the plug-in's factory, the calibration and lens tags.
#include "KyvAlgDDMConfig.h"

#include "KyvAlgLibLoaders.h"
#include "KyvAlgorithmIds.h"
#include "KyvOtpCalibrationTags.h"
#include "KyvStatus.h"

// Supplies the depth-map steps for the flow in KyvAlgDepthConfig. Its construct() calls
// initWrapper(), which makes the parameter objects, and then makePluginWrapper(), which ties them
// into an interface and asks the plug-in library's function table for a wrapper. Later prepare()
// calls setupFrames() before prepareParams(), and process() calls writeMetadata() once the plug-in
// has run.
#define LOG_TAG "KyvAlgDDMConfig"
#include "KyvLog.h"

namespace kyv {

KyvAlgDDMConfig::KyvAlgDDMConfig(ConstructionKey key, KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCDDM_t> config)
    : KyvAlgDepthConfig(key, owner, std::move(config), {KYV_ALGO_DDM, "DDM-Config", LOG_TAG, kDebugIndex, false}) {}

void KyvAlgDDMConfig::initWrapper() {
    mInParams = sp<KyvDDMParams>::make();
    mOutParams = sp<KyvDDMOutParams>::make();
    // Dereferences mAlgParams without a check; construct() calls this method when the record is
    // not null.
    initParts(*mAlgParams, *mInParams);
}

sp<KyvAlgorithmWrapperBase> KyvAlgDDMConfig::makePluginWrapper() {
    if (mInParams != nullptr && mOutParams != nullptr) {
        // Written whatever the debug flag: the parameter objects as built.
        mInParams->DEBUG_logInfo();
        KYV_LOGD("%s: KyvDDMOutParams: depth: valid=%d, status=%d, primaryImageSize(%d,%d), Good ROI(%d, %d, %d, "
                 "%d), time=%d (ms)",
                 "DEBUG_logInfo", mOutParams->depth.valid, mOutParams->depth.status,
                 mOutParams->depth.primaryImageSize.width, mOutParams->depth.primaryImageSize.height,
                 mOutParams->depth.goodROI.x, mOutParams->depth.goodROI.y, mOutParams->depth.goodROI.width,
                 mOutParams->depth.goodROI.height, mOutParams->depth.time);
        KYV_LOGD("%s: KyvDDMOutParams: render: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo",
                 mOutParams->render.valid, mOutParams->render.status, mOutParams->render.time);
        mInterface = sp<KyvDDMInterface>::make(KYV_ALGO_DDM, "DDM-Interface", "01.00.000", mInParams, mOutParams);
    }
    // The library is asked for when an interface exists. With no record there are no parameter
    // objects, so the interface and table both stay null and a null wrapper is returned.
    const KyvDDMFunctionTable* table = mInterface != nullptr ? KyvDDMLib::get() : nullptr;
    if (table != nullptr && table->makeKyvDDMWrapper != nullptr) {
        mWrapper = table->makeKyvDDMWrapper(this, mInterface);
    } else {
        KYV_LOGE("%s: mInterface = null or KyvDDMLib not loaded", LOG_TAG);
    }
    return mWrapper;
}

// Dereferences mWrapper, relying on prepare() to return KYV_FAILED first when no wrapper is
// attached.
int32_t KyvAlgDDMConfig::setupFrames(const FrameList& inputs) {
    return setupWrapperFrames(*mWrapper, inputs, LOG_TAG, "prepare");
}

int32_t KyvAlgDDMConfig::prepareParams(const Kyv_DepthParams_t& config, const FrameList& inputs) {
    return mInParams != nullptr ? prepareParts(config, inputs, *mInParams) : KYV_OK;
}

void KyvAlgDDMConfig::writeMetadata(const std::shared_ptr<Kyv_DepthParams_t>& config) {
    setMetadataParams(config, getVendorData());
}

int32_t KyvAlgDDMConfig::setMetadataParams(const std::shared_ptr<Kyv_DepthParams_t>& config,
                                           const std::shared_ptr<KyvVendorData>& vendorData) {
    // Missing data counts as nothing to write, not as an error. Otherwise the calibration tags go
    // in before the lens tags, into the same vendor data.
    if (!config || !vendorData) return KYV_OK;
    kyvAddOtpCalibrationTags(config->depthParam.otpCalibration, *vendorData);
    return addLensTags(config, vendorData);
}

}  // namespace kyv
