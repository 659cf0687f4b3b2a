// KyvAlgDDMConfig: the capture adapter of the dual-camera depth map and its render (algorithm 11) over the plug-in opened by name.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgDepthConfig.h"
#include "KyvDDMWrapper.h"
#include "Kyv_QCDDM_t.h"

namespace kyv {

// The depth map of libkyvalg-qcddm (opened once per process): the wrapper
// comes from the plug-in's factory. process writes the calibration tags of
// the record's text before its lens tags.
class KyvAlgDDMConfig : public KyvAlgDepthConfig {
public:
    using Record = Kyv_QCDDM_t;
    static constexpr int kDebugIndex = 9;

    // Built by KyvAlgDepthConfig::create<KyvAlgDDMConfig>.
    KyvAlgDDMConfig(ConstructionKey key, KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCDDM_t> config);

    // The effect unchanged; 15 and above logged as invalid.
    static int32_t translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect) {
        return checkRenderEffect(effect, "KyvAlgDDMConfig");
    }
    // The tags of the record's calibration text, then its four lens tags. 0.
    static int32_t setMetadataParams(const std::shared_ptr<Kyv_DepthParams_t>& config,
                                     const std::shared_ptr<KyvVendorData>& vendorData);

    const sp<KyvDDMParams>& getInParams() const { return mInParams; }
    const sp<KyvDDMOutParams>& getOutParams() const { return mOutParams; }
    const sp<KyvDDMWrapper>& getWrapper() const { return mWrapper; }

private:
    void initWrapper() override;
    sp<KyvAlgorithmWrapperBase> makePluginWrapper() override;
    int32_t setupFrames(const FrameList& inputs) override;
    int32_t prepareParams(const Kyv_DepthParams_t& config, const FrameList& inputs) override;
    sp<KyvPixelFrameData> depthMapResult() const override { return validDepthMap(mOutParams); }
    void writeMetadata(const std::shared_ptr<Kyv_DepthParams_t>& config) override;

    sp<KyvDDMParams> mInParams;
    sp<KyvDDMOutParams> mOutParams;
    sp<KyvDDMInterface> mInterface;
    sp<KyvDDMWrapper> mWrapper;
};

}  // namespace kyv
