// KyvAlgSelectiveColorConfig: the adapter of the selective-colour plug-in (capture 12, preview 28).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvQuorinSelectiveColorParams.h"
#include "KyvQuorinSelectiveColorWrapper.h"
#include "Kyv_SelectiveColor_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Keeps the colour the user picked and makes the rest of the picture grey
// through KyvQuorinSelectiveColorWrapper. The colour settings (threshold and
// selected colour) are copied when the adapter is built, so that a capture
// keeps the colour chosen when it started; the preview plug-in reads them
// live from the record instead. prepare hands the latest touch event to the
// plug-in, which samples the colour under the user's finger in preview.
//
// A capture adapter runs on its state machine's snapshot-process thread, a
// preview adapter on the preview-handler thread; init, prepare and process
// one at a time. Without an engine at construction there is no wrapper:
// prepare and process then answer KYV_OBJECT_MISSING and write nothing.
class KyvAlgSelectiveColorConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_SelectiveColor_Config_t>> {
public:
    KyvAlgSelectiveColorConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_SelectiveColor_Config_t> config);
    // The preview pipeline's adapter (its factory's row 28).
    KyvAlgSelectiveColorConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_SelectiveColor_Config_t> config);
    KyvAlgSelectiveColorConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_SelectiveColor_Config_t> config);
    ~KyvAlgSelectiveColorConfig() override;

    // The translated frame-setup status when the plug-in lacks frames; else
    // the translated status of the plug-in's prepare (its raw status kept in
    // the status record).
    int32_t prepare() override;
    // The translated status of the plug-in's process (raw status kept).
    int32_t process() override;
    // The wrapper's answer; false without wrapper.
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvQuorinSelectiveColorInParams>& getInParams() const { return mInParams; }
    const sp<KyvQuorinSelectiveColorWrapper>& getWrapper() const { return mWrapper; }

private:
    // Construction steps: initConfig makes the parameter objects (initWrapper),
    // then the interface and, with an engine, the wrapper.
    void initConfig();
    void initWrapper();

    sp<KyvQuorinSelectiveColorInParams> mInParams;
    sp<KyvQuorinSelectiveColorOutParams> mOutParams;
    sp<KyvQuorinSelectiveColorInterface> mInterface;
    sp<KyvQuorinSelectiveColorWrapper> mWrapper;
};

}  // namespace kyv
