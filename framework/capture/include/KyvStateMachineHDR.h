// KyvStateMachineHDR: the exposure-bracketed HDR capture: bracket filter, frame checks, retries by HDR mode, failure text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvStateMachineBracketBase.h"

namespace kyv {

class KyvVendorData;

// Seeds the HDR request filter with the newest AE-converged frame of the
// history, checks the bracket frames that come back (not dirty for this
// instance, in focus where the request asks for it) and hands exactly
// "frames-required" of them to its algorithm chain. A collection that brings
// nothing is retried: in HDR mode On the same bracket on a new window, in
// any other mode the generic best-effort filter for five streaming frames.
// Every failure is a line of a text the capture manager carries, as maker
// note 0x6536, into a slave promoted in place of this master.
//
// Threads: as KyvStateMachineBracketBase; mFailureData only on the snapshot
// management thread.
class KyvStateMachineHDR : public KyvStateMachineBracketBase {
public:
    static constexpr int64_t kPauseDisplayNs = 1000000000;
    static constexpr int64_t kOnRetryAfterHistoryNs = 1500000000;
    static constexpr int64_t kOnRetryAfterTouchUpNs = 3000000000;

    KyvStateMachineHDR(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams);
    ~KyvStateMachineHDR() override;

    void prepareBestEffortRequestFilters() override;
    std::shared_ptr<KyvVendorData> getFailureData() override;
    void prepareRequestFilters() override;
    // 8 for a filter count other than one or a missing capture manager; 16
    // (no candidate) with fewer usable frames than "frames-required"; else 0.
    int32_t processRequestFilters() override;
    // The bracket: every frame when there are exactly "frames-required";
    // after the best-effort retry, the base's single best frame. Returns the
    // first candidate added (null for none).
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;

    // The two retry strategies.
    void prepareBestEffortRequestFiltersHdrOn();
    void prepareBestEffortRequestFiltersHdrAuto();
    // Appends "KYV_STATE_MACHINE_HDR <operation>: <text>\n" to the failure text.
    void logToFailureDataOnFailure(const char* operation, std::string text);
    const std::string& getFailureText() const { return mFailureData; }
    bool isAeRestoreRequired() const { return mAeRestoreRequired; }

protected:
    // A frame this capture already used, left out of the selection: its
    // detail line names processRequestFilters under this feature's tag.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;
    void noteFailure(const char* operation, const std::string& text) override {
        logToFailureDataOnFailure(operation, text);
    }

    // The bracket's frames of the filter's requests, a frame out of focus
    // for a request that asks for focus left out with a failure line.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // At least "frames-required" frames.
    bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) override;
    void collectionFailed(const std::vector<sp<KyvFrameData_t>>& frames) override;
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;

private:
    // "frames-required" of "hdr" in the engine's current configuration; 0 without one.
    int32_t currentFramesRequired() const;
    // Either way out of a reading that gathered: the display stays paused
    // until the newest frame gathered, and a missing engine is a failure line.
    void endCollection(const std::vector<sp<KyvFrameData_t>>& frames);

    // The preview is hidden this long once the bracket is installed (its
    // frames carry manual exposures); processing ends the pause at the
    // newest bracket frame selected.
    const int64_t mPauseDisplayDuration = kPauseDisplayNs;
    std::string mFailureData;
    bool mAeRestoreRequired = false;
};

}  // namespace kyv
