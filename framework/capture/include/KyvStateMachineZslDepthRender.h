// KyvStateMachineZslDepthRender: the dual-camera depth capture of zero-shutter-lag frame pairs around the touch-up (feature 22).
#pragma once

#include <cstdint>

#include "KyvStateMachineBaseDepthRender.h"

namespace kyv {

// Takes settled frame pairs of the key and alternate streams from the ring
// around the touch-up and hands every one to the depth adapter. Section
// "zsl-depth-render"; scene type 4096. Threads as its base.
class KyvStateMachineZslDepthRender : public KyvStateMachineBaseDepthRender {
public:
    static constexpr const char* kName = "Zsl-Depth-Render-State-Machine";
    static constexpr uint32_t kSceneType = 4096;

    KyvStateMachineZslDepthRender(int32_t instance, KyvSequence* sequence, const AlgParamsList& algorithms);
    KyvStateMachineZslDepthRender(int32_t instance, KyvSequence* sequence);
    ~KyvStateMachineZslDepthRender() override;

    // As the depth render's, and the adapter passes chroma through when the
    // section reprocesses in zero-shutter-lag mode with CDS support.
    int32_t prepareStateMachine() override;
    // One ZSL depth-render filter (0x4000), appended only when it holds requests.
    void prepareRequestFilters() override;
    int32_t processRequestFilters() override;
    void prepareReprocessFilters() override;
    // False when not requested; else true unless the section reprocesses.
    bool requireChromaDownSampled(bool requested) override;
    void init();

protected:
    const char* depthTag() const override { return "KyvStateMachineZslDepthRender"; }
};

}  // namespace kyv
