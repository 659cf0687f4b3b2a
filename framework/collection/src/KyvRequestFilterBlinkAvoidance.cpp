// KyvRequestFilterBlinkAvoidance: copying the caller's request description into a request record.
#include "KyvRequestFilterBlinkAvoidance.h"

#include "KyvStatus.h"

// Turns a caller's parameter block into a request record field by field and adds it to the filter.
// Window, counts, camera and focus or exposure conditions are taken over as given, without checks
// or a configuration lookup, so the caller answers for their consistency.
#define LOG_TAG "KyvRequestFilterBlinkAvoidance"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterBlinkAvoidance::KyvRequestFilterBlinkAvoidance(KyvStateMachineBase* stateMachine,
                                                               std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {}

int32_t KyvRequestFilterBlinkAvoidance::constructRequest(Kyv_generic_request_params& params) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "KyvRequestFilterBlinkAvoidance:%s", __func__);
    // A new record is made for each call, so later changes to params do not reach it. Fields that
    // are not assigned below, such as numFramesToRequest and collectFromStreaming, keep the
    // defaults of Kyv_request_t.
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = params.valid;
    request->descendingSearch = params.descendingSearch;
    request->postFramesRequired = params.postFramesRequired;
    request->id = params.id;
    request->numFrame = params.numFrame;
    request->cameraId = params.cameraId;
    request->timeLower = params.timeLower;
    request->timeUpper = params.timeUpper;
    request->frameType = params.frameType;
    request->afFocused = params.afFocused;
    request->afLensNotMoving = params.afLensNotMoving;
    request->afLock = params.afLock;
    request->aeConverged = params.aeConverged;
    request->aeLock = params.aeLock;
    addRequest(request);
    return KYV_OK;
}

}  // namespace kyv
