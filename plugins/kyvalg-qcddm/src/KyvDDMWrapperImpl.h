// KyvDDMWrapperImpl: the dual-camera depth-map plug-in's wrapper over libdualcameraddm.
#pragma once

#include <cstdint>
#include <memory>

#include "DualCameraDDMEffects.h"
#include "KyvDDMMetablock.h"
#include "KyvDDMWrapper.h"
#include "KyvProfiler.h"
#include "KyvRect.h"

namespace kyv {

// Turns one dual-camera capture (colour frame as input, mono or auxiliary
// frame as aux input) into a depth map, copies the colour frame into output 1
// and renders the chosen effect of its good region into output 2; it can
// black out the background of output 1 with the render's alpha matte. Runs on
// the owner's processing thread in the contract's order (set-up, prepare,
// process, getVendorData); writes the Out parameters, the render's effect
// name and focus point in the In parameters, and a 6-byte depth block.
class KyvDDMWrapperImpl : public KyvDDMWrapper {
public:
    KyvDDMWrapperImpl(KyvAlgWrapperParent* parent, sp<KyvDDMInterface> interface);
    ~KyvDDMWrapperImpl() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    const char* translateAlgSpecificError(uint32_t code) override;
    virtual int32_t getMemRequired();

    // 2 gives 2, anything else 1.
    static int32_t translateDepthMode(int32_t mode);
    // 0 .. 14 unchanged; anything else (negative types too) 0 with an error.
    static qrcp::EffectType translateRenderEffects(int32_t type);

private:
    Kyv_algStatus_t generateDepthMap(KyvDDMParams::DDM_depth_t& params,
                                     KyvDDMOutParams::DDM_depth_out_t& results);
    Kyv_algStatus_t renderImage(KyvDDMParams::DDM_render_t& params,
                                KyvDDMOutParams::DDM_render_out_t& results,
                                const sp<KyvPixelFrameData>& firstOutput);
    bool applyAlphaMask(const sp<KyvPixelFrameData>& target, const sp<KyvPixelFrameData>& alpha,
                        const Kyv_Rect_t& rect);
    void setMetablockStatus(uint32_t status);
    // libdualcameraddm's cancel check, asked within the depth computation on
    // this wrapper's thread: the owner's cancel (self is the wrapper).
    static bool cancelRequested(void* self);

    std::shared_ptr<KyvDDMMetablock> mMetablock;
    sp<KyvPixelFrameData> mDepthMap;
    std::unique_ptr<qrcp::DualCameraDDMEffects> mDualCameraDDMEffects;
    KyvProfiler mProfiler;  // "session", the phases and the vendor calls
};

// Factory exported with an unmangled name.
extern "C" KYV_ALG_EXPORT sp<KyvDDMWrapper> makeKyvDDMWrapper(KyvAlgWrapperParent* parent,
                                                             sp<KyvDDMInterface> interface);

}  // namespace kyv
