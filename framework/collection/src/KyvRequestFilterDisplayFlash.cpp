// KyvRequestFilterDisplayFlash: the tagged display-flash request and its matching.
#include "KyvRequestFilterDisplayFlash.h"

#include <algorithm>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvStatus.h"

// Requests freshly captured, tagged frames for a display-flash shot and recognizes them by their
// tag. constructRequest takes the frame count from the configuration, opens a window at the
// current time and fills both the request record and its capture settings before adding it.
// matchFilterSignature compares the tag of the camera's capture result with the request, and a
// matching frame may also bring the request configuration up to date. The tag ids must be in the
// record before it is added, since matching depends on them.
#define LOG_TAG "KyvRequestFilterDisplayFlash"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterDisplayFlash::KyvRequestFilterDisplayFlash(KyvStateMachineBase* stateMachine,
                                                           std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterFrameStackBase(stateMachine, std::move(config), filterId) {
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

int32_t KyvRequestFilterDisplayFlash::constructRequest() {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    // Checked first because the configuration is used again further down to choose the edge and
    // noise reduction modes.
    if (!config) {
        KYV_LOGE("%s: missing KYV configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s missing state machine config", __func__);
        return KYV_OBJECT_MISSING;
    }
    const int32_t frames = section->displayFlashConfig.framesRequired;
    const int64_t now = getCurrentTimeNanos();
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = 0;
    request->numFrame = frames;
    request->numFramesToRequest = frames;
    request->cameraId = getKeyStream();
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->timeLower = now;
    // The count is widened to 64 bits before the multiplication, as a product of nanoseconds soon
    // exceeds 32 bits. For 4 frames the window lasts four times kPerFrameNs plus the margin.
    request->timeUpper = now + static_cast<int64_t>(frames) * kPerFrameNs + kWindowMarginNs;
    request->frameType = 2;
    request->afFocused = false;
    request->afLensNotMoving = true;
    // Both locks are required while focus and converged exposure are not: the frames should have
    // held settings, whether or not those had settled.
    request->afLock = true;
    request->aeConverged = false;
    request->aeLock = true;
    request->jobIdValid = true;
    request->instanceIdValid = true;
    getTagIds(request->jobId, request->instanceId);
    request->captureRequest = createCameraMetadata();
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    // One configuration answer for this capture type decides both modes, so edge and noise
    // reduction are either both high quality or both zero shutter lag.
    const bool hq = config->needEdgeNrBySmId(KYV_CAPTURE_DISPLAY_FLASH);
    capture.edgeModeSet = 1;
    capture.edgeMode = hq ? ANDROID_EDGE_MODE_HIGH_QUALITY : ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode =
            hq ? ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY : ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
    setFastCaptureIfAvailable(*request);
    request->DEBUG_logInfo();
    return addRequest(request);
}

bool KyvRequestFilterDisplayFlash::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                        const sp<KyvFrameData>& frame) {
    if (request == nullptr || frame == nullptr || frame->getData() == nullptr) return false;
    const auto result = frame->getData()->getCaptureResult(request->cameraId);
    const bool matched = matchRequestTag(request, result.get());
    // Done for a matching frame as long as the configuration has not been marked as updated.
    // Frames of other requests cannot trigger it, because the tag is tested first.
    if (matched && !isRequestConfigUpdated()) updateRequestConfig(request, frame);
    return matched;
}

}  // namespace kyv
