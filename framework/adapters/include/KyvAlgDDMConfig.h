// KyvAlgDDMConfig: the capture adapter of the dual-camera depth map and its render (algorithm 11) over the plug-in opened by name.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgDepthConfig.h"
#include "KyvAlgorithmIds.h"
#include "KyvDDMWrapper.h"
#include "Kyv_QCDDM_t.h"

namespace kyv {

template <>
struct KyvDepthPlugin<Kyv_QCDDM_t> {
    using In = KyvDDMParams;
    using Out = KyvDDMOutParams;
    using Interface = KyvDDMInterface;
    using Wrapper = KyvDDMWrapper;
    static constexpr Kyv_algorithms_e kAlgorithm = KYV_ALGO_DDM;
    static constexpr const char* kConfigName = "DDM-Config";
    static constexpr const char* kInterfaceName = "DDM-Interface";
    static constexpr const char* kClassName = "KyvAlgDDMConfig";
    static constexpr int kDebugIndex = 9;
    static constexpr bool kTraceSetup = false;
};

// The depth map of libkyvalg-qcddm (opened once per process): the wrapper
// comes from the plug-in's factory. process writes the calibration tags of
// the record's text before its lens tags.
template <>
sp<KyvDDMWrapper> KyvAlgDepthConfig<Kyv_QCDDM_t>::makePluginWrapper();
template <>
int32_t KyvAlgDepthConfig<Kyv_QCDDM_t>::setMetadataParams(const std::shared_ptr<Kyv_QCDDM_t>& config,
                                                          const std::shared_ptr<KyvVendorData>& vendorData);
template <>
void KyvAlgDepthConfig<Kyv_QCDDM_t>::logParams(const KyvDDMParams& in, const KyvDDMOutParams& out);
extern template class KyvAlgDepthConfig<Kyv_QCDDM_t>;

class KyvAlgDDMConfig : public KyvAlgDepthConfig<Kyv_QCDDM_t> {
public:
    using KyvAlgDepthConfig::KyvAlgDepthConfig;
};

}  // namespace kyv
