// KyvAlgFotonationBeautyConfig: the adapter of the FotoNation beauty plug-in (capture 6, preview 26).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvFotonationBeautyParams.h"
#include "KyvFotonationBeautyWrapper.h"
#include "Kyv_FNBeautyShotConfig_t.h"
#include "StrongPointer.h"

namespace kyv {

// Retouches the faces of a picture through KyvFotonationBeautyWrapper, whose
// VFB engine finds the faces itself: prepare hands the plug-in the number of
// faces of the input, process the engine's beauty tuning text and, for
// capture (6), the VFB engine the engine keeps between captures. The first
// capture's plug-in makes that VFB engine; the adapter hands it to the
// engine, which keeps one (a second capture that made its own at the same
// time has it destroyed) and destroys it at stop. The preview form (26)
// lets its plug-in own its VFB engine. When the plug-in cannot prepare, the
// output takes an unretouched copy and the chain goes on.
//
// A capture adapter runs on its state machine's snapshot-process thread and
// processes once; a preview adapter runs on the preview-handler thread.
// Without an engine at construction there is no wrapper: prepare and
// process then answer 8.
class KyvAlgFotonationBeautyConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_FNBeautyShotConfig_t>> {
public:
    // The tuning text the VFB engine expects is at least this long.
    static constexpr size_t kMinTuningSize = 100;

    KyvAlgFotonationBeautyConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config);
    KyvAlgFotonationBeautyConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config);
    // The preview pipeline's adapter (its factory's row 26).
    KyvAlgFotonationBeautyConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config);
    ~KyvAlgFotonationBeautyConfig() override;

    // 8 without wrapper; the translated frame-setup status when the plug-in
    // lacks frames; 0 or KYV_CANCELED as the plug-in's prepare answers;
    // any other refusal: 0 once the output holds a copy of the input,
    // KYV_FAILED without frames to copy.
    int32_t prepare() override;
    // 8 without wrapper or engine; else the translated status of the
    // plug-in's process. A tuning text of another length than the engine
    // was given, or shorter than kMinTuningSize, is logged and used.
    int32_t process() override;
    // The wrapper's answer; false without wrapper.
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvFotonationBeautyInParams>& getInParams() const { return mInParams; }

private:
    void construct();

    sp<KyvFotonationBeautyInParams> mInParams;
    sp<KyvFotonationBeautyOutParams> mOutParams;
    sp<KyvFotonationBeautyInterface> mInterface;
    sp<KyvFotonationBeautyWrapper> mWrapper;
};

}  // namespace kyv
