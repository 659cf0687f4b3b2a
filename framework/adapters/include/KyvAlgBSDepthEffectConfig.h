// KyvAlgBSDepthEffectConfig: the capture adapter of the BS depth effect (algorithm 16) over the bokeh plug-in opened by name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgConfig.h"
#include "KyvBSDepthEffectWrapper.h"
#include "KyvVendorData.h"
#include "Kyv_BSDepthEffectConfig_t.h"
#include "StrongPointer.h"

namespace kyv {

// Blurs the background of the primary picture as a lens of the chosen
// f-number focused on the chosen point would, through the wrapper of
// libkyvalg-bsbokeh (opened once per process). The BS depth-render state
// machine writes the calibration bytes, orientation, bokeh level and touch
// point into this adapter's own copy of the record before the chain runs;
// init copies the configure part into the In parameters and prepare the
// runtime part (exposure, sensitivity and lens position of the reference
// frame, the f-number of the bokeh level). Runs on the thread of the state
// machine's algorithm chain. Its vendor data stays empty.
class KyvAlgBSDepthEffectConfig : public KyvAlgConfig<std::shared_ptr<Kyv_BSDepthEffectConfig_t>> {
public:
    static constexpr int kDebugIndex = 26;

    KyvAlgBSDepthEffectConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_BSDepthEffectConfig_t> config);
    // Drops the wrapper first (it holds the interface, which holds the
    // parameters), with "~KyvAlgBSDepthEffectConfig: E"/"X" debug lines.
    ~KyvAlgBSDepthEffectConfig() override;

    // 0 without wrapper or when disabled; else the plug-in's translated init.
    int32_t init() override;
    // KYV_FAILED without wrapper, configuration or engine, when disabled, or
    // when the reference frame's exposure, sensitivity or lens position cannot
    // be read; the setup status when frames are missing; 0 without input frame
    // records; else the plug-in's translated prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the plug-in's translated status.
    int32_t process() override;

    std::shared_ptr<KyvVendorData> getVendorData() override { return mVendorData; }
    bool logActive() override;

    // The f-number of a bokeh level: its table entry when the level lies in
    // the table and below levels, else the last entry; current when the
    // table is empty.
    static float fNumberFor(const std::vector<float>& table, int32_t level, int32_t levels, float current);

    const sp<KyvBSDepthEffectWrapperParams>& getInParams() const { return mInParams; }
    const sp<KyvBSDepthEffectWrapperOutParams>& getOutParams() const { return mOutParams; }
    const sp<KyvBSDepthEffectWrapper>& getWrapper() const { return mWrapper; }

private:
    void initWrapper(const std::shared_ptr<const Kyv_BSDepthEffectConfig_t>& config,
                     sp<KyvBSDepthEffectWrapperParams>& in, sp<KyvBSDepthEffectWrapperOutParams>& out);

    sp<KyvBSDepthEffectWrapperParams> mInParams;
    sp<KyvBSDepthEffectWrapperOutParams> mOutParams;
    sp<KyvBSDepthEffectInterface> mInterface;
    sp<KyvBSDepthEffectWrapper> mWrapper;
    std::shared_ptr<KyvVendorData> mVendorData;
};

}  // namespace kyv
