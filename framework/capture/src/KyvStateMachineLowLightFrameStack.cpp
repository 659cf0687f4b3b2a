// KyvStateMachineLowLightFrameStack: its filter, its frames and its retry.
#include "KyvStateMachineLowLightFrameStack.h"

#include "KyvConfig.h"
#include "KyvRequestFilterLowLightFrameStack.h"
#include "Kyv_StateMachine_config_t.h"

// Captures the frames of a low-light stack by plugging one filter type into the shared stacking
// steps. prepareRequestFilters installs that filter through installStackFilter, and
// processRequestFilters collects for the same filter id. frameSelection then makes the whole stack
// the candidates. All three must agree on KYV_FILTER_LOW_LIGHT_FRAME_STACK, since the base class
// compares the id before it gathers.
#define LOG_TAG "KyvStateMachineLowLightFrameStack"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineLowLightFrameStack::KyvStateMachineLowLightFrameStack(int32_t instance, KyvSequence* sequence,
                                                                     const AlgParamsList& algParams)
    : KyvStateMachineFrameStackBase(KYV_CAPTURE_LOW_LIGHT_STACK, instance, sequence,
                                    "Low_Light_Frame_Stack_State_Machine", "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineLowLightFrameStack");
    applySubConfig(&Kyv_StateMachine_config_t::lowLightFrameStackConfig);
}

KyvStateMachineLowLightFrameStack::~KyvStateMachineLowLightFrameStack() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineLowLightFrameStack");
}

void KyvStateMachineLowLightFrameStack::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineLowLightFrameStack::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareRequestFilters");
    // A null configuration is passed on as it is. installStackFilter checks for it afterwards and
    // then drops the filter without building its requests.
    installStackFilter(sp<KyvRequestFilterLowLightFrameStack>::make(this, getKyvConfiguration(),
                                                                    KYV_FILTER_LOW_LIGHT_FRAME_STACK),
                       LOG_TAG);
}

int32_t KyvStateMachineLowLightFrameStack::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "processRequestFilters");
    return processStackRequestFilters(KYV_FILTER_LOW_LIGHT_FRAME_STACK,
                                      "%s: It is not the required filter, requestFilterId=%u", LOG_TAG);
}

sp<KyvFrameData_t> KyvStateMachineLowLightFrameStack::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    // Under another filter id, such as one installed by a retry, the base class chooses the frame.
    if (getFilterId() != KYV_FILTER_LOW_LIGHT_FRAME_STACK) return KyvStateMachineBase::frameSelection(frames);
    // Every collected frame becomes a candidate, since the stack is processed as a whole. The
    // first one is returned as its representative, or null for an empty list.
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

}  // namespace kyv
