// KyvStateMachineAutoCapture: the shot the engine triggers itself; it takes the frame held in the ring's reserve cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvStateMachineBase.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Asks for exactly the frame of the snapshot's auto-capture reference
// timestamp from the ring's reserve cache, selects it with the base's rule
// and offers it to the sequence as a reference frame unless the sequence's
// reference frames already cover it. Runs on the snapshot management
// thread; its copy of the "auto-capture" record lives from init() to
// destruction.
class KyvStateMachineAutoCapture : public KyvStateMachineBase {
public:
    KyvStateMachineAutoCapture(int32_t instance, KyvSequence* sequence);
    KyvStateMachineAutoCapture(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineAutoCapture() override;

    // The copy of the "auto-capture" record, applied with its retries, and
    // the retry limit's line under this feature's tag.
    void init();

    // The generic retry, five frames.
    void prepareBestEffortRequestFilters() override;
    // One auto-capture filter (id 32768).
    void prepareRequestFilters() override;
    int32_t processRequestFilters() override;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

protected:
    // The frames of the auto-capture request, else of the best-effort one.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // The candidates become the job's reference frames unless it holds them already (then none).
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;

private:
    std::shared_ptr<Kyv_stateMachineSubConfig_t> mConfig;
};

}  // namespace kyv
