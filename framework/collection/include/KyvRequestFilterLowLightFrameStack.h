// KyvRequestFilterLowLightFrameStack: the frames after the touch that the low-light frame stack merges.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterFrameStackBase.h"

namespace kyv {

// One request (id 0) of "frames-required" frames of the key stream after
// the touch: streamed frames from the ring in ZSL stream mode (unless the
// section asks for on-demand capture), else frames captured for this job.
// With "update-request-config" the first match lowers the count by lux.
// Threads as the base.
class KyvRequestFilterLowLightFrameStack : public KyvRequestFilterFrameStackBase {
public:
    static constexpr int64_t kPostTouchLimitNs = 4500000000;
    static constexpr int64_t kDefaultRingingLimitNs = 150000000;

    KyvRequestFilterLowLightFrameStack(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                       uint32_t filterId);

    using KyvRequestFilterFrameStackBase::constructPostTouchRequest;
    using KyvRequestFilterFrameStackBase::constructRequest;
    // Snapshot management thread. Adds the post-touch request; 8 without
    // configuration or state-machine section.
    int32_t constructRequest() override;
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

    // How far after the touch the window ends: 4.5 s.
    int64_t getPostTouchLimits() const { return kPostTouchLimitNs; }
    // How long after a touch-up the lens rings: "pre-touch-time-limit" of the
    // section, 150 ms without configuration or section.
    int64_t getPostTouchRingingLimits() const;
    // The streamed (ZSL) request over window; null without configuration.
    sp<Kyv_request_t> constructPostTouchRequest(uint32_t requestId, Kyv_range64_t window);

protected:
    ~KyvRequestFilterLowLightFrameStack() override = default;
};

}  // namespace kyv
