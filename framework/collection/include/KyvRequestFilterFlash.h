// KyvRequestFilterFlash: the one tagged flash frame of the flash capture.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// One tagged request for a high-quality flash frame; it leaves its tag in the
// owning sequence so that the red-eye filter of the same job finds that
// frame. Threads as the base.
class KyvRequestFilterFlash : public KyvRequestFilterBase {
public:
    static constexpr uint32_t kRequestId = 4;
    static constexpr int64_t kWindowNs = 3500000000;

    KyvRequestFilterFlash(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config, uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Adds the flash request over
    // [now, now + 3.5 s]; 8 when none could be built. metadata is not read.
    virtual int32_t constructRequest(KyvCameraMetadata* metadata);
    // Null without configuration.
    sp<Kyv_request_t> constructFlashRequest(uint32_t id, Kyv_range64_t window);

    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    // The frame was asked with the edge and noise-reduction modes of the request.
    bool matchFlashRequest(const sp<Kyv_request_t>& request, const KyvCameraMetadata* requestMetadata,
                           const KyvCameraMetadata* captureResult);

protected:
    ~KyvRequestFilterFlash() override = default;
};

}  // namespace kyv
