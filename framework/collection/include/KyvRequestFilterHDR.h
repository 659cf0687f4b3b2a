// KyvRequestFilterHDR: the HDR exposure bracket: EV offsets by lux and mode, gain and time along the exposure curve, maker notes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvRequestFilterExposureBracket.h"
#include "KyvSceneIndex.h"
#include "KyvSequenceParams.h"

namespace kyv {

// Turns the capture result of the newest AE-converged frame into one
// manual-exposure request per EV offset of the chosen bracket (offsets from
// the "hdr" section by lux, HDR mode and AI scene), optionally a manual-focus
// request before them and an AE-restore request after them, and records the
// bracket's gains, times and boosted gains as the maker notes 0x643B, 0x6453
// and 0x6454 of its state machine.
//
// Threads: built and filled on the snapshot management thread, matched on
// the ring buffer thread; no mutable state after construction.
class KyvRequestFilterHDR : public KyvRequestFilterExposureBracket {
public:
    static constexpr int64_t kWindowNs = 1500000000;

    KyvRequestFilterHDR(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config, uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. 0 once the requests were added;
    // KYV_OBJECT_MISSING without a capture result or readable exposure;
    // KYV_FAILED when no EV offset is configured, ISO cannot be converted to
    // gain, the exposure cannot be planned, or no request was built.
    virtual int32_t constructRequest(KyvCameraMetadata* captureResult, const Kyv_sequence_3a_params_t& params,
                                     bool aeRestore);
    // Three streaming frames of the key stream, ids 0xFFFFFFFF; no state
    // machine asks for it. 8 without configuration.
    virtual int32_t constructBestEffortRequest(long, long);

    // The EV offsets for the scene: the first row of the mode's lux table at
    // or below the result's lux, else "frame-ev-default".
    const std::vector<double>& getEvBracket(KyvCameraMetadata* captureResult);
    // The exposure of base shifted by ev along the "exp-curve-anchors" curve,
    // within the limits and rounded to the anti-banding period. KYV_FAILED (out
    // untouched, one line) for an empty curve or zero limits.
    int32_t calcExposureAtEv(const Kyv_expInfo& base, const Kyv_expInfo& limits, double ev, AntibandingMode_e abMode,
                             Kyv_expInfo& out);
    sp<Kyv_request_t> constructFocusRequest(uint32_t id, Kyv_range64_t window, float focusDistance);
    sp<Kyv_request_t> constructAERestoreRequest(KyvCameraMetadata* captureResult, Kyv_range64_t window, uint32_t id,
                                                std::string cameraId);

protected:
    ~KyvRequestFilterHDR() override = default;
    // The AI scene last reported to the application (the engine's); NONE
    // without an engine.
    virtual KyvSceneIndex_e getLastAIScene();

private:
    const std::vector<double> mNoEvs;
};

}  // namespace kyv
