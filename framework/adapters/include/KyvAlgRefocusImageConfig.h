// KyvAlgRefocusImageConfig: the capture adapter of the ArcSoft refocus image (algorithm 15): a depth map and a refocus render of a dual-camera pair.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgDepthConfig.h"
#include "KyvArcsoftRefocusImageWrapper.h"
#include "Kyv_ArcsoftRefocus_param_t.h"

namespace kyv {

// The refocus image of libkyvalg-arcdepth, whose wrapper opens the vendor
// library named by the record's "lib-name". Besides the shared depth and
// render parameters the In parameters get the library name, the depth-map
// rotation and the sensor's degree (only when the adapter reaches an engine
// through its state machine), the device rotation and, for depth, the matte
// request; prepare hands the wrapper the capture's faces and the device
// orientation (depth wanted and no first input frame: KYV_NOT_READY).
// process writes only the lens tags.
class KyvAlgRefocusImageConfig : public KyvAlgDepthConfig {
public:
    using Record = Kyv_ArcsoftRefocus_param_t;
    static constexpr int kDebugIndex = 24;

    // Built by KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>.
    KyvAlgRefocusImageConfig(ConstructionKey key, KyvStateMachineBase* owner,
                             std::shared_ptr<Kyv_ArcsoftRefocus_param_t> config);

    // The effect unchanged; 15 and above logged as invalid.
    static int32_t translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect) {
        return checkRenderEffect(effect, "KyvAlgRefocusImageConfig");
    }
    // The record's four lens tags. 0.
    static int32_t setMetadataParams(const std::shared_ptr<Kyv_DepthParams_t>& config,
                                     const std::shared_ptr<KyvVendorData>& vendorData) {
        return addLensTags(config, vendorData);
    }

    const sp<KyvArcsoftRefocusImageParams>& getInParams() const { return mInParams; }
    const sp<KyvArcsoftRefocusImageOutParams>& getOutParams() const { return mOutParams; }
    const sp<KyvArcsoftRefocusImageWrapper>& getWrapper() const { return mWrapper; }

private:
    void initWrapper() override;
    sp<KyvAlgorithmWrapperBase> makePluginWrapper() override;
    int32_t setupFrames(const FrameList& inputs) override;
    int32_t prepareParams(const Kyv_DepthParams_t& config, const FrameList& inputs) override;
    int32_t prepareCaptureInfo(const FrameList& inputs) override;
    sp<KyvPixelFrameData> depthMapResult() const override { return validDepthMap(mOutParams); }
    void writeMetadata(const std::shared_ptr<Kyv_DepthParams_t>& config) override {
        setMetadataParams(config, getVendorData());
    }

    // The record the base keeps as mAlgParams, in its own type: the library
    // name, the sensor's degree and the depth-map rotation are its alone.
    const std::shared_ptr<const Kyv_ArcsoftRefocus_param_t> mRecord;
    sp<KyvArcsoftRefocusImageParams> mInParams;
    sp<KyvArcsoftRefocusImageOutParams> mOutParams;
    sp<KyvArcsoftRefocusImageInterface> mInterface;
    sp<KyvArcsoftRefocusImageWrapper> mWrapper;
};

}  // namespace kyv
