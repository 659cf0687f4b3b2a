// KyvAlgRefocusImageConfig: the capture adapter of the ArcSoft refocus image (algorithm 15): a depth map and a refocus render of a dual-camera pair.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgDepthConfig.h"
#include "KyvAlgorithmIds.h"
#include "KyvArcsoftRefocusImageWrapper.h"
#include "Kyv_ArcsoftRefocus_param_t.h"

namespace kyv {

template <>
struct KyvDepthPlugin<Kyv_ArcsoftRefocus_param_t> {
    using In = KyvArcsoftRefocusImageParams;
    using Out = KyvArcsoftRefocusImageOutParams;
    using Interface = KyvArcsoftRefocusImageInterface;
    using Wrapper = KyvArcsoftRefocusImageWrapper;
    static constexpr Kyv_algorithms_e kAlgorithm = KYV_ALGO_ARCSOFT_REFOCUS;
    static constexpr const char* kConfigName = "RefocusImage-Config";
    static constexpr const char* kInterfaceName = "RefocusImage-Interface";
    static constexpr const char* kClassName = "KyvAlgRefocusImageConfig";
    static constexpr int kDebugIndex = 24;
    static constexpr bool kTraceSetup = true;
};

// The refocus image of libkyvalg-arcdepth, whose wrapper opens the vendor
// library named by the record's "lib-name". Besides the shared depth and
// render parameters the In parameters get the library name, the depth-map
// rotation, the sensor's degree, the device rotation and, for depth, the
// matte request; prepare hands the wrapper the capture's faces and the device
// orientation (depth wanted and no first input frame: KYV_NOT_READY).
// process writes only the lens tags.
template <>
sp<KyvArcsoftRefocusImageWrapper> KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::makePluginWrapper();
template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::initDepthExtra(const Kyv_ArcsoftRefocus_param_t& config,
                                                                   KyvArcsoftRefocusImageParams::DDM_depth_t& depth);
template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::initPluginParams(const Kyv_ArcsoftRefocus_param_t& config,
                                                                     KyvArcsoftRefocusImageParams& in);
template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::preparePluginParams(KyvArcsoftRefocusImageParams& in);
template <>
int32_t KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::prepareCaptureInfo(const FrameList& inputs);
template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::prepareDepthExtra(const Kyv_ArcsoftRefocus_param_t& config,
                                                                      KyvArcsoftRefocusImageParams::DDM_depth_t& depth);
template <>
void KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>::logParams(const KyvArcsoftRefocusImageParams& in,
                                                              const KyvArcsoftRefocusImageOutParams& out);
extern template class KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t>;

class KyvAlgRefocusImageConfig : public KyvAlgDepthConfig<Kyv_ArcsoftRefocus_param_t> {
public:
    using KyvAlgDepthConfig::KyvAlgDepthConfig;
};

}  // namespace kyv
