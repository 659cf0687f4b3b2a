// KyvMorphoBokehConfigCapture: orientation of the capture for the engine.
#include "KyvMorphoBokehConfigCapture.h"

#include "KyvStatus.h"

#define LOG_TAG "KyvMorphoBokeh"
#include "KyvLog.h"

namespace kyv {

KyvMorphoBokehConfigCapture::KyvMorphoBokehConfigCapture(KyvStateMachineBase* owner,
                                                         std::shared_ptr<const Kyv_MorphoBokeh_config_t> config,
                                                         Kyv_algorithms_e id)
    : KyvMorphoBokehConfig(owner, std::move(config), id, kName) {}

int32_t KyvMorphoBokehConfigCapture::getOrientation(int32_t& orientation) {
    // Before the state machine prepared, the orientation is unknown (-1):
    // the engine works upright.
    const int32_t stored = KyvAlgConfigBase::getOrientation();
    // A negative stored value becomes 0 and everything else passes unchanged: -1 gives 0, 90 gives
    // 90.
    orientation = stored < 0 ? 0 : stored;
    return KYV_OK;
}

// Shared first half of process() in the capture subclasses. Both lists are filled for the caller,
// and KYV_OK promises that each holds at least one entry, though an entry may still be null.
int32_t KyvMorphoBokehConfigCapture::refineCapture(FrameList& inputs, FrameList& outputs) {
    inputs = getInputFrames();
    outputs = getOutputFrames();
    if (inputs.empty() || outputs.empty()) {
        KYV_LOGE("%s: KyvMorphoBokeh, input empty = %d, output empty = %d", "process", inputs.empty() ? 1 : 0,
                 outputs.empty() ? 1 : 0);
        return 11;
    }
    // The qualified call runs the base class step. The subclasses' own process() calls this
    // method, so dispatching to their override here would recurse without end.
    const int32_t ret = KyvMorphoBokehConfig::process();
    if (ret != 0) {
        KYV_LOGE("%s: KyvMorphoBokeh, render failed, ret=%d", "process", ret);
        return ret;
    }
    return KYV_OK;
}

}  // namespace kyv
