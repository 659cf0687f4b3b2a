// KyvAlgRTBokehConfig: the preview adapter of the real-time dual-camera bokeh (preview algorithm 29).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvQuorinRTBokehParams.h"
#include "KyvQuorinRTBokehWrapper.h"
#include "Kyv_RtBokeh_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Once per preview frame pair on the preview-handler thread: refreshes the
// In parameters (calibration text, lux, largest face, touch, snapshot size,
// whether a capture runs) and drives KyvQuorinRTBokehWrapper. Without an
// engine at construction there is no wrapper and prepare and process
// answer 0.
//
// prepare: 0; the translated frame-setup status; 3 without engine or
// configuration; 8 without the dual camera's calibration holder; else the
// translated status of the plug-in.
class KyvAlgRTBokehConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_RtBokeh_Config_t>> {
public:
    static constexpr int kDebugIndex = 17;

    KyvAlgRTBokehConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_RtBokeh_Config_t> config);
    KyvAlgRTBokehConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_RtBokeh_Config_t> config);
    ~KyvAlgRTBokehConfig() override;

    int32_t prepare() override;
    int32_t process() override;
    // The wrapper's flag; false without wrapper.
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvQuorinRTBokehInParams>& getInParams() const { return mInParams; }
    const sp<KyvQuorinRTBokehWrapper>& getWrapper() const { return mWrapper; }

private:
    // Construction steps: initConfig makes the parameter objects (initWrapper),
    // then the interface and, with an engine, the wrapper.
    void initConfig();
    void initWrapper();

    sp<KyvQuorinRTBokehInParams> mInParams;
    sp<KyvQuorinRTBokehOutParams> mOutParams;
    sp<KyvQuorinRTBokehInterface> mInterface;
    sp<KyvQuorinRTBokehWrapper> mWrapper;
};

}  // namespace kyv
