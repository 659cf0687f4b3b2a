// KyvStateMachineFlash: the flash shot; it asks for one tagged frame taken with the flash and offers it as the sequence's reference.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStateMachineBase.h"

namespace kyv {

// Asks the camera for one high-quality frame taken with the flash, tagged
// with this state machine's job and instance; the tag goes to the sequence
// so that the red-eye correction of the same job finds that frame. Every
// clean collected frame is a candidate and, at once, a reference frame of the
// sequence; the configured "frames-required" of the "flash" section must be
// met exactly. Built and driven on the snapshot management thread.
class KyvStateMachineFlash : public KyvStateMachineBase {
public:
    KyvStateMachineFlash(int32_t instance, KyvSequence* sequence);
    KyvStateMachineFlash(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineFlash() override;

    // Copies the "flash" section's background target, threshold, streaming
    // cache flag and retry limit into the base; nothing without configuration.
    void init();

    // The generic best effort (5 frames).
    void prepareBestEffortRequestFilters() override;
    // The flash filter (4), its request built from the history record nearest
    // to the touch-up; no filter without such a record.
    void prepareRequestFilters() override;
    // 8 unless there is exactly one filter and the sequence has its capture
    // manager; else 0, the clean frames selected and handed to the sequence.
    int32_t processRequestFilters() override;
    // Filter 4: every frame a candidate when their count is "frames-required",
    // none otherwise; after a best-effort retry the base's choice.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

protected:
    // The clean frames of every request, each handed to the sequence as a
    // reference frame.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // Its own count and capture-manager lines; a used frame left out is
    // logged whatever the debug mask.
    const char* collectionLine(CollectionFailure failure) const override {
        if (failure == CollectionFailure::FilterCount) return "%s: invalid flash filter request count: %zu";
        if (failure == CollectionFailure::CaptureManager) return "%s: Invalid captureManager";
        return KyvStateMachineBase::collectionLine(failure);
    }
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;
};

}  // namespace kyv
