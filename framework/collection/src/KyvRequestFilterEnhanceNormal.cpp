// KyvRequestFilterEnhanceNormal: the pre-touch and post-touch sharpest-frame requests.
#include "KyvRequestFilterEnhanceNormal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KyvConfig.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"

// Builds two time-windowed requests around a touch, one ending at the touch-down and one opening
// at or after the touch-up, to be filled from frames that are already streaming. constructRequest
// works out both windows and sends them through two thin wrappers to constructWindowRequest, which
// takes the frame count from the state machine configuration and has setupCommonRequest fill the
// fields. The finished requests go to the base class in a single addRequest call. When a frame is
// offered later, matchFilterSignature leaves the decision to matchStreamedFrame.
#define LOG_TAG "KyvRequestFilterEnhanceNormal"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterEnhanceNormal::KyvRequestFilterEnhanceNormal(KyvStateMachineBase* stateMachine,
                                                             std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterEnhanceNormal");
}

// The value is added to the touch-up timestamp, so it sets how long after the touch-up the
// post-touch window opens.
int64_t KyvRequestFilterEnhanceNormal::getPostTouchRingingLimits() const {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "getPostTouchRingingLimits");
    return kPostTouchRingingNs;
}

// The frame counts passed in are ignored; constructWindowRequest reads them from the configuration
// instead. With a down time of 1000 and a pre-touch limit of 300 the first window is 700 to 1000;
// with a limit of 1500 its lower end is held at 0 rather than going negative.
int32_t KyvRequestFilterEnhanceNormal::constructRequest(int32_t /*framesPre*/, int32_t /*framesPost*/,
                                                        int64_t preTouchTimeLimit, int64_t postTouchTimeLimit) {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_FAILED;
    }
    const auto [down, up] = getTouchEvents();
    const int64_t d = down.timestamp;
    const int64_t u = up.timestamp;
    std::vector<sp<Kyv_request_t>> requests;
    // The touch times are the app's: window ends beyond the int64 range are
    // held at its limits.
    const Kyv_range64_t preWindow{std::max<int64_t>(0, kyvSubSaturated(d, preTouchTimeLimit)), d};
    // A request that could not be built is left out and the other one still goes ahead. The ids
    // stay fixed, 0 for pre-touch and 1 for post-touch, whichever of them is present.
    if (sp<Kyv_EN_request_t> pre = constructPreTouchRequest(config, 0, preWindow, 0)) requests.push_back(pre);
    // With equal down and up times the window opens at that moment, without the ringing delay.
    // Otherwise both ends are counted from the up time, and the start is pushed back by
    // getPostTouchRingingLimits().
    const Kyv_range64_t postWindow = d == u ? Kyv_range64_t{d, kyvAddSaturated(d, postTouchTimeLimit)}
                                            : Kyv_range64_t{kyvAddSaturated(u, getPostTouchRingingLimits()),
                                                            kyvAddSaturated(u, postTouchTimeLimit)};
    if (sp<Kyv_EN_request_t> post = constructPostTouchRequest(config, 1, postWindow, 0)) requests.push_back(post);
    return addRequest(requests);
}

bool KyvRequestFilterEnhanceNormal::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                         const sp<KyvFrameData>& frame) {
    return matchStreamedFrame(request, frame);
}

sp<Kyv_EN_request_t> KyvRequestFilterEnhanceNormal::constructPreTouchRequest(const std::shared_ptr<KyvConfig>& config,
                                                                             uint32_t id, const Kyv_range64_t& window,
                                                                             int32_t /*unused*/) {
    return constructWindowRequest(config, id, window, true);
}

sp<Kyv_EN_request_t> KyvRequestFilterEnhanceNormal::constructPostTouchRequest(
        const std::shared_ptr<KyvConfig>& config, uint32_t id, const Kyv_range64_t& window, int32_t /*unused*/) {
    return constructWindowRequest(config, id, window, false);
}

// preTouch selects the configured frame count and the method name shown in the error log; the rest
// is the same for both windows. Returns null without a state machine configuration.
sp<Kyv_EN_request_t> KyvRequestFilterEnhanceNormal::constructWindowRequest(const std::shared_ptr<KyvConfig>& config,
                                                                           uint32_t id, const Kyv_range64_t& window,
                                                                           bool preTouch) {
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing state machine configuration", preTouch ? "constructPreTouchRequest"
                                                                      : "constructPostTouchRequest");
        return nullptr;
    }
    sp<Kyv_EN_request_t> request = sp<Kyv_EN_request_t>::make();
    const auto& en = section->enhanceNormalConfig;
    setupCommonRequest(request, config, id, window, preTouch ? en.framesRequiredPre : en.framesRequiredPost);
    request->DEBUG_logInfo();
    return request;
}

void KyvRequestFilterEnhanceNormal::setupCommonRequest(const sp<Kyv_request_t>& request,
                                                       const std::shared_ptr<KyvConfig>& config, uint32_t id,
                                                       const Kyv_range64_t& window, int32_t numFrames) {
    if (request == nullptr) return;
    request->valid = true;
    request->id = id;
    request->numFrame = numFrames;
    request->numFramesToRequest = numFrames;
    request->cameraId = config ? config->getKeyStream() : std::string();
    // These two flags go together: the frames come from the running stream, so no extra captures
    // are asked for after the trigger.
    request->postFramesRequired = false;
    request->collectFromStreaming = true;
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->descendingSearch = true;
}

}  // namespace kyv
