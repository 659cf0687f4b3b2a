// KyvStateMachineDisplayFlash: the display flash: frames captured while the screen lights the scene, merged by the stabiliser.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineFrameStackBase.h"

namespace kyv {

// Installs the display-flash filter (id 8192), whose request 0 asks the host
// for "frames-required" new frames, lowered by the scene's lux; every usable
// frame of that request goes to the algorithm chain, whose stabilised merge
// stacks them. A best-effort retry replaces the filter and then selects
// nothing.
//
// Threads: as KyvStateMachineFrameStackBase.
class KyvStateMachineDisplayFlash : public KyvStateMachineFrameStackBase {
public:
    KyvStateMachineDisplayFlash(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineDisplayFlash() override;

    void prepareBestEffortRequestFilters() override;
    void prepareRequestFilters() override;
    int32_t processRequestFilters() override;
    // Filter 8192: every frame becomes a candidate, in order (each frame's
    // luma mean logged with detail logging); else the base's choice.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
};

}  // namespace kyv
