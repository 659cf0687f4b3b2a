// KyvAlgRelightingConfig: the capture adapter of the portrait relighting plug-in (algorithm 18).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvQuorinRelightingParams.h"
#include "KyvQuorinRelightingWrapper.h"
#include "Kyv_Relighting_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Relights the faces of a capture through KyvQuorinRelightingWrapper, which
// finds them itself. The adapter hands the plug-in what it cannot know: the
// camera id the engine was started with (In parameters, fixed at
// construction; empty without an engine) and the capture's orientation
// (before prepare). init, prepare and process run on the state machine's
// snapshot-process thread.
class KyvAlgRelightingConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_Relighting_Config_t>> {
public:
    KyvAlgRelightingConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Relighting_Config_t> config);
    ~KyvAlgRelightingConfig() override;

    // The translated status of the plug-in's init (which makes the shared
    // relighting core at the first capture); 0 without wrapper.
    int32_t init() override;
    // 0 without wrapper; the translated frame-setup status when the plug-in
    // lacks frames; else the translated status of the plug-in's prepare. A
    // capture without orientation is logged and keeps the previous one.
    int32_t prepare() override;
    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override;
    // The wrapper's answer; false without wrapper.
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvQuorinRelightingInParams>& getInParams() const { return mInParams; }

private:
    void initWrapper();

    sp<KyvQuorinRelightingInParams> mInParams;
    sp<KyvQuorinRelightingOutParams> mOutParams;
    sp<KyvRelightingInterface> mInterface;
    sp<KyvQuorinRelightingWrapper> mWrapper;
};

}  // namespace kyv
