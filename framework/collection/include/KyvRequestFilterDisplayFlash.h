// KyvRequestFilterDisplayFlash: the frames captured while the screen lights the scene.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterFrameStackBase.h"

namespace kyv {

// One tagged request (id 0) of "frames-required" new key-stream frames with
// AF and AE locked, asked of the host with high-quality (or off) edge and
// noise reduction; the first match lowers the count by lux. Threads as the base.
class KyvRequestFilterDisplayFlash : public KyvRequestFilterFrameStackBase {
public:
    static constexpr int64_t kPerFrameNs = 100000000;
    static constexpr int64_t kWindowMarginNs = 1200000000;

    KyvRequestFilterDisplayFlash(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                 uint32_t filterId);

    using KyvRequestFilterFrameStackBase::constructRequest;
    // Snapshot management thread. Adds the request over
    // [now, now + frames x 100 ms + 1.2 s]; 8 without configuration or section.
    int32_t constructRequest() override;
    // Tag match of the request camera's capture result.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

protected:
    ~KyvRequestFilterDisplayFlash() override = default;
};

}  // namespace kyv
