// KyvRequestFilterAutoCapture: the reserve-cache request of an automatic capture.
#include "KyvRequestFilterAutoCapture.h"

#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Builds one request for a single frame from the reserve cache, located by the auto-capture
// reference timestamp in the state machine's sequence parameters. constructRequest reads that
// timestamp, constructCacheRequest turns it into a record, and the base class's addRequest puts
// the record on the list.
#define LOG_TAG "KyvRequestFilterAutoCapture"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterAutoCapture::KyvRequestFilterAutoCapture(KyvStateMachineBase* stateMachine,
                                                         std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {}

int32_t KyvRequestFilterAutoCapture::constructRequest() {
    if (getStateMachine() == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return KYV_OBJECT_MISSING;
    }
    Kyv_sequenceParams_t params;
    // The parameters have to be read before the record is built, because their reference timestamp
    // is copied into it.
    if (!getStateMachine()->getSeqParams(params)) {
        KYV_LOGE("%s: missing sequence parameters", __func__);
        return KYV_OBJECT_MISSING;
    }
    sp<Kyv_request_t> request = constructCacheRequest(params.autoCaptureRefTimestampNs);
    if (request == nullptr) return KYV_OK;
    return addRequest(request);
}

sp<Kyv_request_t> KyvRequestFilterAutoCapture::constructCacheRequest(int64_t timestamp) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->descendingSearch = true;
    request->collectFromReserve = true;
    request->id = KYV_FILTER_AUTO_CAPTURE;
    request->numFrame = 1;
    // numFrame is 1, yet no frame is asked of the camera, since this one is to come from the
    // reserve.
    request->numFramesToRequest = 0;
    request->cameraId = getKeyStream();
    request->frameType = 2;
    request->reserveTimestamp = timestamp;
    request->DEBUG_logInfo();
    return request;
}

}  // namespace kyv
