// KyvRequestFilterDepthRender: the stacked post-frame requests of both cameras and the match of complete frame pairs.
#include "KyvRequestFilterDepthRender.h"

#include <cinttypes>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Asks for new frames from the listed cameras for depth rendering and accepts frames that hold
// complete data of two cameras. constructRequest reads the counts and the reprocess choice from
// the state machine's configuration and builds one request per camera id through
// constructStackedPostFrameRequest. That method sets the time window, the conditions and the
// capture settings, and the collected requests are added in one call. matchFilterSignature first
// applies the shared pair checks and then makes sure that both full frames are really there.
#define LOG_TAG "KyvRequestFilterDepthRender"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterDepthRender::KyvRequestFilterDepthRender(KyvStateMachineBase* stateMachine,
                                                         std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {}

int32_t KyvRequestFilterDepthRender::constructRequest(std::vector<std::string>& cameraIds, bool dualCameraMode,
                                                      Kyv_customAsfWnr_t overrides) {
    // The state machine leads to the engine and holds the section.
    KyvStateMachineBase* const stateMachine = getStateMachine();
    if (stateMachine == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::shared_ptr<Kyv_StateMachine_config_t> section = stateMachine->getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing state machine configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s missing config", __func__);
        return KYV_OBJECT_MISSING;
    }
    // The mode and skip pattern are set after all checks have passed, so a call that fails for a
    // missing object leaves the filter's settings as they were.
    setDualCameraMode(dualCameraMode);
    setSkipPattern(static_cast<Kyv_skipPattern_e>(1));
    const Kyv_stateMachineSubConfigDepth_t& depth = section->depthRenderConfig;
    const bool useReprocess = depth.useReprocess;
    std::vector<sp<Kyv_request_t>> requests;
    for (std::string& cameraId : cameraIds) {
        // A camera counts as primary when its stream is the color stream; other ids get the
        // auxiliary counts. The order of cameraIds therefore does not matter for this choice.
        const bool primary = config->getStreamTypeFromId(cameraId) == KYV_STREAM_TYPE_COLOR;
        const int frames = primary ? depth.framesRequiredPri : depth.framesRequiredAux;
        const int extra = primary ? depth.extraFramesRequiredPri : depth.extraFramesRequiredAux;
        // useReprocess drives three arguments at once. When it is set, the shorter frame interval
        // is used, and edge and noise reduction run in zero-shutter-lag mode. When it is clear,
        // the interval is the normal one and both run in high quality.
        sp<Kyv_request_t> request = constructStackedPostFrameRequest(
                cameraId, frames, extra, KYV_FILTER_DEPTH_RENDER, useReprocess, !useReprocess, !useReprocess,
                overrides);
        // Only a null result is dropped. A request whose capture settings could not be created
        // comes back non-null with valid = false and is still added.
        if (request != nullptr) requests.push_back(request);
    }
    return addRequest(requests);
}

sp<Kyv_request_t> KyvRequestFilterDepthRender::constructStackedPostFrameRequest(
        std::string& cameraId, int frameRequired, int extraFrames, uint32_t requestId, bool shortFrameInterval,
        bool edgeHighQuality, bool nrHighQuality, Kyv_customAsfWnr_t overrides) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: frameRequired=%d", __func__, frameRequired);
    if (!getConfig()) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    const int64_t now = getCurrentTimeNanos();
    const double interval = static_cast<double>(shortFrameInterval ? kShortFrameIntervalNs : kFrameIntervalNs);
    // The window grows with the number of required frames: for frameRequired = 3 it is three
    // intervals plus kBaseWindowNs. The extra frames do not lengthen it, although they are part of
    // numFramesToRequest.
    const auto span = static_cast<int64_t>(static_cast<double>(frameRequired) * interval +
                                           static_cast<double>(kBaseWindowNs));
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = requestId;
    request->numFrame = frameRequired;
    // More frames are requested than are needed, so some can fail to match without leaving the
    // request short: 3 required and 2 extra ask for 5, while numFrame stays 3.
    request->numFramesToRequest = frameRequired + extraFrames;
    request->cameraId = cameraId;
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->descendingSearch = false;
    request->timeLower = now;
    request->timeUpper = now + span;
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    // These flags are conditions on the request record. They stay false even though the capture
    // settings below switch the AE and AWB locks on.
    request->afLock = false;
    request->aeLock = false;
    // Tagged with the job: the host captures these frames for it. The tag
    // is the record's; the capture request carries none.
    request->jobIdValid = true;
    request->instanceIdValid = true;
    getTagIds(request->jobId, request->instanceId);
    request->captureRequest = createCameraMetadata();
    // The record is returned rather than null, marked invalid, because the settings below would
    // otherwise be written through an empty pointer.
    if (!request->captureRequest) {
        KYV_LOGE("%s: could not create capture request", __func__);
        request->valid = false;
        return request;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s: [%s] jobId=%#08X instanceId=%#04X stacked post-frame request, tsLower: %" PRId64
              " tsUpper: %" PRId64,
              __func__, cameraId.c_str(), request->jobId, static_cast<uint32_t>(request->instanceId),
              request->timeLower, request->timeUpper);
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    capture.edgeModeSet = 1;
    capture.edgeMode = edgeHighQuality ? ANDROID_EDGE_MODE_HIGH_QUALITY : ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode =
            nrHighQuality ? ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY : ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
    capture.aeLockSet = 1;
    capture.aeLock = 1;
    capture.awbLockSet = 1;
    capture.awbLock = 1;
    // Applied last, on top of the settings above, with the overrides the caller gave for this
    // request.
    applyCustomAsfWnr(__func__, capture, overrides);
    return request;
}

bool KyvRequestFilterDepthRender::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                       const sp<KyvFrameData>& frame) {
    // The helper returns the frame's data or null, so its result is tested before matchPairResults
    // uses it. The && chain depends on this order.
    const sp<KyvFrameData_t> data = matchFramePair(LOG_TAG, request, frame, ANDROID_LOG_DEBUG);
    if (data == nullptr || !matchPairResults(LOG_TAG, request, data, ANDROID_LOG_DEBUG)) return false;
    const char* cameraId = request->cameraId.c_str();
    // The checks below work on a copy of the map, so the size and the entries they see belong to
    // the same state.
    const auto frames = data->mFullFrames.copy();
    if (frames.size() != 2) {
        KYV_LOGD("%s: [%s] incomplete full frame data %d", __func__, cameraId, static_cast<int>(frames.size()));
        return false;
    }
    // Two entries do not yet make a pair, since an entry can be present with a null frame. Both
    // must be filled.
    for (const auto& entry : frames) {
        if (entry.second == nullptr) {
            KYV_LOGD("%s: [%s] frame data NULL", __func__, cameraId);
            return false;
        }
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: X matched", __func__);
    return true;
}

}  // namespace kyv
