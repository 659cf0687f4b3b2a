// KyvStateMachineNormal: the state machine of a plain still shot and of the single-frame bokeh and depth features.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Takes one frame: in zero-shutter-lag operation the sharpest settled frame
// of the ring before the touch-down, otherwise the sharpest of the frames
// captured on demand for the job. The frame becomes the candidate and,
// unless the job has an enhance-normal state machine, a reference frame of
// the sequence.
//
// Built by the feature table on the snapshot management thread; its
// operations run on the snapshot management thread (preparation, request
// filters, selection, best effort). Every read of the sub-configuration goes
// through the base's shared pointer to the state-machine section.
class KyvStateMachineNormal : public KyvStateMachineBase {
public:
    // Selects the sub-configuration ("normal", "sf-bokeh", "sf-depth", "test-blur").
    using SubConfig = Kyv_stateMachineNormalConfig_t Kyv_StateMachine_config_t::*;

    KyvStateMachineNormal(int32_t instance, KyvSequence* sequence, bool outputIsSurface, uint32_t feature,
                          const char* name, SubConfig subConfig);
    KyvStateMachineNormal(int32_t instance, KyvSequence* sequence, bool outputIsSurface,
                          const AlgParamsList& algParams, uint32_t feature, const char* name, SubConfig subConfig);
    ~KyvStateMachineNormal() override;

    // The thread that processes the frames. The base's vendor information
    // (no extra frames), then the frames' covariance and luma maker notes.
    // The capture path calls the base's two-argument form.
    void addVendorInformation(const std::vector<sp<KyvFrameData_t>>& frames);
    using KyvStateMachineBase::addVendorInformation;

    // The largest requested frame count (at least 1), then the generic retry.
    void prepareBestEffortRequestFilters() override;
    // One normal (ring, id 1) or on-demand (id 1024) filter.
    void prepareRequestFilters() override;
    // 8 for a filter count other than one or a missing capture manager;
    // otherwise 0, with the chosen frame as candidate when one was collected.
    int32_t processRequestFilters() override;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

protected:
    // The frames of the filter's request for its id (normal, on demand, else best effort).
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // Unless an enhanced normal capture is in the job, the candidates become its reference frames.
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;

private:
    void init(bool outputIsSurface);
    // The sub-configuration; null without a state-machine section.
    const Kyv_stateMachineNormalConfig_t* subConfig() const;

    const SubConfig mSubConfig;
};

}  // namespace kyv
