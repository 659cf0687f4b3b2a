// KyvStateMachineLowLightFrameStack: the low-light frame stack: a burst after the touch, merged by the stabiliser.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineFrameStackBase.h"

namespace kyv {

// Installs the low-light frame-stack filter (id 32), whose request 0 takes
// "frames-required" frames after the touch, lowered by the scene's lux; every
// usable frame of that request goes to the algorithm chain, whose
// stabilised merge stacks them. A best-effort retry replaces the filter and
// then selects nothing.
//
// Threads: as KyvStateMachineFrameStackBase.
class KyvStateMachineLowLightFrameStack : public KyvStateMachineFrameStackBase {
public:
    KyvStateMachineLowLightFrameStack(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineLowLightFrameStack() override;

    void prepareBestEffortRequestFilters() override;
    void prepareRequestFilters() override;
    int32_t processRequestFilters() override;
    // Filter 32: every frame becomes a candidate, in order; else the base's choice.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
};

}  // namespace kyv
