// kyvConstructSingleFrameStateMachine: the normal, blur, enhance-normal, on-demand and auto-capture rows of the feature table.
#include "KyvSingleFrameStateMachines.h"

#include "KyvStateMachineAutoCapture.h"
#include "KyvStateMachineBlur.h"
#include "KyvStateMachineEnhanceNormal.h"
#include "KyvStateMachineNormal.h"
#include "KyvStateMachineNormalOnDemand.h"

namespace kyv {

namespace {

sp<KyvStateMachineBase> makeNormal(const Kyv_state_machine_def_t& def, const char* name, int32_t instance,
                                   KyvSequence* sequence, bool outputIsSurface,
                                   KyvStateMachineNormal::SubConfig subConfig) {
    const uint32_t feature = static_cast<uint32_t>(def.feature);
    if (def.algParams.empty()) {
        return sp<KyvStateMachineNormal>::make(instance, sequence, outputIsSurface, feature, name, subConfig);
    }
    return sp<KyvStateMachineNormal>::make(instance, sequence, outputIsSurface, def.algParams, feature, name,
                                           subConfig);
}

// StateMachine needs both constructors, with and without the list, because both returns are
// compiled for each class used.
template <typename StateMachine>
sp<KyvStateMachineBase> makeWithOrWithoutList(const Kyv_state_machine_def_t& def, int32_t instance,
                                              KyvSequence* sequence) {
    if (def.algParams.empty()) return sp<StateMachine>::make(instance, sequence);
    return sp<StateMachine>::make(instance, sequence, def.algParams);
}

}  // namespace

sp<KyvStateMachineBase> kyvConstructSingleFrameStateMachine(const Kyv_state_machine_def_t& def, const char* name,
                                                            int32_t instance, KyvSequence* sequence) {
    switch (def.feature) {
        // Of the three rows built by makeNormal, this one alone passes true for outputIsSurface.
        case KYV_CAPTURE_NORMAL:
            return makeNormal(def, name, instance, sequence, true, &Kyv_StateMachine_config_t::normalConfig);
        case KYV_CAPTURE_SF_BOKEH:
            return makeNormal(def, name, instance, sequence, false, &Kyv_StateMachine_config_t::sfBokehConfig);
        case KYV_CAPTURE_SF_DEPTH:
            return makeNormal(def, name, instance, sequence, false, &Kyv_StateMachine_config_t::sfDepthConfig);
        case KYV_CAPTURE_BLUR:
            // Unlike the other rows, this one hands over def.algParams even when it is empty, so
            // there is no second constructor call to keep in step.
            return sp<KyvStateMachineBlur>::make(instance, sequence, false, def.algParams,
                                                 static_cast<uint32_t>(def.feature), name,
                                                 &Kyv_StateMachine_config_t::blurConfig);
        case KYV_CAPTURE_ENHANCE_NORMAL:
            return makeWithOrWithoutList<KyvStateMachineEnhanceNormal>(def, instance, sequence);
        case KYV_CAPTURE_AUTO_CAPTURE:
            return makeWithOrWithoutList<KyvStateMachineAutoCapture>(def, instance, sequence);
        // Both features share one builder, and def.feature passed along is what still tells them
        // apart. The name argument is not used here, nor in the two rows above.
        case KYV_CAPTURE_NORMAL_ON_DEMAND:
        case KYV_CAPTURE_SLSI_SR_ON_DEMAND:
            if (def.algParams.empty()) return makeKyvStateMachineNormalOnDemand(instance, def.feature, sequence);
            return makeKyvStateMachineNormalOnDemand(instance, def.feature, sequence, def.algParams);
        default:
            return nullptr;
    }
}

}  // namespace kyv
