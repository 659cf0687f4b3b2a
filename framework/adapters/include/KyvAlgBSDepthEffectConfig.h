// KyvAlgBSDepthEffectConfig: the capture adapter of the BS depth effect (algorithm 16) over the bokeh plug-in opened by name.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgDepthConfigBase.h"
#include "KyvAlgorithmIds.h"
#include "KyvBSDepthEffectWrapper.h"
#include "Kyv_BSDepthEffectConfig_t.h"

namespace kyv {

template <>
struct KyvDepthPlugin<Kyv_BSDepthEffectConfig_t> {
    using In = KyvBSDepthEffectWrapperParams;
    using Out = KyvBSDepthEffectWrapperOutParams;
    using Interface = KyvBSDepthEffectInterface;
    using Wrapper = KyvBSDepthEffectWrapper;
    static constexpr Kyv_algorithms_e kAlgorithm = KYV_ALGO_BS_DEPTH;
    static constexpr const char* kConfigName = "KyvAlgBSDepthEffectConfig";
    static constexpr const char* kInterfaceName = "KyvAlgBSDepthEffectConfig-Interface";
    static constexpr const char* kClassName = "KyvAlgBSDepthEffectConfig";
    static constexpr int kDebugIndex = 26;
};

// Blurs the background of the primary picture as a lens of the chosen
// f-number focused on the chosen point would, through the wrapper of
// libkyvalg-bsbokeh (opened once per process). The BS depth-render state
// machine writes the calibration bytes, orientation, bokeh level and touch
// point into this adapter's own copy of the record before the chain runs;
// init copies the configure part into the In parameters and prepare the
// runtime part (exposure, sensitivity and lens position of the reference
// frame, the f-number of the bokeh level). Runs on the thread of the state
// machine's algorithm chain. Its vendor data stays empty.
class KyvAlgBSDepthEffectConfig : public KyvAlgDepthConfigBase<Kyv_BSDepthEffectConfig_t> {
public:
    KyvAlgBSDepthEffectConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_BSDepthEffectConfig_t> config);

    // 0 without wrapper or when disabled; else the plug-in's translated init.
    int32_t init() override;
    // KYV_FAILED without wrapper, configuration or engine, when disabled, or
    // when the reference frame's exposure, sensitivity or lens position cannot
    // be read; the setup status when frames are missing; 0 without input frame
    // records; else the plug-in's translated prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the plug-in's translated status.
    int32_t process() override;

    // The f-number of a bokeh level: its table entry when the level lies in
    // the table and below levels, else the last entry; current when the
    // table is empty.
    static float fNumberFor(const std::vector<float>& table, int32_t level, int32_t levels, float current);

private:
    void initWrapper(const std::shared_ptr<const Kyv_BSDepthEffectConfig_t>& config,
                     sp<KyvBSDepthEffectWrapperParams>& in, sp<KyvBSDepthEffectWrapperOutParams>& out);
};

}  // namespace kyv
