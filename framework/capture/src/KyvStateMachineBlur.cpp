// KyvStateMachineBlur: the blur feature's state machine.
#include "KyvStateMachineBlur.h"

#define LOG_TAG "KYV_NORMAL_STATE_MACHINE"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineBlur::KyvStateMachineBlur(int32_t instance, KyvSequence* sequence, bool outputIsSurface,
                                         const AlgParamsList& algParams, uint32_t feature, const char* name,
                                         SubConfig subConfig)
    : KyvStateMachineNormal(instance, sequence, outputIsSurface, algParams, feature, name, subConfig) {}

KyvStateMachineBlur::~KyvStateMachineBlur() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineBlur");
}

}  // namespace kyv
