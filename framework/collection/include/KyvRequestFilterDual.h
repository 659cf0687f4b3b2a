// KyvRequestFilterDual: new frame pairs of the key and the alternate camera taken at one sensor instant, one request per camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvRequestFilterBase.h"

namespace kyv {

// Asks the host for a burst of new frames on each camera of a dual camera
// (edge and noise-reduction modes, optional exposure and white-balance
// locks, optional image-processor table overrides per camera) and accepts a
// frame record only when it holds both cameras' request metadata, capture
// results and full frames and both cameras' metadata meet the request. The
// requests carry no tag: what keeps streamed frames out is the lock test
// (exposure locked, focus locked) the requested frames alone pass.
//
// Threads as the base: built on the snapshot management thread, matched on
// the ring buffer thread; it keeps no state between matches.
class KyvRequestFilterDual : public KyvRequestFilterBase {
public:
    static constexpr int64_t kAfterTouchDelayNs = 67000000;
    static constexpr int64_t kAfterTouchWindowNs = 700000000;
    static constexpr int64_t kNowWindowNs = 900000000;
    static constexpr int64_t kShortFrameIntervalNs = 100000000;
    static constexpr int64_t kFrameIntervalNs = 300000000;

    KyvRequestFilterDual(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config, uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. One request (id 16) per camera id, in
    // order, each with that camera's entry of overrides (an absent id gets
    // none). The window starts 67 ms after the touch-up with afterTouch
    // (else now) and spans 700 ms (else 900 ms) plus numFramesToRequest
    // frame intervals of 100 ms with shortFrameInterval, else 300 ms. A
    // request that cannot be built is left out; the result is addRequest's,
    // so callers look at getRequests() to know whether anything was built.
    int32_t constructRequest(std::vector<std::string> cameraIds, uint32_t numRequired, uint32_t numFramesToRequest,
                             bool edgeHighQuality, bool nrHighQuality, bool shortFrameInterval, bool dualCameraMode,
                             std::unordered_map<std::string, Kyv_customAsfWnr_t>& overrides, bool afterTouch,
                             bool tagged, bool postFramesRequired, bool collectFromStreaming);
    // One camera's request; null without configuration. A request whose
    // capture request could not be made is returned invalid.
    sp<Kyv_request_t> constructDualRequest(std::string cameraId, uint32_t numRequired, uint32_t numFramesToRequest,
                                           uint32_t requestId, Kyv_range64_t window, bool edgeHighQuality,
                                           bool nrHighQuality, Kyv_customAsfWnr_t overrides, bool afLock,
                                           bool aeLock, bool awbLock, bool tagged, bool postFramesRequired,
                                           bool collectFromStreaming);

    // Ring buffer thread. The record holds exactly two request metadata,
    // two capture results and two full frames, and both the key and the
    // alternate camera pass matchDualFrameRequest.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    // Ring buffer thread. One camera's metadata against the request: edge
    // and noise-reduction modes, tag where the capture request carries one,
    // then the focus lock and the exposure lock where they apply (the key
    // camera always; the alternate one only with "dual-alt-af-meta" /
    // "dual-alt-ae-meta" of "lowlight-fusion"). A mode of OFF passes its test.
    bool matchDualFrameRequest(const sp<Kyv_request_t>& request, const std::string& cameraId,
                               const std::shared_ptr<KyvCameraMetadata>& requestMetadata,
                               const std::shared_ptr<KyvCameraMetadata>& resultMetadata);

protected:
    ~KyvRequestFilterDual() override = default;
};

}  // namespace kyv
