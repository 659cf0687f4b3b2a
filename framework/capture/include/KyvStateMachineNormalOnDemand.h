// KyvStateMachineNormalOnDemand: the single-frame shot made of frames the camera captures for the job after the shutter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvCaptureFeatures.h"
#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// The state machine of features 17 ("normal-onDemand") and 25 ("slsi-sr"):
// one on-demand request for "frames-required" new frames of the key
// stream; a best-effort retry repeats that request with a new window. Its
// frame is not offered to the sequence as a reference frame.
//
// Without a state-machine section it builds no filter (its preparation
// fails) and makes no retry. Runs on the snapshot management thread.
class KyvStateMachineNormalOnDemand : public KyvStateMachineBase {
public:
    KyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature, KyvSequence* sequence);
    KyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature, KyvSequence* sequence,
                                  const AlgParamsList& algParams);
    ~KyvStateMachineNormalOnDemand() override;

    // "Normal-OnDemand-State-Machine", "SLSI-SR-State-Machine", or
    // "OnDemand-State-Machine" followed by the feature id.
    static std::string nameOf(Kyv_capture_features_e feature);
    // Repeats the retry limit and background settings of the copy.
    void init();
    // Builds the on-demand filter with that id.
    void prepareRequestFilterHelper(uint32_t filterId);

    // Drops the filters and builds a fresh on-demand request; one attempt.
    void prepareBestEffortRequestFilters() override;
    void prepareRequestFilters() override;
    int32_t processRequestFilters() override;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

protected:
    // The frames of the on-demand request, else of the best-effort one.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // The skipped frame's detail line, under this feature's tag.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;

private:
    // Copies the feature's record from the state-machine section; false
    // (record left at its defaults) without one.
    bool takeSubConfig(Kyv_capture_features_e feature);

    bool mHasConfig = false;
    Kyv_stateMachineNormalOnDemandConfig_t mConfig;
};

// Snapshot management thread: builds the on-demand state machine of a
// feature, with the algorithm list when it is not empty.
sp<KyvStateMachineBase> makeKyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature,
                                                          KyvSequence* sequence);
sp<KyvStateMachineBase> makeKyvStateMachineNormalOnDemand(int32_t instance, Kyv_capture_features_e feature,
                                                          KyvSequence* sequence,
                                                          const KyvStateMachineBase::AlgParamsList& algParams);

}  // namespace kyv
