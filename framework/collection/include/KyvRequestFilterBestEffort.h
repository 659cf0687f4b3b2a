// KyvRequestFilterBestEffort: the retry request of a state machine whose collection failed.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// A few untagged streamed frames after the touch-up. The filter's own test
// looks only at the tag; which frames reach it is the ring's window
// decision. Threads as the base.
class KyvRequestFilterBestEffort : public KyvRequestFilterBase {
public:
    static constexpr uint32_t kRequestId = 8;
    static constexpr int64_t kWindowNs = 5000000000;

    KyvRequestFilterBestEffort(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                               uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Adds one request of numFrames frames over
    // [touch-up, touch-up + 5 s]; the status of addRequest.
    virtual int32_t constructRequest(int32_t numFrames);
    // Null without configuration. With the scene forced to DEPTH in
    // zero-shutter-lag mode the request wants two frames.
    sp<Kyv_request_t> constructBestEffortRequest(uint32_t id, Kyv_range64_t window, int32_t numFrames);

    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    // Matches a frame whose request metadata carries no tag.
    bool matchBestEffortRequest(const sp<Kyv_request_t>& request, const KyvCameraMetadata* requestMetadata,
                                const KyvCameraMetadata* captureResult);

protected:
    ~KyvRequestFilterBestEffort() override = default;
};

}  // namespace kyv
