// kyvSelectExactFrameCount: all collected frames, or none, by the configured count.
#include "KyvFlashFrameSelection.h"

#include "KyvConfig.h"
#include "android/log.h"

namespace kyv {

sp<KyvFrameData_t> kyvSelectExactFrameCount(KyvStateMachineBase& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                                            int64_t required, const char* kind, const char* logTag) {
    if (static_cast<int64_t>(frames.size()) != required) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s: invalid collected frame count for %s: %zu",
                            "frameSelection", kind, frames.size());
        return nullptr;
    }
    sm.addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

int64_t kyvFramesRequired(const KyvStateMachineBase& sm,
                          const Kyv_stateMachineSubConfig_t Kyv_StateMachine_config_t::*section) {
    const std::shared_ptr<KyvConfig> config = sm.getKyvConfiguration();
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = config ? config->getStateMachineConfig() : nullptr;
    return smConfig ? (*smConfig.*section).framesRequired : 0;
}

}  // namespace kyv
