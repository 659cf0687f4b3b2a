// KyvRequestFilterDepthRender: stacked frame pairs the host captures for a dual-camera depth render, one request per camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvRequestFilterBase.h"

namespace kyv {

// Asks the host for a stack of new frames of each camera after the snapshot
// (tagged with the job), exposure and white balance locked; the frames are
// matched once the ring holds a complete pair of one sensor instant. Counts
// come from the "depth-render" section (primary counts for the key colour
// stream, aux counts for every other camera). Threads as the base.
class KyvRequestFilterDepthRender : public KyvRequestFilterBase {
public:
    static constexpr int64_t kBaseWindowNs = 1200000000;
    static constexpr int64_t kShortFrameIntervalNs = 100000000;
    static constexpr int64_t kFrameIntervalNs = 200000000;

    KyvRequestFilterDepthRender(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. One stacked post-frame request per camera
    // id, request id 128; with "use-reprocess" the frames keep the
    // zero-shutter-lag edge and noise modes and the short frame interval.
    // 0, or 8 without configuration or state-machine section.
    virtual int32_t constructRequest(std::vector<std::string>& cameraIds, bool dualCameraMode,
                                     Kyv_customAsfWnr_t overrides);
    // The request for frameRequired frames (extraFrames more asked from the
    // host) over [now, now + 1.2 s + frameRequired x interval]; null without
    // configuration. A request whose capture request could not be made is
    // returned invalid.
    sp<Kyv_request_t> constructStackedPostFrameRequest(std::string& cameraId, int frameRequired, int extraFrames,
                                                       uint32_t requestId, bool shortFrameInterval,
                                                       bool edgeHighQuality, bool nrHighQuality,
                                                       Kyv_customAsfWnr_t overrides);

    // Ring buffer thread. True when the record holds two request metadata,
    // two capture results and two full frames, none of them empty.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

protected:
    ~KyvRequestFilterDepthRender() override = default;
};

}  // namespace kyv
