// KyvRequestFilterNormalOnDemand: building the per-camera on-demand requests and matching captured frames by tag.
#include "KyvRequestFilterNormalOnDemand.h"

#include <cinttypes>
#include <cstring>

#include "KyvFrameData.h"
#include "KyvStatus.h"

// Creates one capture request per camera for a window that starts now, and later matches captured
// frames to those requests. constructRequest gathers the requests, attaches the vendor tag and
// preview flag where a capture request exists, and adds them in a single call. On the way back,
// matchFilterSignature checks that the frame has the request's camera image and metadata holder,
// then matchFrameRequest chooses between tag matching and streamed matching.
#define LOG_TAG "KyvRequestFilterNormalOnDemand"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterNormalOnDemand::KyvRequestFilterNormalOnDemand(KyvStateMachineBase* stateMachine,
                                                               std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterNormalOnDemand");
}

// Cameras share the id, frame count and window. A camera whose request cannot be built is logged
// and left out while the others proceed, so the number added may be smaller than the number of
// ids. An empty id list still reaches addRequest, with an empty vector.
int32_t KyvRequestFilterNormalOnDemand::constructRequest(std::vector<std::string> cameraIds, uint32_t numFrames,
                                                         uint32_t id, bool hqEdge, bool hqNoiseReduction, bool afLock,
                                                         bool aeLock, bool awbLock, bool tagged,
                                                         bool postFramesRequired, bool collectFromStreaming,
                                                         bool needPreview, std::pair<std::string, uint8_t> vendorTag) {
    const int64_t now = getCurrentTimeNanos();
    // The window grows with the burst: for 3 frames it ends at now plus kBaseWindowNs plus three
    // times kWindowPerFrameNs. The count is widened before multiplying so that the product is
    // formed in 64 bits. The clock is read once, before the loop, which keeps the cameras on
    // identical bounds.
    const Kyv_range64_t window{now, now + kBaseWindowNs + static_cast<int64_t>(numFrames) * kWindowPerFrameNs};
    std::vector<sp<Kyv_request_t>> requests;
    for (const std::string& cameraId : cameraIds) {
        sp<Kyv_request_t> request =
                constructPostTouchRequest(cameraId, numFrames, id, window, hqEdge, hqNoiseReduction, afLock, aeLock,
                                          awbLock, tagged, postFramesRequired, collectFromStreaming);
        if (request == nullptr) {
            KYV_LOGE("%s: Not able to create request filter.", __func__);
            continue;
        }
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
                  "%s: [%s] jobId=%#08X instanceId=%#04X tsLower: %" PRId64 " tsUpper: %" PRId64, __func__,
                  cameraId.c_str(), request->jobId, static_cast<uint32_t>(request->instanceId), request->timeLower,
                  request->timeUpper);
        if (request->captureRequest) {
            Kyv_CaptureRequest_t& capture = *request->captureRequest;
            // Clearing first removes any earlier name, so one that does not fit leaves an empty
            // string and not stale text.
            std::memset(capture.vendorTagName, 0, sizeof(capture.vendorTagName));
            // The strict comparison reserves a byte for the terminator, which the copy includes
            // through size() + 1. If the array held 64 bytes, a name of 63 characters would fit
            // and one of 64 would be left out whole, not cut short.
            if (vendorTag.first.size() < sizeof(capture.vendorTagName)) {
                std::memcpy(capture.vendorTagName, vendorTag.first.c_str(), vendorTag.first.size() + 1);
            }
            capture.vendorTagValue = vendorTag.second;
            capture.needPreview = needPreview;
        }
        requests.push_back(request);
    }
    return addRequest(requests);
}

bool KyvRequestFilterNormalOnDemand::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                          const sp<KyvFrameData>& frame) {
    // Gives the log calls a printable string even when the request is null. The pointer borrows
    // the request's own string, so it must not outlive this call.
    const char* cameraId = request != nullptr ? request->cameraId.c_str() : "";
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] E", __func__, cameraId);
    if (request == nullptr) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] missing filter request", __func__, cameraId);
        return false;
    }
    if (!request->valid) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] invalid filter request", __func__, cameraId);
        return false;
    }
    if (frame == nullptr) {
        KYV_LOGE("%s: [%s] missing KyvFrameData", __func__, cameraId);
        return false;
    }
    const sp<KyvFrameData_t>& data = frame->getData();
    if (data == nullptr) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] missing KyvFrameData_t", __func__, cameraId);
        return false;
    }
    // Metadata alone is not enough: the frame must also hold the full image for this request's
    // camera, so a frame that has one only for another camera is refused.
    if (data->getFullFrame(request->cameraId) == nullptr) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] missing full frame", __func__, cameraId);
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] frameDataT ts=%" PRId64, __func__, cameraId, data->mTimestamp.load());
    const bool matched = matchFrameRequest(request, request->cameraId, data->getCaptureRequest(request->cameraId),
                                           data->getCaptureResult(request->cameraId));
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] X matched=%d", __func__, cameraId, matched);
    return matched;
}

// Repeats the request checks made by matchFilterSignature, so it does not depend on its caller for
// them. Both metadata objects must be present, although only the capture result is handed to the
// matchers.
bool KyvRequestFilterNormalOnDemand::matchFrameRequest(const sp<Kyv_request_t>& request,
                                                       const std::string& /*cameraId*/,
                                                       const std::shared_ptr<KyvCameraMetadata>& requestMetadata,
                                                       const std::shared_ptr<KyvCameraMetadata>& captureResult) {
    if (request == nullptr) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: missing filter request", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", __func__);
        return false;
    }
    // Applies to streamed requests as well, since it comes before the choice of matcher; a request
    // without a capture request never matches here.
    if (!request->captureRequest) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: missing filter's capture request", __func__);
        return false;
    }
    if (!requestMetadata || !captureResult) {
        KYV_LOGE("%s: missing frame metadata", __func__);
        return false;
    }
    // Streamed frames are compared by the simple criteria, with a constant false where the
    // low-light filter passes rejectTaggedFrames(). Other requests need a matching tag.
    if (request->collectFromStreaming) return matchSimpleRequest(request, captureResult.get(), false);
    return matchRequestTag(request, captureResult.get());
}

}  // namespace kyv
