// KyvStateMachineDepthRender: the dual-camera depth capture of new frame pairs the host captures after the snapshot (feature 14).
#pragma once

#include <cstdint>

#include "KyvStateMachineBaseDepthRender.h"

namespace kyv {

// Asks the host for tagged stacked frames of both cameras (the logical
// camera alone when the job names one) once a frame-history entry near the
// touch-up shows the stream is running, and hands the complete pairs, less
// those dirty for this instance, to the depth adapter. Section
// "depth-render". Threads as its base.
class KyvStateMachineDepthRender : public KyvStateMachineBaseDepthRender {
public:
    static constexpr const char* kName = "Depth-Render-State-Machine";

    KyvStateMachineDepthRender(int32_t instance, KyvSequence* sequence, const AlgParamsList& algorithms);
    KyvStateMachineDepthRender(int32_t instance, KyvSequence* sequence);
    ~KyvStateMachineDepthRender() override;

    // The base's preparation, the depth adapter bound and its minimum inputs
    // raised; KYV_FAILED without adapter, configuration or section.
    int32_t prepareStateMachine() override;
    // One depth-render filter (128), appended only when it holds requests.
    void prepareRequestFilters() override;
    // KYV_FAILED without filter, when cancelled, or when calibration or render
    // parameters fail; 0 otherwise (also with nothing collected).
    int32_t processRequestFilters() override;
    void prepareReprocessFilters() override;
    // Repeats the construction steps after the base's; nothing calls it.
    void init();

protected:
    const char* depthTag() const override { return "KyvStateMachineDepthRender"; }
};

}  // namespace kyv
