// KyvStateMachineBlinkAvoidance: the capture that gathers frames around the shot so that its adapter may replace a shot in which somebody blinked.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineBase.h"

namespace kyv {

// Collects streaming frames from a window before and a window after its
// preparation and hands all of them to its chain, whose blink-avoidance
// adapter (algorithm 22) compares their eyes with the sequence's reference
// frame: the state machine waits for that reference before it is
// post-processed. It chooses nothing itself; it sets the adapter's frame
// counts and, with an enabled composition adapter in the chain, lets it pass
// its input through. Built and driven on the snapshot management thread;
// it reads the "blink-avoidance" record of the live configuration.
class KyvStateMachineBlinkAvoidance : public KyvStateMachineBase {
public:
    // What preparation or processing misses (configuration, adapter, filter
    // or its requests).
    static constexpr int32_t kSetupMissing = 11;

    KyvStateMachineBlinkAvoidance(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineBlinkAvoidance() override;

    // The base's preparation, then the retry limit and the adapter's frame
    // counts and pass-through; kSetupMissing without state-machine
    // configuration or blink-avoidance adapter.
    int32_t prepareStateMachine() override;
    // The generic best effort (5 frames).
    void prepareBestEffortRequestFilters() override;
    bool requiresReferenceFrames() override;
    // The blink-avoidance filter (131072) with a request before (0) and one
    // after (1) now; no filter without engine or "blink-avoidance" record.
    void prepareRequestFilters() override;
    // Both requests (or the best-effort one) into one list without dirty
    // frames, all of them candidates; 8 for a wrong filter count,
    // kSetupMissing for a missing filter or request, 16 for too few frames.
    int32_t processRequestFilters() override;
    // Appends every frame to the candidates; the first frame, null for none.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
    int32_t processCandidateFrames() override;
    // 0 when the candidates hold at least "frames-required-pre" plus
    // "frames-required-post" frames, else 16.
    int32_t checkRequiredFrames();

protected:
    // kSetupMissing for a missing filter, or a blink-avoidance filter
    // without both its requests.
    int32_t collectionGuard() override;
    // Both requests, or the best-effort one.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // Every list is selected from, an empty one too.
    bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& /*frames*/) override { return true; }
    // checkRequiredFrames.
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;
};

}  // namespace kyv
