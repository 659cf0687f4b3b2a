// KyvAlgBSRTBokehConfig: the preview adapter of the BS real-time bokeh (preview algorithm 31).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvBSRTBokehParams.h"
#include "KyvBSRTBokehWrapper.h"
#include "Kyv_RtBokeh_BS_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Once per preview frame pair on the preview-handler thread: hands the
// wrapper the scene's lux (0 while the engine has no scene classifier or
// no lux), runs it and posts its depth status to the application when it
// changed (through the preview-handler thread; dropped with a line while
// there is none).
//
// prepare: 0 (also without wrapper); the translated frame-setup status;
// KYV_FAILED when the plug-in's prepare fails. process: KYV_OBJECT_MISSING
// without wrapper or engine; else the translated status of the plug-in.
class KyvAlgBSRTBokehConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_RtBokeh_BS_Config_t>> {
public:
    static constexpr int kDebugIndex = 27;

    KyvAlgBSRTBokehConfig(KyvPreviewOwner owner, std::shared_ptr<const Kyv_RtBokeh_BS_Config_t> config);
    KyvAlgBSRTBokehConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_RtBokeh_BS_Config_t> config);
    ~KyvAlgBSRTBokehConfig() override;

    int32_t prepare() override;
    int32_t process() override;
    bool isActiveFrameProcessing() override { return wrapperIsActiveFrameProcessing(); }
    bool logActive() override;

    const sp<KyvBSRTBokehWrapper>& getWrapper() const { return mWrapper; }

private:
    // Construction steps: initConfig makes the parameter objects (initWrapper),
    // then the interface and, with an engine, the wrapper.
    void initConfig();
    void initWrapper();

    sp<KyvBSRTBokehInParams> mInParams;
    sp<KyvBSRTBokehOutParams> mOutParams;
    sp<KyvBSRTBokehInterface> mInterface;
    sp<KyvBSRTBokehWrapper> mWrapper;
};

}  // namespace kyv
