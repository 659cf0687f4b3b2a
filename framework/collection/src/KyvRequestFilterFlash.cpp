// KyvRequestFilterFlash: building the tagged flash request and matching the frame captured for it.
#include "KyvRequestFilterFlash.h"

#include <cinttypes>

#include "KyvCameraTags.h"
#include "KyvFrameData.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Asks for one new flash capture and recognises the frame that comes back for it. constructRequest
// opens a time window at the current time, constructFlashRequest fills the request, marks it with
// a job and instance id and registers that pair with the sequence, and the base class queues it. A
// frame passes matchFilterSignature when its capture request carries the right tag and
// matchFlashRequest finds the same edge and noise reduction modes. Those two modes are therefore
// both settings for the camera and part of the signature.
#define LOG_TAG "KyvRequestFilterFlash"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterFlash::KyvRequestFilterFlash(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                             uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterFlash");
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// The metadata argument is not used. Returns KYV_OBJECT_MISSING when the request could not be
// built, which happens without a configuration, and otherwise the status of addRequest.
int32_t KyvRequestFilterFlash::constructRequest(KyvCameraMetadata* /*metadata*/) {
    const int64_t now = getCurrentTimeNanos();
    sp<Kyv_request_t> request = constructFlashRequest(kRequestId, {now, now + kWindowNs});
    if (request == nullptr) return KYV_OBJECT_MISSING;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s: jobId=%#08X instanceId=%#04X flash request  tsLower: %" PRId64 " tsUpper: %" PRId64, __func__,
              request->jobId, static_cast<uint32_t>(request->instanceId), request->timeLower, request->timeUpper);
    return addRequest(request);
}

sp<Kyv_request_t> KyvRequestFilterFlash::constructFlashRequest(uint32_t id, Kyv_range64_t window) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = 1;
    request->numFramesToRequest = 1;
    request->cameraId = getKeyStream();
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    // The reverse of a streaming request: the frame has to be captured after the trigger, not
    // picked from frames already running.
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->jobIdValid = true;
    request->instanceIdValid = true;
    // Must run before the log in constructRequest and before addFilterRefTag below, since both
    // read the ids written here.
    getTagIds(request->jobId, request->instanceId);
    request->captureRequest = createCameraMetadata();
    // matchFlashRequest compares a frame with these stored modes. If a mode is changed here, the
    // comparison follows by itself, because it reads them back from captureRequest.
    request->captureRequest->edgeModeSet = 1;
    request->captureRequest->edgeMode = ANDROID_EDGE_MODE_HIGH_QUALITY;
    request->captureRequest->noiseReductionModeSet = 1;
    request->captureRequest->noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
    setFastCaptureIfAvailable(*request);
    // The sequence is told about the tag when there is one. Without a state machine or a sequence
    // the request is still returned, just not registered.
    if (getStateMachine() != nullptr) {
        if (sp<KyvSequence> sequence = getStateMachine()->getSequence()) {
            sequence->addFilterRefTag(request->jobId, request->instanceId);
        }
    }
    return request;
}

bool KyvRequestFilterFlash::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    if (request == nullptr) {
        KYV_LOGE("%s: missing filter request", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", __func__);
        return false;
    }
    std::shared_ptr<KyvCameraMetadata> requestMetadata;
    std::shared_ptr<KyvCameraMetadata> result;
    // A missing frame leaves both pointers null rather than returning here; matchFlashRequest
    // turns null metadata down, so such a frame cannot match.
    if (frame != nullptr && frame->getData() != nullptr) {
        requestMetadata = frame->getData()->getCaptureRequest(request->cameraId);
        result = frame->getData()->getCaptureResult(request->cameraId);
    }
    // The tag is checked first, so a frame that belongs to another request is dropped before its
    // modes are compared and logged.
    if (!matchRequestTag(request, requestMetadata.get())) return false;
    const bool matched = matchFlashRequest(request, requestMetadata.get(), result.get());
    if (matched) KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: matched", __func__);
    return matched;
}

// Compares the modes in the frame's own capture request, not those in its result. The result must
// be present but is otherwise used for logging alone. The request checks repeat those of
// matchFilterSignature, so the method does not depend on its caller for them.
bool KyvRequestFilterFlash::matchFlashRequest(const sp<Kyv_request_t>& request, const KyvCameraMetadata* requestMetadata,
                                              const KyvCameraMetadata* captureResult) {
    if (request == nullptr) {
        KYV_LOGE("%s: missing filter request", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", __func__);
        return false;
    }
    if (!request->captureRequest) {
        KYV_LOGE("%s: missing filter's capture request", __func__);
        return false;
    }
    if (requestMetadata == nullptr || captureResult == nullptr) {
        KYV_LOGE("%s: missing frame metadata", __func__);
        return false;
    }
    const Kyv_CaptureRequest_t& asked = *request->captureRequest;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: filter: edge-mode=%d nr-mode=%d", __func__, asked.edgeMode,
              asked.noiseReductionMode);
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_REQUEST_FILTER) != 0) {
        requestMetadata->DEBUG_logInfo();
        captureResult->DEBUG_logInfo();
    }
    uint8_t edge = 0;
    uint8_t nr = 0;
    // A tag that cannot be read counts as a mismatch, so the initial zeros are never compared as
    // if they were modes.
    if (!readMetadata(requestMetadata, ANDROID_EDGE_MODE, edge) ||
        !readMetadata(requestMetadata, ANDROID_NOISE_REDUCTION_MODE, nr)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched (missing params)", __func__);
        return false;
    }
    if (edge == asked.edgeMode && nr == asked.noiseReductionMode) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: matched", __func__);
        return true;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched", __func__);
    return false;
}

}  // namespace kyv
