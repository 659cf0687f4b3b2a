// KyvStateMachineEnhanceNormal: the single-frame shot that weighs the sharpest frame before the touch against the sharpest after it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Collects the sharpest streaming frames shortly before the touch-down and
// shortly after the touch-up and keeps the pre-touch frame unless a
// post-touch frame is sharper by "touchsharpness-thresh"; below
// "zoom-ondemand-thresh" it asks for frames made for the job instead. Its
// frame becomes a reference frame of the sequence, or is dropped when the
// sequence's reference frames and algorithms already cover it.
//
// Runs on the snapshot management thread; its private copy of the
// "enhance-normal" record lives from init() to destruction.
class KyvStateMachineEnhanceNormal : public KyvStateMachineBase {
public:
    KyvStateMachineEnhanceNormal(int32_t instance, KyvSequence* sequence);
    KyvStateMachineEnhanceNormal(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineEnhanceNormal() override;

    // The thread that processes the frames. The base's vendor information
    // (no extra frames), then the frames' covariance and luma maker notes.
    // The capture path calls the base's two-argument form.
    void addVendorInformation(const std::vector<sp<KyvFrameData_t>>& frames);
    using KyvStateMachineBase::addVendorInformation;

    // Takes a new copy of the "enhance-normal" record and its background
    // settings; without configuration the copy stays empty.
    void init();
    // Installs the streaming pre/post filter with that id.
    void setupPrePostRequestFilter(const std::shared_ptr<KyvConfig>& config,
                                   const std::shared_ptr<Kyv_stateMachineEnhanceNormalConfig_t>& copy,
                                   uint32_t filterId);

    // One frame, then the generic retry.
    void prepareBestEffortRequestFilters() override;
    // On-demand filter (1024) below the zoom threshold, else the pre/post filter (512).
    void prepareRequestFilters() override;
    int32_t processRequestFilters() override;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

protected:
    // The frames of the pre- and post-touch requests (on demand or best effort: that request).
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // The candidates become the job's reference frames unless it holds them already (then none).
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;

private:
    std::shared_ptr<Kyv_stateMachineEnhanceNormalConfig_t> mConfig;
};

}  // namespace kyv
