// KyvRequestFilterBlinkAvoidance: requests the blink-avoidance state machine describes field by field.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvRequestFilterBase.h"
#include "Kyv_generic_request_params.h"

namespace kyv {

// One request per constructRequest call, copied unchecked from the caller's
// block; matched by the base. Threads as the base.
class KyvRequestFilterBlinkAvoidance : public KyvRequestFilterBase {
public:
    KyvRequestFilterBlinkAvoidance(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                   uint32_t filterId);

    using KyvRequestFilterBase::constructRequest;
    // Snapshot management thread. Adds one request; always 0.
    virtual int32_t constructRequest(Kyv_generic_request_params& params);

protected:
    ~KyvRequestFilterBlinkAvoidance() override = default;
};

}  // namespace kyv
