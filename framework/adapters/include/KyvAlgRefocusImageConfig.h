// KyvAlgRefocusImageConfig: the capture adapter of the ArcSoft refocus image (algorithm 15): a depth map and a refocus render of a dual-camera pair.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgConfig.h"
#include "KyvArcsoftRefocusImageWrapper.h"
#include "Kyv_ArcsoftRefocus_param_t.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

class KyvVendorData;

// Computes a depth map from the primary (input) and auxiliary (alternate
// input) frames and renders the refocus effect into a second output frame,
// through the refocus-image wrapper of libkyvalg-arcdepth, which opens the
// vendor library named by the record's "lib-name". The depth-render state
// machine writes the calibration text and the focus point into this
// adapter's own copy of the record before the chain runs; prepare copies the
// record into the In parameters and hands the wrapper the capture's faces
// and the device orientation. process writes the four lens maker-note tags
// into the adapter's vendor data. Runs on the thread of the state machine's
// algorithm chain.
class KyvAlgRefocusImageConfig : public KyvAlgConfig<std::shared_ptr<Kyv_ArcsoftRefocus_param_t>> {
public:
    KyvAlgRefocusImageConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_ArcsoftRefocus_param_t> config);
    ~KyvAlgRefocusImageConfig() override;

    int32_t init() override;
    // KYV_FAILED without wrapper; the translated frame-setup status when frames
    // are missing; 3 when depth is wanted and no first input frame is there to
    // take the faces from; else the In parameters from the record and the
    // plug-in's prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the plug-in's translated status, the
    // lens tags written whatever it was.
    int32_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return mVendorData; }
    bool logActive() override;
    FrameList selectInputFrames() override;
    FrameList selectAltInputFrames() override;

    // The effect unchanged; 15 and above logged as invalid.
    static int32_t translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect);
    // The record's four lens tags. 0.
    static int32_t setMetadataParams(const std::shared_ptr<Kyv_ArcsoftRefocus_param_t>& config,
                                     const std::shared_ptr<KyvVendorData>& vendorData);

    const sp<KyvArcsoftRefocusImageParams>& getInParams() const { return mInParams; }
    const sp<KyvArcsoftRefocusImageOutParams>& getOutParams() const { return mOutParams; }
    const sp<KyvArcsoftRefocusImageWrapper>& getWrapper() const { return mWrapper; }

private:
    void initWrapper(const std::shared_ptr<const Kyv_ArcsoftRefocus_param_t>& config,
                     sp<KyvArcsoftRefocusImageParams>& in, sp<KyvArcsoftRefocusImageOutParams>& out);
    uint8_t dumpInputs() const;

    sp<KyvArcsoftRefocusImageParams> mInParams;
    sp<KyvArcsoftRefocusImageOutParams> mOutParams;
    sp<KyvArcsoftRefocusImageInterface> mInterface;
    sp<KyvArcsoftRefocusImageWrapper> mWrapper;
    std::shared_ptr<KyvVendorData> mVendorData;
};

}  // namespace kyv
