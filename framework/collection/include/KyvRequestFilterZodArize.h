// KyvRequestFilterZodArize: a focus-distance bracket of manual-focus frames and the frame that returns the lens.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"
#include "KyvSequenceParams.h"

namespace kyv {

// One tagged manual-focus request per bracket distance ("lens-focus-distance"
// of the zodarize section, its first entry replaced by the lens position at
// the snapshot), then a last request that returns the lens to that position,
// which the bracket does not wait for and whose frame it does not take.
// Built on the snapshot management thread; lastMatchedFocusDistance is
// written by the ring buffer thread only.
class KyvRequestFilterZodArize : public KyvRequestFilterBase {
public:
    static constexpr int64_t kWindowNs = 1000000000;
    static constexpr float kFocusTolerance = 0.1f;

    KyvRequestFilterZodArize(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                             uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Brackets the first "frames-required"
    // distances of the list (those present when the list is shorter; none and
    // no request at all when it is empty), then adds the restore request.
    // KYV_FAILED when no request could be built (no configuration, no section,
    // an empty list).
    virtual int32_t constructRequest(const Kyv_sequence_3a_params_t& params);
    // Null without configuration.
    sp<Kyv_request_t> constructFrameRequest(uint32_t id, Kyv_range64_t window, float focusDistance, int32_t frames);

    // A tagged manual-focus frame of this job, analysed by the foreground
    // analysis, whose settled lens is at the requested distance; never two
    // frames in a row at the same position.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

    float getLastMatchedFocusDistance() const { return lastMatchedFocusDistance; }

protected:
    ~KyvRequestFilterZodArize() override = default;

private:
    float lastMatchedFocusDistance = -1.0f;
};

}  // namespace kyv
