// KyvRequestFilterBestEffort: building the retry request and accepting untagged frames.
#include "KyvRequestFilterBestEffort.h"

#include <cinttypes>

#include "KyvFrameData.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

// Builds a request for frames taken after the finger lifts, and accepts a frame when its capture
// request carries no tag, that is when getRequestTag() gives -1. constructRequest opens the window
// at the touch-up time, has constructBestEffortRequest fill the record and hands it to addRequest.
// At matching, matchFilterSignature uses the cameraId stored in that record to find the frame's
// metadata and leaves the verdict to matchBestEffortRequest.
#define LOG_TAG "KyvRequestFilterBestEffort"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterBestEffort::KyvRequestFilterBestEffort(KyvStateMachineBase* stateMachine,
                                                       std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterBestEffort");
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

int32_t KyvRequestFilterBestEffort::constructRequest(int32_t numFrames) {
    static_assert(kWindowNs <= kKyvTouchWindowMaxNs, "a touch time plus this window may overflow");
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Construct generic best effort request", __func__);
    const int64_t lower = getTouchEvents().second.timestamp;
    sp<Kyv_request_t> request = constructBestEffortRequest(kRequestId, {lower, lower + kWindowNs}, numFrames);
    // The tag ids are fetched for the log line below and are not written into the request, in
    // keeping with a filter that matches untagged frames.
    uint32_t jobId = 0;
    uint16_t instanceId = 0;
    getTagIds(jobId, instanceId);
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s: jobId=%#08X instanceId=%#04X best effort request, tsLower: %" PRId64 " tsUpper: %" PRId64, __func__,
              jobId, static_cast<uint32_t>(instanceId), lower, lower + kWindowNs);
    // The builder returns null when the configuration is missing and has logged it by then.
    // Nothing is added in that case, and the caller still gets KYV_OK.
    if (request == nullptr) return KYV_OK;
    return addRequest(request);
}

sp<Kyv_request_t> KyvRequestFilterBestEffort::constructBestEffortRequest(uint32_t id, Kyv_range64_t window,
                                                                         int32_t numFrames) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = numFrames;
    request->numFramesToRequest = numFrames;
    request->descendingSearch = true;
    request->cameraId = getKeyStream();
    request->collectFromStreaming = true;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    // A depth scene overrides the caller's count: with numFrames = 5 both fields still end up as
    // 2. This has to come after the general assignments above, which would otherwise overwrite it.
    if (isDepthSceneInZsl()) {
        request->numFrame = 2;
        request->numFramesToRequest = 2;
    }
    return request;
}

bool KyvRequestFilterBestEffort::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                      const sp<KyvFrameData>& frame) {
    std::shared_ptr<KyvCameraMetadata> requestMetadata;
    std::shared_ptr<KyvCameraMetadata> captureResult;
    // If a link in this chain is null, both pointers stay empty and matchBestEffortRequest logs
    // the reason and refuses, so no separate error path is needed here.
    if (request != nullptr && frame != nullptr && frame->getData() != nullptr) {
        requestMetadata = frame->getData()->getCaptureRequest(request->cameraId);
        captureResult = frame->getData()->getCaptureResult(request->cameraId);
    }
    return matchBestEffortRequest(request, requestMetadata.get(), captureResult.get());
}

bool KyvRequestFilterBestEffort::matchBestEffortRequest(const sp<Kyv_request_t>& request,
                                                        const KyvCameraMetadata* requestMetadata,
                                                        const KyvCameraMetadata* /*captureResult*/) {
    if (request == nullptr) {
        KYV_LOGE("%s: missing filter request", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", __func__);
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "matchBestEffortRequest");
    if (requestMetadata == nullptr) {
        KYV_LOGE("%s: captureRequest is null", __func__);
        return false;
    }
    // A tag other than -1 means the frame was asked for under a tag, so it is left alone even if
    // its camera fits.
    if (requestMetadata->getRequestTag() == -1) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: matched", __func__);
        return true;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched (has tag params)", __func__);
    return false;
}

}  // namespace kyv
