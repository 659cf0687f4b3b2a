// KyvStateMachineSuperNight: the super-night capture: the night exposure plan, exactly the configured frames to the merge.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineBracketBase.h"

namespace kyv {

// Seeds the super-night request filter with the newest AE-converged frame of
// the history; when the planned frames arrived, exactly "frames-required" of
// them (the AE-restore frame never) go to the algorithm chain, whose
// image-refiner (19) and watermark (21) algorithms run only in the
// background service. The only retry moves the same requests to a new window.
//
// Threads: as KyvStateMachineBracketBase.
class KyvStateMachineSuperNight : public KyvStateMachineBracketBase {
public:
    static constexpr int64_t kRetryAfterHistoryNs = 4000000000;
    static constexpr int64_t kRetryAfterTouchUpNs = 8000000000;

    KyvStateMachineSuperNight(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineSuperNight() override;

    // Drops algorithms 19 and 21 from the list unless post-processing runs in
    // the background service, then the base's preparation.
    int32_t prepareStateMachine() override;
    void prepareBestEffortRequestFilters() override;
    void prepareRequestFilters() override;
    // 8 for a filter count other than one or a missing capture manager; 16
    // (no candidate) with fewer usable frames than "frames-required"; else 0.
    int32_t processRequestFilters() override;
    // Exactly "frames-required" frames become the candidates (marked dirty
    // for this instance); another count gives none.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

    bool isAeRestoreRequired() const { return mAeRestoreRequired; }

protected:
    // A frame this capture already used, left out of the selection: its
    // detail line names processRequestFilters under this feature's tag.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;
    // The bracket's frames, the AE-restore request's left out.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // At least "frames-required" frames.
    bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // Its own too-few line.
    const char* collectionLine(CollectionFailure failure) const override {
        if (failure == CollectionFailure::TooFewFrames) return "%s: No enough frames found in request filter";
        return KyvStateMachineBracketBase::collectionLine(failure);
    }

private:
    bool mAeRestoreRequired = false;
};

}  // namespace kyv
