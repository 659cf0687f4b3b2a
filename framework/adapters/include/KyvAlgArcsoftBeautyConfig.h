// KyvAlgArcsoftBeautyConfig: the adapter of the ArcSoft beauty plug-in (capture 5, preview 25).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvArcsoftBeautyParams.h"
#include "KyvArcsoftBeautyWrapper.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "StrongPointer.h"

namespace kyv {

// Retouches the faces of a picture through KyvArcsoftBeautyWrapper: the
// faces of the input's capture result and, in Auto mode, the latest age and
// gender result go to the plug-in in the In parameters at prepare; process
// copies the input into the output and retouches it there. When the plug-in
// cannot prepare (beauty off, no faces, no age/gender result), the output
// takes an unretouched copy and the chain goes on. The record's algorithm id
// chooses the plug-in's capture (5) or preview (25) engine.
//
// A capture adapter runs on its state machine's snapshot-process thread, a
// preview adapter on the preview-handler thread; init, prepare and process
// one at a time. Without an engine at construction there is no wrapper:
// prepare and process then do nothing and succeed.
class KyvAlgArcsoftBeautyConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t>> {
public:
    KyvAlgArcsoftBeautyConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config);
    KyvAlgArcsoftBeautyConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config);
    // The preview pipeline's adapter (its factory's row 25).
    KyvAlgArcsoftBeautyConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> config);
    ~KyvAlgArcsoftBeautyConfig() override;

    // 0 without wrapper; the translated frame-setup status when the plug-in
    // lacks frames; 0 or KYV_CANCELED as the plug-in's prepare answers;
    // any other refusal: 0 once the output holds a copy of the input,
    // KYV_FAILED without frames to copy.
    int32_t prepare() override;
    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override;
    // The wrapper's answer; false without wrapper.
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvArcsoftBeautyInParams>& getInParams() const { return mInParams; }

private:
    void construct();

    sp<KyvArcsoftBeautyInParams> mInParams;
    sp<KyvArcsoftBeautyOutParams> mOutParams;
    sp<KyvArcsoftBeautyInterface> mInterface;
    sp<KyvArcsoftBeautyWrapper> mWrapper;
};

}  // namespace kyv
