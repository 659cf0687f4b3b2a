// KyvRequestFilterZslDepthRender: the streaming requests around the touch-up and the match of settled frame pairs.
#include "KyvRequestFilterZslDepthRender.h"

#include <algorithm>
#include <cinttypes>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvRequestFilterZslDepthRender"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterZslDepthRender::KyvRequestFilterZslDepthRender(KyvStateMachineBase* stateMachine,
                                                               std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {}

// Builds one request per camera id and hands the whole list to addRequest, whose result is
// returned. The state machine, its section and the configuration are checked before the filter's
// own settings change, so an early KYV_OBJECT_MISSING leaves the dual camera mode and the skip
// pattern as they were.
int32_t KyvRequestFilterZslDepthRender::constructRequest(std::vector<std::string>& cameraIds, bool dualCameraMode,
                                                         Kyv_customAsfWnr_t overrides) {
    // The state machine leads to the engine and holds the section.
    KyvStateMachineBase* const stateMachine = getStateMachine();
    if (stateMachine == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    // This shared pointer must stay in scope for the loop below, because depth is a reference into
    // the section.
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
    setDualCameraMode(dualCameraMode);
    setSkipPattern(static_cast<Kyv_skipPattern_e>(1));
    const Kyv_stateMachineSubConfigDepth_t& depth = section->zslDepthRenderConfig;
    std::vector<sp<Kyv_request_t>> requests;
    for (const std::string& cameraId : cameraIds) {
        // The colour stream takes the primary counts and a stream of another type the auxiliary
        // ones, so the cameras of a pair may ask for different numbers of frames.
        const bool primary = config->getStreamTypeFromId(cameraId) == KYV_STREAM_TYPE_COLOR;
        const int frames = primary ? depth.framesRequiredPri : depth.framesRequiredAux;
        const int extra = primary ? depth.extraFramesRequiredPri : depth.extraFramesRequiredAux;
        sp<Kyv_request_t> request = constructStackedPostFrameRequest(cameraId, frames, extra,
                                                                     KYV_FILTER_ZSL_DEPTH_RENDER, false, false,
                                                                     false, overrides);
        // A camera whose request could not be built is left out and the others still go on. With
        // no camera ids, addRequest gets an empty list.
        if (request != nullptr) requests.push_back(request);
    }
    return addRequest(requests);
}

// Fills a request that is served from the running stream around the last touch-up. The three flags
// and the overrides are unnamed because they have no influence on the result. Returns null when
// the configuration is missing.
sp<Kyv_request_t> KyvRequestFilterZslDepthRender::constructStackedPostFrameRequest(const std::string& cameraId,
                                                                                   int frameRequired,
                                                                                   int extraFrames,
                                                                                   uint32_t requestId, bool, bool,
                                                                                   bool, Kyv_customAsfWnr_t) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: frameRequired=%d", __func__, frameRequired);
    if (!getConfig()) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    // The window is fixed from the touch-up known now, and a later touch does not move it, while
    // matchFilterSignature reads the touch events afresh for each frame. A touch-up smaller than
    // kBeforeTouchUpNs would put the lower bound below zero, so it is raised to 0.
    const int64_t touchUp = getTouchEvents().second.timestamp;
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->id = requestId;
    request->numFrame = frameRequired;
    request->valid = true;
    request->descendingSearch = false;
    // With 2 frames required and 1 extra, numFrame is 2 and numFramesToRequest is 3.
    request->numFramesToRequest = frameRequired + extraFrames;
    request->cameraId = cameraId;
    request->postFramesRequired = false;
    request->collectFromStreaming = true;
    // Formed in double precision; an end beyond the int64 range is held at its limit.
    request->timeLower = std::max<int64_t>(
            kyvInt64FromDouble(static_cast<double>(touchUp) - static_cast<double>(kBeforeTouchUpNs)), 0);
    request->timeUpper = kyvInt64FromDouble(static_cast<double>(touchUp) + static_cast<double>(kAfterTouchUpNs));
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->DEBUG_logInfo();
    return request;
}

bool KyvRequestFilterZslDepthRender::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                          const sp<KyvFrameData>& frame) {
    // The tests run from the pair and its time to the metadata and then the images, and the first
    // one that fails rejects the frame.
    const sp<KyvFrameData_t> data = matchFramePair(LOG_TAG, request, frame, ANDROID_LOG_DEBUG);
    if (data == nullptr) return false;
    const char* cameraId = request->cameraId.c_str();
    const auto touch = getTouchEvents();
    const int64_t timestamp = data->mTimestamp.load();
    // Both ends count as inside. With touch-down at 100 and touch-up at 200, frames at 100 and 200
    // are rejected while 99 and 201 go on to the next test. This cuts the touch itself out of the
    // request's time window.
    if (timestamp >= touch.first.timestamp && timestamp <= touch.second.timestamp) {
        KYV_LOGD("%s: [%s] timestamp should not be in the range of the touch events", __func__, cameraId);
        return false;
    }
    if (!matchPairResults(LOG_TAG, request, data, ANDROID_LOG_DEBUG)) return false;
    // The copied map has to outlive captureResult, a bare pointer to metadata that the map's
    // shared pointer keeps alive.
    const auto results = data->mCaptureResults.copy();
    const auto result = results.find(request->cameraId);
    const KyvCameraMetadata* captureResult = result != results.end() ? result->second.get() : nullptr;
    if (!matchAERequest_converged(captureResult)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: ae converged", __func__);
        return false;
    }
    if (!matchAFRequest_focusState(captureResult)) {
        // The log flag is tested by hand so that the AF state is looked up only when it will be
        // printed.
        if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_REQUEST_FILTER) != 0) {
            uint8_t afState = 0;
            readMetadata(captureResult, ANDROID_CONTROL_AF_STATE, afState);
            KYV_LOGD("%s: not matched: AF not in passive locked[%d]", __func__, afState);
        }
        return false;
    }
    const auto frames = data->mFullFrames.copy();
    // Exactly two full frames are needed, so a pair whose second image is still absent is turned
    // down here even though its metadata matched.
    if (frames.size() != 2) {
        KYV_LOGD("%s: [%s] incomplete full frame data %d", __func__, cameraId, static_cast<int>(frames.size()));
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: X matched", __func__);
    return true;
}

}  // namespace kyv
