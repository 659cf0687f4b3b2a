// KyvRequestFilterAutoCapture: the one frame that triggered an automatic capture, served from the ring's reserve cache.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// One request for the frame the capture manager reserved when the automatic
// capture triggered; the ring takes it from its reserve cache by timestamp
// instead of matching frames. Threads as the base.
class KyvRequestFilterAutoCapture : public KyvRequestFilterBase {
public:
    KyvRequestFilterAutoCapture(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                uint32_t filterId);

    // Snapshot management thread. Adds the request for the job's reference
    // timestamp; 8 without state machine or sequence parameters, 0 otherwise
    // (also when no request could be built).
    int32_t constructRequest() override;
    using KyvRequestFilterBase::constructRequest;
    // The reserve-cache request for timestamp; null without configuration.
    sp<Kyv_request_t> constructCacheRequest(int64_t timestamp);

protected:
    ~KyvRequestFilterAutoCapture() override = default;
};

}  // namespace kyv
