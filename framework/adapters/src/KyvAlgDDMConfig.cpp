// KyvAlgDDMConfig: the depth adapter over the depth-map plug-in: its wrapper from the plug-in's factory, the calibration and lens tags.
#include "KyvAlgDDMConfig.h"

#include "KyvAlgLibLoaders.h"
#include "KyvAlgDepthConfigImpl.h"

#define LOG_TAG "KyvAlgDDMConfig"
#include "KyvLog.h"

namespace kyv {

template <>
sp<KyvDDMWrapper> KyvAlgDepthConfig<Kyv_QCDDM_t>::makePluginWrapper() {
    const KyvDDMFunctionTable* table = mInterface != nullptr ? KyvDDMLib::get() : nullptr;
    if (table != nullptr && table->makeKyvDDMWrapper != nullptr) return table->makeKyvDDMWrapper(this, mInterface);
    KYV_LOGE("%s: mInterface = null or KyvDDMLib not loaded", Plugin::kClassName);
    return nullptr;
}

void KyvDDMParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvDDMParams: enable =%d, debugDraw=%d debugDemo=%d", __func__, enable, debugDraw, debugDemo);
    KYV_LOGD("%s: KyvDDMParams: depthParams: enable=%d, sensorConfiguration=%d,                "
             "focalLengthPrimaryCamera =%.2f",
             __func__, depthParams.enable, depthParams.sensorConfiguration,
             static_cast<double>(depthParams.focalLengthPrimaryCamera));
    KYV_LOGD("%s: KyvDDMParams: depthParams:                scaleCropRotationDataPrimaryCamera=%s, "
             "scaleCropRotationDataAuxiliaryCamera=%s",
             __func__, depthParams.scaleCropRotationDataPrimaryCamera.c_str(),
             depthParams.scaleCropRotationDataAuxiliaryCamera.c_str());
    KYV_LOGD("%s: KyvDDMParams: depthParams:                otpCalibration=%s", __func__,
             depthParams.calibrationData.c_str());
    KYV_LOGD("%s: KyvDDMParams: renderParams: enable=%d, effectType=%d,            intensity=%.2f, "
             "primaryImageSize(%d,%d), goodROI(%d, %d, %d, %d), focusPoint(%d,%d)",
             __func__, renderParams.enable, renderParams.effectType, static_cast<double>(renderParams.intensity),
             renderParams.primaryImageSize.width, renderParams.primaryImageSize.height, renderParams.goodROI.x,
             renderParams.goodROI.y, renderParams.goodROI.width, renderParams.goodROI.height,
             renderParams.focusPoint[0], renderParams.focusPoint[1]);
}

template <>
void KyvAlgDepthConfig<Kyv_QCDDM_t>::logParams(const KyvDDMParams& in, const KyvDDMOutParams& out) {
    in.DEBUG_logInfo();
    KYV_LOGD("%s: KyvDDMOutParams: depth: valid=%d, status=%d, primaryImageSize(%d,%d), Good ROI(%d, %d, %d, %d), "
             "time=%d (ms)",
             "DEBUG_logInfo", out.depth.valid, out.depth.status, out.depth.primaryImageSize.width,
             out.depth.primaryImageSize.height, out.depth.goodROI.x, out.depth.goodROI.y, out.depth.goodROI.width,
             out.depth.goodROI.height, out.depth.time);
    KYV_LOGD("%s: KyvDDMOutParams: render: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo", out.render.valid,
             out.render.status, out.render.time);
}

template <>
int32_t KyvAlgDepthConfig<Kyv_QCDDM_t>::setMetadataParams(const std::shared_ptr<Kyv_QCDDM_t>& config,
                                                          const std::shared_ptr<KyvVendorData>& vendorData) {
    if (!config || !vendorData) return KYV_OK;
    kyvAddOtpCalibrationTags(config->depthParam.otpCalibration, *vendorData);
    addLensTags(*config, *vendorData);
    return KYV_OK;
}

template class KyvAlgDepthConfig<Kyv_QCDDM_t>;

}  // namespace kyv
