// KyvStateMachineZodArize: the focus-bracketed capture: the focus bracket, its frames, the flat-scene test and retries by ZodArize mode.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineBracketBase.h"

namespace kyv {

// Installs the ZodArize request filter (id 2048), built from the job's 3A
// parameters, which asks the host for one frame per focus distance of the
// configured bracket. When they arrived, exactly "frames-required" of them go
// to the algorithm chain (whose focus stack fuses them), unless the scene is
// flat: a bracket whose border regions show too little high-frequency detail
// at the farther focus is refused, stacking gains nothing there. A
// collection that brings nothing is retried: in ZodArize mode On the same
// bracket on a new window, in any other mode the generic best-effort filter
// for five streaming frames, of which the base keeps one. No master/slave
// reuse.
//
// Threads: every operation on the snapshot management thread.
class KyvStateMachineZodArize : public KyvStateMachineBracketBase {
public:
    static constexpr int64_t kPauseDisplayNs = 3000000000;
    static constexpr int64_t kPauseDisplayMarginNs = 400000000;
    static constexpr int64_t kOnRetryAfterHistoryNs = 1000000000;
    static constexpr int64_t kOnRetryAfterTouchUpNs = 2000000000;

    KyvStateMachineZodArize(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineZodArize() override;

    void prepareBestEffortRequestFilters() override;
    bool isFrameReuseAllowed() override { return false; }
    // The frames of a request go to no slave.
    SlaveHandOver slaveHandOver() const override { return SlaveHandOver{}; }
    void prepareRequestFilters() override;
    // 8 without request filter or capture manager; else 0, also when nothing
    // usable arrived (no candidate then).
    int32_t processRequestFilters() override;
    // The bracket: every frame (marked dirty for this instance) when there
    // are exactly "frames-required" and the scene is not flat; after the
    // best-effort retry, the base's single best frame.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

    // The flat-scene test: the mean sharpness of the 12 border regions of
    // the frame focused farther of the last two must exceed
    // "flat-scene-threshold". False when a frame lacks its capture result, its
    // focus distance or its 4 x 4 region statistics.
    bool frameSharpnessCheck(const std::vector<sp<KyvFrameData_t>>& frames);

    // The two retry strategies.
    void prepareBestEffortRequestFiltersZodArizeOn();
    void prepareBestEffortRequestFiltersZodArizeAuto();

protected:
    // The display stays paused until the newest frame selected, plus a margin.
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // A bracket frame this instance used already, left out while reading the requests.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;

private:
    const int64_t mPauseDisplayDuration = kPauseDisplayNs;
    const int64_t mPauseDisplayMargin = kPauseDisplayMarginNs;
};

}  // namespace kyv
