// KyvAlgRelightingPreviewConfig: the preview adapter of the portrait relighting plug-in (algorithm 32).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvQuorinRelightingParams.h"
#include "KyvQuorinRelightingPreviewWrapper.h"
#include "Kyv_Relighting_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Relights every preview frame through KyvQuorinRelightingPreviewWrapper.
// Before each prepare the adapter hands the plug-in the frame's
// orientation (the device orientation when the frame has none), the scene
// lux of the three most recent frames (-1 unknown) and whether the engine
// currently sees a face; the plug-in decides from them whether relighting
// shows and reports each change through postCallbackRTDepth. init, prepare
// and process run on the preview-handler thread for every frame; the
// plug-in's detection runs on a thread of its own.
class KyvAlgRelightingPreviewConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_Relighting_Config_t>> {
public:
    KyvAlgRelightingPreviewConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_Relighting_Config_t> config);
    // The preview pipeline's adapter (its factory's row 32).
    KyvAlgRelightingPreviewConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_Relighting_Config_t> config);
    ~KyvAlgRelightingPreviewConfig() override;

    // The translated status of the plug-in's init (the first one starts
    // its loading); 0 without wrapper.
    int32_t init() override;
    // 0 without wrapper; the translated frame-setup status when the plug-in
    // lacks frames; 11 without input frame, or without engine or
    // configuration for the orientation; else the translated status of the
    // plug-in's prepare.
    int32_t prepare() override;
    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override;
    // The wrapper's answer; false without wrapper.
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvQuorinRelightingInParams>& getInParams() const { return mInParams; }
    const sp<KyvQuorinRelightingPreviewWrapper>& getWrapper() const { return mWrapper; }

private:
    void construct();
    void initWrapper();

    sp<KyvQuorinRelightingInParams> mInParams;
    sp<KyvQuorinRelightingOutParams> mOutParams;
    sp<KyvRelightingPreviewInterface> mInterface;
    sp<KyvQuorinRelightingPreviewWrapper> mWrapper;
};

}  // namespace kyv
