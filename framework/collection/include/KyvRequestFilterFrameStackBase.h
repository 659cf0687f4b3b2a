// KyvRequestFilterFrameStackBase: base of the frame-stack request filters: the frame count and tuning row taken from the scene's lux.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"

namespace kyv {

// After a first frame matches, the filter looks up the stabiliser's tuning
// row that fits the frame's lux (through the stabiliser plug-in's row
// selection when the configuration carries it, else through the record's two
// tables), lowers its request's frame count to the row's count and writes the
// chosen row into the owning frame-stack state machine. It happens once per
// filter: the count can only fall, once.
//
// Threads: built on the thread that prepares its state machine, matched on
// the ring buffer thread (as the base).
class KyvRequestFilterFrameStackBase : public KyvRequestFilterBase {
public:
    KyvRequestFilterFrameStackBase(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                   uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Builds nothing; 0.
    int32_t constructRequest() override;
    // Ring buffer thread. Simple match of the request camera's capture result,
    // tagged frames refused in ZSL stream mode (or without configuration);
    // the first match updates the request.
    bool matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) override;

    // Ring buffer thread. Takes the frame count and the tuning row from the
    // lux of frame's capture result for request's camera (see the class).
    void updateRequestConfig(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame);
    // Whether a row was taken; never cleared.
    bool isRequestConfigUpdated() const { return mRequestConfigUpdated; }

protected:
    ~KyvRequestFilterFrameStackBase() override = default;

    // Tagged frames are refused in ZSL stream mode and without configuration.
    bool rejectTaggedFrames() const;

private:
    bool mRequestConfigUpdated = false;
};

}  // namespace kyv
