// KyvRequestFilterNormalOnDemand: frames the host captures for the job, one request per camera id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KyvRequestFilterBase.h"

namespace kyv {

// Requests for frames captured for this job (matched by the job's tag), or,
// for a request that collects from the stream, for any streamed frame that
// meets the ordinary criteria. Threads as the base.
class KyvRequestFilterNormalOnDemand : public KyvRequestFilterBase {
public:
    static constexpr int64_t kBaseWindowNs = 5000000000;
    static constexpr int64_t kWindowPerFrameNs = 100000000;

    KyvRequestFilterNormalOnDemand(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                   uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. One post-touch request per camera id over
    // [now, now + 5 s + numFrames x 100 ms], all with the same id; the
    // vendor setting (a name of at most 50 characters and its value) and
    // needPreview go into each capture request. The flags in order: high-
    // quality edge, high-quality noise reduction, AF lock, AE lock, AWB lock,
    // tagged, post frames required, collect from streaming, need preview.
    virtual int32_t constructRequest(std::vector<std::string> cameraIds, uint32_t numFrames, uint32_t id,
                                     bool hqEdge, bool hqNoiseReduction, bool afLock, bool aeLock, bool awbLock,
                                     bool tagged, bool postFramesRequired, bool collectFromStreaming,
                                     bool needPreview, std::pair<std::string, uint8_t> vendorTag);

    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    bool matchFrameRequest(const sp<Kyv_request_t>& request, const std::string& cameraId,
                           const std::shared_ptr<KyvCameraMetadata>& requestMetadata,
                           const std::shared_ptr<KyvCameraMetadata>& captureResult);

protected:
    ~KyvRequestFilterNormalOnDemand() override = default;
};

}  // namespace kyv
