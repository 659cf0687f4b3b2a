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
