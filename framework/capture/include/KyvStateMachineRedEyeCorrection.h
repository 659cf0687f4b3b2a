// KyvStateMachineRedEyeCorrection: the red-eye correction of a flash shot; it takes the flash frame of its job for the flash-eye chain.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineBase.h"

namespace kyv {

// Asks for the streamed frame that carries the reference tag the flash state
// machine of the same job registered, and hands every frame collected to its
// chain (the flash-eye correction first). The configured "frames-required" of
// the "flash-rec" section must be met exactly. Built and driven on the
// snapshot management thread.
class KyvStateMachineRedEyeCorrection : public KyvStateMachineBase {
public:
    KyvStateMachineRedEyeCorrection(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineRedEyeCorrection() override;

    // The generic best effort (5 frames).
    void prepareBestEffortRequestFilters() override;
    // The red-eye filter (256) over [now, now + 3.6 s].
    void prepareRequestFilters() override;
    // 8 unless there is exactly one filter; else 0, every frame selected
    // (dirty or not).
    int32_t processRequestFilters() override;
    // Filter 256: every frame a candidate when their count is
    // "frames-required", none otherwise; after a best-effort retry the base's choice.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

protected:
    // Every frame of every request, used before or not.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // Its own filter-count line.
    const char* collectionLine(CollectionFailure failure) const override {
        if (failure == CollectionFailure::FilterCount) return "%s: invalid rec filter request count: %zu";
        return KyvStateMachineBase::collectionLine(failure);
    }
};

}  // namespace kyv
