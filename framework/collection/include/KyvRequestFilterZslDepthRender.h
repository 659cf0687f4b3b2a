// KyvRequestFilterZslDepthRender: zero-shutter-lag frame pairs around the touch-up for a dual-camera depth render.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvRequestFilterBase.h"

namespace kyv {

// Takes complete frame pairs from the ring between 200 ms before and 3 s
// after the touch-up, refusing frames taken while the finger was down and
// frames whose exposure had not converged or whose focus was not settled.
// Counts come from the "zsl-depth-render" section. Threads as the base.
class KyvRequestFilterZslDepthRender : public KyvRequestFilterBase {
public:
    static constexpr int64_t kBeforeTouchUpNs = 200000000;
    static constexpr int64_t kAfterTouchUpNs = 3000000000;

    KyvRequestFilterZslDepthRender(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                   uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. One streaming request per camera id,
    // request id 16384; overrides are not used. 0, or 8 without
    // configuration or state-machine section.
    virtual int32_t constructRequest(std::vector<std::string>& cameraIds, bool dualCameraMode,
                                     Kyv_customAsfWnr_t overrides);
    // The flags and overrides are not used; null without configuration.
    sp<Kyv_request_t> constructStackedPostFrameRequest(const std::string& cameraId, int frameRequired,
                                                       int extraFrames, uint32_t requestId, bool, bool, bool,
                                                       Kyv_customAsfWnr_t);

    // Ring buffer thread. Both cameras' request metadata and capture results,
    // a key timestamp outside [touch-down, touch-up], the request camera's
    // result converged and focused, and both full frames.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

protected:
    ~KyvRequestFilterZslDepthRender() override = default;
};

}  // namespace kyv
