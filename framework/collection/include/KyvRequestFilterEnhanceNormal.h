// KyvRequestFilterEnhanceNormal: the enhance-normal capture's windows before the touch-down and after the touch-up.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"
#include "Kyv_EN_request_t.h"

namespace kyv {

// Two requests of streamed frames for the enhance-normal state machine, each
// keeping the sharpest of the frames it examined: one before the touch-down,
// one after the touch-up (past the lens ringing that follows the touch).
// Threads as the base.
class KyvRequestFilterEnhanceNormal : public KyvRequestFilterBase {
public:
    static constexpr int64_t kPostTouchRingingNs = 67000000;

    KyvRequestFilterEnhanceNormal(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                  uint32_t filterId);

    using KyvRequestFilterBase::constructPostTouchRequest;
    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Builds and adds the pre-touch (id 0) and
    // post-touch (id 1) requests; KYV_FAILED without configuration. The frame
    // counts come from the enhance-normal section.
    virtual int32_t constructRequest(int32_t framesPre, int32_t framesPost, int64_t preTouchTimeLimit,
                                     int64_t postTouchTimeLimit);
    // Ring buffer thread. As the normal filter: the request camera's capture
    // result through matchSimpleRequest.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

    sp<Kyv_EN_request_t> constructPreTouchRequest(const std::shared_ptr<KyvConfig>& config, uint32_t id,
                                                  const Kyv_range64_t& window, int32_t unused);
    sp<Kyv_EN_request_t> constructPostTouchRequest(const std::shared_ptr<KyvConfig>& config, uint32_t id,
                                                   const Kyv_range64_t& window, int32_t unused);
    int64_t getPostTouchRingingLimits() const;
    // Gives request the common settings of both windows.
    void setupCommonRequest(const sp<Kyv_request_t>& request, const std::shared_ptr<KyvConfig>& config, uint32_t id,
                            const Kyv_range64_t& window, int32_t numFrames);

protected:
    ~KyvRequestFilterEnhanceNormal() override = default;

private:
    sp<Kyv_EN_request_t> constructWindowRequest(const std::shared_ptr<KyvConfig>& config, uint32_t id,
                                                const Kyv_range64_t& window, bool preTouch);
};

}  // namespace kyv
