// KyvStateMachineBlur: the blur feature's state machine, a normal state machine over the "test-blur" sub-configuration.
#pragma once

#include <cstdint>

#include "KyvStateMachineNormal.h"

namespace kyv {

// Built only with an algorithm list; everything else is the normal state machine's.
class KyvStateMachineBlur : public KyvStateMachineNormal {
public:
    KyvStateMachineBlur(int32_t instance, KyvSequence* sequence, bool outputIsSurface, const AlgParamsList& algParams,
                        uint32_t feature, const char* name, SubConfig subConfig);
    ~KyvStateMachineBlur() override;
};

}  // namespace kyv
