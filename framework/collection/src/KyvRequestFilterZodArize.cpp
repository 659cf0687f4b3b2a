// KyvRequestFilterZodArize: building the focus bracket and matching settled manual-focus frames.
#include "KyvRequestFilterZodArize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KyvCameraTags.h"
#include "KyvFrameData.h"
#include "KyvStatus.h"

// Takes one frame at each of several focus distances and then sends the lens back.
// constructRequest turns the configured distances into requests through constructFrameRequest,
// with the current focus distance in first place and a restore request at the end.
// matchFilterSignature later accepts a frame only when it is analysed, carries the right tag and
// shows a lens at rest at the wanted distance. It remembers the last accepted distance, so the
// outcome depends on the order in which frames arrive.
#define LOG_TAG "KyvRequestFilterZodArize"
#include "KyvLog.h"

namespace kyv {

namespace {
// This is the value Android reports for a lens that is not moving.
constexpr uint8_t kLensStationary = 0;
}  // namespace

KyvRequestFilterZodArize::KyvRequestFilterZodArize(KyvStateMachineBase* stateMachine,
                                                   std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterZodArize");
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// With configured distances 0, 2 and 5, three frames required and the lens at 1.5, the bracket is
// 1.5, 2 and 5 with ids 0 to 2, followed by a restore to 1.5 with id 3.
int32_t KyvRequestFilterZodArize::constructRequest(const Kyv_sequence_3a_params_t& params) {
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing state machine configuration", __func__);
        return KYV_FAILED;
    }
    const Kyv_stateMachineSubConfigZodArize_t& zodArize = section->zodArizeConfig;
    // A copy, because the first entry is overwritten below and the configuration must stay as it
    // is.
    std::vector<float> distances = zodArize.lensFocusDistance;
    if (distances.empty()) {
        KYV_LOGE("%s: no lens-focus-distance configured, no bracket", __func__);
        return KYV_FAILED;
    }
    // The configuration reader does not bound the list by the frame count:
    // bracket only the distances it holds.
    const size_t count = std::min(distances.size(), static_cast<size_t>(std::max(0, zodArize.framesRequired)));
    if (count < static_cast<size_t>(std::max(0, zodArize.framesRequired))) {
        KYV_LOGW("%s: lens-focus-distance holds %zu of %d distances", __func__, distances.size(),
                 zodArize.framesRequired);
    }
    const int64_t now = getCurrentTimeNanos();
    const Kyv_range64_t window{now, now + kWindowNs};
    // The first configured distance only holds a place; the bracket starts where the lens already
    // stands. The empty list was refused above, so this entry exists.
    distances[0] = params.focusDistance;

    std::vector<sp<Kyv_request_t>> requests;
    uint32_t id = 0;
    for (size_t i = 0; i < count; ++i) {
        const float distance = distances[i];
        // The lens need not move for its current distance, so one capture is enough. The exact
        // comparison works for the first entry because it was assigned from the same value.
        const int32_t frames = distance == params.focusDistance ? 1 : zodArize.framesToRequest;
        sp<Kyv_request_t> request = constructFrameRequest(id, window, distance, frames);
        if (request == nullptr || !request->valid) continue;
        requests.push_back(request);
        // Raised only for requests that are kept, so the ids have no gaps and the restore request
        // gets the next one.
        ++id;
    }
    // Goes last so that the lens returns only after the bracket; a frame count of 0 marks it as
    // the restore request.
    if (sp<Kyv_request_t> restore = constructFrameRequest(id, window, distances[0], 0)) requests.push_back(restore);
    if (requests.empty()) return KYV_FAILED;
    return addRequest(requests);
}

// The frame count has a double role: above zero it is the number of captures to ask for, and zero
// makes a restore request.
sp<Kyv_request_t> KyvRequestFilterZodArize::constructFrameRequest(uint32_t id, Kyv_range64_t window,
                                                                  float focusDistance, int32_t frames) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    // One frame per distance is enough, even if several captures are asked for to give the lens
    // time to settle. The restore request needs no frame but still makes one capture, since that
    // is what moves the lens.
    request->numFrame = frames != 0 ? 1 : 0;
    request->numFramesToRequest = frames != 0 ? frames : 1;
    // The restore request only returns the lens to where it started: the
    // bracket is complete without its frame, and its frame, arriving before
    // the bracket is, must not join the frames the state machine stacks.
    request->completeWithoutFrames = frames == 0;
    request->cameraId = getKeyStream();
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    request->captureRequest = createCameraMetadata();
    request->jobIdValid = true;
    request->instanceIdValid = true;
    getTagIds(request->jobId, request->instanceId);
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    capture.aeLockSet = 1;
    capture.aeLock = 1;
    // Mode 0 is OFF in the Android camera API. Autofocus has to be off for the requested focus
    // distance to take effect.
    capture.afModeSet = 1;
    capture.afMode = 0;
    capture.awbModeSet = 1;
    capture.awbMode = 0;
    capture.focusDistanceSet = 1;
    capture.focusDistance = focusDistance;
    return request;
}

// Each test can only refuse the frame, and the stored distance changes at the very end, so a
// refused frame leaves no trace.
bool KyvRequestFilterZodArize::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    if (request == nullptr || !request->valid || !request->captureRequest) {
        KYV_LOGE("%s: Request not valid", __func__);
        return false;
    }
    if (frame == nullptr || frame->getData() == nullptr) return false;
    // The state machine's flat-scene test reads each bracket frame's
    // statistics, which the foreground analysis of the frame's preview fills.
    // The full frame and its result complete the record earlier, so a frame
    // is taken only when it comes again with the analysis done.
    if ((frame->getProcessedEvents() & KYV_FRAME_EVENT_FG_ANALYSED) == 0) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: frame not analysed yet", __func__);
        return false;
    }
    const auto requestMetadata = frame->getData()->getCaptureRequest(request->cameraId);
    const auto result = frame->getData()->getCaptureResult(request->cameraId);
    const Kyv_CaptureRequest_t& asked = *request->captureRequest;

    uint8_t afMode = 0;
    if (!readMetadata(result.get(), ANDROID_CONTROL_AF_MODE, afMode) || afMode != asked.afMode) return false;
    if (!matchRequestTag(request, requestMetadata.get())) return false;
    uint8_t lensState = 0;
    // A frame taken while the lens was still travelling is refused, even if its reported distance
    // happens to fit.
    if (!readMetadata(result.get(), ANDROID_LENS_STATE, lensState) || lensState != kLensStationary) return false;
    float resultDistance = 0.0f;
    float requestDistance = 0.0f;
    if (!readMetadata(result.get(), ANDROID_LENS_FOCUS_DISTANCE, resultDistance) ||
        !readMetadata(requestMetadata.get(), ANDROID_LENS_FOCUS_DISTANCE, requestDistance)) {
        return false;
    }
    const float x = std::fabs(resultDistance);
    const float y = std::fabs(requestDistance);
    // Lenses rarely land on the exact value, so a tolerance applies. Being close to either this
    // request's distance or the one in the frame's own capture request is enough.
    const bool atDistance = std::fabs(std::fabs(asked.focusDistance) - x) <= kFocusTolerance ||
                            std::fabs(x - y) <= kFocusTolerance;
    // Several captures may be made at one distance. A frame reporting exactly the distance of the
    // last match is refused, so that repeats do not fill the place of another distance.
    if (!atDistance || x == std::fabs(lastMatchedFocusDistance)) return false;
    lastMatchedFocusDistance = resultDistance;
    KYV_LOGD("%s: Found match", __func__);
    return true;
}

}  // namespace kyv
