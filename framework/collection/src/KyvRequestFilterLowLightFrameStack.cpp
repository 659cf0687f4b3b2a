// KyvRequestFilterLowLightFrameStack: the post-touch request (streamed or captured) and its matching.
#include "KyvRequestFilterLowLightFrameStack.h"

#include <algorithm>
#include <cinttypes>

#include "KyvConfig.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

// Turns the touch-down and touch-up times into one capture request and later decides which frames
// satisfy it. constructRequest fixes a time window, then takes either the streamed path, built by
// this class's constructPostTouchRequest, or the on-demand path, built by the base class, and
// passes the result to addRequest. matchFilterSignature compares by tag when the request carries
// valid ids and by simpler criteria otherwise. The methods that read the state machine section
// fetch it afresh and handle its absence themselves.
#define LOG_TAG "KyvRequestFilterLowLightFrameStack"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterLowLightFrameStack::KyvRequestFilterLowLightFrameStack(KyvStateMachineBase* stateMachine,
                                                                       std::shared_ptr<KyvConfig> config,
                                                                       uint32_t filterId)
    : KyvRequestFilterFrameStackBase(stateMachine, std::move(config), filterId) {
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// Signed offset that constructRequest adds to the touch-up time, so a negative value opens the
// window before the touch-up. The default applies only when the section is missing, a case in
// which constructRequest goes on to return KYV_OBJECT_MISSING.
int64_t KyvRequestFilterLowLightFrameStack::getPostTouchRingingLimits() const {
    const auto section = getStateMachineConfig();
    return section ? section->lowLightFrameStackConfig.preTouchTimeLimit : kDefaultRingingLimitNs;
}

int32_t KyvRequestFilterLowLightFrameStack::constructRequest() {
    // The touch times leave room for the post-touch limit; the ringing limit
    // is the configuration's, held at the int64 limits.
    static_assert(kPostTouchLimitNs <= kKyvTouchWindowMaxNs, "a touch time plus this window may overflow");
    const auto [down, up] = getTouchEvents();
    Kyv_range64_t window;
    // Equal times leave no separate touch-up to measure from, so the window starts at the touch
    // itself and the ringing limit is not used.
    if (down.timestamp == up.timestamp) {
        window = {down.timestamp, down.timestamp + getPostTouchLimits()};
    } else {
        // With a touch-up at 200 ms and a limit of -300 ms the sum is -100 ms and the lower bound
        // becomes 0; with a touch-up at 1000 ms it is 700 ms. Saturation has to come before the
        // clamp, which could not repair a sum that had already overflowed.
        window = {std::max<int64_t>(0, kyvAddSaturated(up.timestamp, getPostTouchRingingLimits())),
                  up.timestamp + getPostTouchLimits()};
    }
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing KYV configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s missing state machine config", __func__);
        return KYV_OBJECT_MISSING;
    }
    const Kyv_stateMachineSubConfigLowLight_t& stack = section->lowLightFrameStackConfig;
    sp<Kyv_request_t> request;
    // Streaming serves the request only when on-demand capture is off and the stream is in ZSL
    // mode; if either condition fails, a capture is requested instead.
    if (!stack.ondemandCapture && config->isZSLStreamMode()) {
        request = constructPostTouchRequest(0, window);
    } else {
        const bool hq = config->needEdgeNrBySmId(KYV_CAPTURE_LOW_LIGHT_STACK);
        // The base qualifier selects the longer builder, not this class's two-argument one. A
        // negative frame count is raised to 0 before the cast, since -1 would become 4294967295.
        request = KyvRequestFilterBase::constructPostTouchRequest(
                getKeyStream(), static_cast<uint32_t>(std::max(stack.framesRequired, 0)), 0, window, hq, hq, false,
                false, false, true, true, false);
    }
    if (request != nullptr) addRequest(request);
    return KYV_OK;
}

sp<Kyv_request_t> KyvRequestFilterLowLightFrameStack::constructPostTouchRequest(uint32_t requestId,
                                                                                Kyv_range64_t window) {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    const int32_t frames = section->lowLightFrameStackConfig.framesRequired;
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = requestId;
    request->numFrame = frames;
    request->numFramesToRequest = frames;
    request->cameraId = getKeyStream();
    request->postFramesRequired = false;
    request->collectFromStreaming = true;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->afLock = false;
    request->aeLock = false;
    request->DEBUG_logInfo();
    return request;
}

bool KyvRequestFilterLowLightFrameStack::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                              const sp<KyvFrameData>& frame) {
    if (request == nullptr || frame == nullptr || frame->getData() == nullptr) return false;
    const auto result = frame->getData()->getCaptureResult(request->cameraId);
    // One valid id is not enough for the tag comparison; both are needed, otherwise the request is
    // matched by its simple criteria.
    const bool matched = request->jobIdValid && request->instanceIdValid
                                 ? matchRequestTag(request, result.get())
                                 : matchSimpleRequest(request, result.get(), rejectTaggedFrames());
    if (!matched) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s frame not matched", __func__);
        return false;
    }
    const auto section = getStateMachineConfig();
    // Placed after the mismatch return so that a rejected frame cannot alter the request
    // configuration. A missing section skips the update but leaves the match standing.
    if (section && section->lowLightFrameStackConfig.updateRequestConfig && !isRequestConfigUpdated()) {
        updateRequestConfig(request, frame);
    }
    return true;
}

}  // namespace kyv
