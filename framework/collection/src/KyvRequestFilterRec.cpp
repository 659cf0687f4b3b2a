// KyvRequestFilterRec: the red-eye request and its match against the sequence's reference tag.
#include "KyvRequestFilterRec.h"

#include "KyvFrameData.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Requests a single streamed frame inside a window given by the caller, and accepts a frame only
// if both its time and its tag fit. The tag is not compared with the request but with a reference
// held by the state machine's sequence. That reference is read at match time, so the result for a
// frame depends on what the sequence holds at that moment.
#define LOG_TAG "KyvRequestFilterRec"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterRec::KyvRequestFilterRec(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                         uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterRec");
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// The window is used as given, without clamping or reordering, so the caller must supply sensible
// bounds. The configuration is only tested for presence; none of its values enter the request.
int32_t KyvRequestFilterRec::constructRequest(uint32_t id, Kyv_range64_t window) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = 1;
    request->numFramesToRequest = 1;
    request->cameraId = getKeyStream();
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->postFramesRequired = false;
    request->collectFromStreaming = true;
    request->descendingSearch = false;
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    return addRequest(request);
}

bool KyvRequestFilterRec::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    std::shared_ptr<KyvCameraMetadata> requestMetadata;
    std::shared_ptr<KyvCameraMetadata> result;
    // Both pointers stay null unless the whole chain exists, which lets the check on result below
    // cover a null frame and a frame without data as well.
    if (request != nullptr && frame != nullptr && frame->getData() != nullptr) {
        requestMetadata = frame->getData()->getCaptureRequest(request->cameraId);
        result = frame->getData()->getCaptureResult(request->cameraId);
    }
    if (request == nullptr || !result) {
        KYV_LOGE("%s: missing request", __func__);
        return false;
    }
    if (!matchTimeStampRange(request, result.get())) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: time stamp", __func__);
        return false;
    }
    // Missing request metadata is not rejected earlier; the tag check returns false for it.
    return matchRequestTag(requestMetadata.get());
}

bool KyvRequestFilterRec::matchRequestTag(const KyvCameraMetadata* requestMetadata) {
    if (requestMetadata == nullptr) return false;
    uint32_t refJob = 0;
    uint32_t refInstance = 0;
    sp<KyvSequence> sequence = getStateMachine() != nullptr ? getStateMachine()->getSequence() : nullptr;
    // Without a sequence both references stay 0. The later null test on the sequence is therefore
    // essential, or a frame tag of 0 would count as equal.
    if (sequence != nullptr) sequence->getFilterRefTag(refJob, refInstance);
    const int32_t tag = requestMetadata->getRequestTag();
    // The tag 0x00120003 splits into job 0x00120000 and instance 3. A reference job of 0x80120000
    // still agrees, because its top bit is masked off before comparing.
    const uint32_t frameJob = static_cast<uint32_t>(tag) & 0x7FFF0000u;
    // A tag of -1 would split into job 0x7FFF0000 and instance 0xFFFF, values a reference could
    // also hold, so the condition below excludes it explicitly. The reference instance is compared
    // unmasked, and one above 0xFFFF can never match.
    const uint32_t frameInstance = static_cast<uint32_t>(tag) & 0xFFFFu;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: checking tag match: %d, %d, %d, %d ", __func__,
              static_cast<int32_t>(frameJob), static_cast<int32_t>(frameInstance), static_cast<int32_t>(refJob),
              static_cast<int32_t>(refInstance));
    // The reference holds the whole job id, the tag word only its bits 16 to 30.
    if (tag != -1 && sequence != nullptr && sequence->isRefTagValid() && frameJob == (refJob & 0x7FFF0000u) &&
        frameInstance == refInstance) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: matched", __func__);
        return true;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched", __func__);
    return false;
}

}  // namespace kyv
