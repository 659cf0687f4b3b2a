// KyvStateMachineBlur: the blur feature's state machine.
#include "KyvStateMachineBlur.h"

namespace kyv {

KyvStateMachineBlur::KyvStateMachineBlur(int32_t instance, KyvSequence* sequence, bool outputIsSurface,
                                         const AlgParamsList& algParams, uint32_t feature, const char* name,
                                         SubConfig subConfig)
    : KyvStateMachineNormal(instance, sequence, outputIsSurface, algParams, feature, name, subConfig) {}

// Its destructor writes no line of its own; the normal state machine's follows.
KyvStateMachineBlur::~KyvStateMachineBlur() = default;

}  // namespace kyv
