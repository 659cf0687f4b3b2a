// KyvAlgDDMConfig: the capture adapter of the dual-camera depth map and its render (algorithm 11) over the plug-in opened by name.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvDDMWrapper.h"
#include "Kyv_QCDDM_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvVendorData;

// Computes a depth map from the primary (colour) and auxiliary frames and
// renders an effect into a second output frame, through the wrapper of
// libkyvalg-qcddm (opened once per process). The depth-render state machine
// fills this adapter's own copy of the configuration record (calibration
// text, crop texts, lens values, focus point) before the chain runs; prepare
// copies it into the In parameters. process also writes the calibration and
// lens maker-note tags into the adapter's vendor data. Runs on the thread of
// the state machine's algorithm chain.
class KyvAlgDDMConfig : public KyvAlgConfig<std::shared_ptr<Kyv_QCDDM_t>> {
public:
    KyvAlgDDMConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCDDM_t> config);
    ~KyvAlgDDMConfig() override;

    int32_t init() override;
    // KYV_FAILED without wrapper; the translated frame-setup status when frames
    // are missing; else the In parameters from the record and the plug-in's
    // prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the plug-in's translated status, the
    // tags written whatever it was.
    int32_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return mVendorData; }
    bool logActive() override;
    FrameList selectInputFrames() override;
    FrameList selectAltInputFrames() override;

    // The effect unchanged; 15 and above logged as invalid.
    static int32_t translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect);
    // The calibration tags of the record's text, then its four lens tags. 0.
    static int32_t setMetadataParams(const std::shared_ptr<Kyv_QCDDM_t>& config,
                                     const std::shared_ptr<KyvVendorData>& vendorData);

    const sp<KyvDDMParams>& getInParams() const { return mInParams; }
    const sp<KyvDDMOutParams>& getOutParams() const { return mOutParams; }

private:
    void initWrapper(const std::shared_ptr<const Kyv_QCDDM_t>& config, sp<KyvDDMParams>& in,
                     sp<KyvDDMOutParams>& out);
    uint8_t dumpInputs() const;

    sp<KyvDDMParams> mInParams;
    sp<KyvDDMOutParams> mOutParams;
    sp<KyvDDMInterface> mInterface;
    sp<KyvDDMWrapper> mWrapper;
    std::shared_ptr<KyvVendorData> mVendorData;
};

}  // namespace kyv
