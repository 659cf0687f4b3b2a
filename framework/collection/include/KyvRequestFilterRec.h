// KyvRequestFilterRec: the red-eye correction's request for the frame the flash filter of the same job asked for.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// One streamed-frame request whose frame is recognised by the reference tag
// the flash filter left in the sequence. Built on the snapshot management
// thread, matched on the ring buffer thread (the sequence locks its tag).
class KyvRequestFilterRec : public KyvRequestFilterBase {
public:
    KyvRequestFilterRec(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config, uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Adds the request; 8 without configuration.
    virtual int32_t constructRequest(uint32_t id, Kyv_range64_t window);

    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;
    using KyvRequestFilterBase::matchRequestTag;
    // The frame's tag is the sequence's reference tag.
    bool matchRequestTag(const KyvCameraMetadata* requestMetadata);

protected:
    ~KyvRequestFilterRec() override = default;
};

}  // namespace kyv
