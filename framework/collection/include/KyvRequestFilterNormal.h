// KyvRequestFilterNormal: the normal capture's window of streamed frames around the touch.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// One request for the normal state machine and its bokeh, depth and blur
// variants: streamed frames from the pre-touch limit before the touch-down
// up to the touch-down, or, with zero-shutter-lag streams, up to 250 ms
// after the touch-up. Threads as the base.
class KyvRequestFilterNormal : public KyvRequestFilterBase {
public:
    static constexpr int64_t kDefaultPreTouchLimitNs = 200000000;
    static constexpr int64_t kZslPostTouchNs = 250000000;

    KyvRequestFilterNormal(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config, uint32_t filterId);

    // Snapshot management thread. Builds and adds the request; 0 also when
    // none could be built.
    int32_t constructRequest() override;
    using KyvRequestFilterBase::constructRequest;
    // Ring buffer thread. The request camera's capture result through
    // matchSimpleRequest: window, AF/AE criteria, untagged frames only, edge
    // and noise-reduction modes.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

    // The "pretouch-time-limit" of the normal section; the default without one.
    int64_t getPreTouchLimits() const;
    // The request over window; null without configuration or state-machine section.
    sp<Kyv_request_t> constructPreTouchRequest(Kyv_range64_t window);

protected:
    ~KyvRequestFilterNormal() override = default;
};

}  // namespace kyv
