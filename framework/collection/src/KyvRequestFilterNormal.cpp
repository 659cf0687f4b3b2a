// KyvRequestFilterNormal: the pre-touch window request of the normal capture.
#include "KyvRequestFilterNormal.h"

#include <utility>
#include <vector>

#include "KyvConfig.h"
#include "KyvSaturatedMath.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

// Builds one request for frames already in the stream around the touch-down and matches frames
// against it. constructRequest derives the window from the touch times and the configured limit,
// constructPreTouchRequest fills in the request, and addRequest takes it over. Matching is left
// entirely to the base class's streamed-frame check.
#define LOG_TAG "KyvRequestFilterNormal"
#include "KyvLog.h"

namespace kyv {

KyvRequestFilterNormal::KyvRequestFilterNormal(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                               uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterNormal");
}

// The default shapes only the window: without a section constructPreTouchRequest returns null, so
// no request is ever built from it.
int64_t KyvRequestFilterNormal::getPreTouchLimits() const {
    const auto section = getStateMachineConfig();
    return section ? section->normalConfig.preTouchTimeLimit : kDefaultPreTouchLimitNs;
}

int32_t KyvRequestFilterNormal::constructRequest() {
    // The touch times leave room for the ZSL window after the touch-up; the
    // pre-touch limit is the configuration's, held at the int64 limits.
    static_assert(kZslPostTouchNs <= kKyvTouchWindowMaxNs, "a touch time plus this window may overflow");
    const auto [down, up] = getTouchEvents();
    const int64_t limit = getPreTouchLimits();
    Kyv_range64_t window;
    // A touch-down at 1000 ms with a limit of 300 ms gives 700 ms; a limit of 1000 ms or more
    // gives 0, so the bound does not go negative. A negative limit passes the comparison too, and
    // there the saturating subtraction prevents overflow.
    window.lower = limit < down.timestamp ? kyvSubSaturated(down.timestamp, limit) : 0;
    window.upper = down.timestamp;
    // In ZSL mode the window runs past the touch-up instead of ending at the touch-down. The
    // sequence is only tested for presence, and the null checks must stay ahead of the calls they
    // protect.
    if (getStateMachine() != nullptr && getStateMachine()->getSequence() != nullptr && getConfig() &&
        getConfig()->isZSLStreamMode()) {
        window.upper = up.timestamp + kZslPostTouchNs;
    }
    sp<Kyv_request_t> request = constructPreTouchRequest(window);
    // Missing configuration ends here as KYV_OK with nothing added; other outcomes return the
    // status of addRequest.
    if (request == nullptr) return KYV_OK;
    return addRequest(std::vector<sp<Kyv_request_t>>{request});
}

bool KyvRequestFilterNormal::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    return matchStreamedFrame(request, frame);
}

sp<Kyv_request_t> KyvRequestFilterNormal::constructPreTouchRequest(Kyv_range64_t window) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s missing state machine config", __func__);
        return nullptr;
    }
    const int32_t framesRequired = section->normalConfig.framesRequired;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s frameRequired: %d", __func__, framesRequired);
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->descendingSearch = true;
    request->id = 1;
    request->numFrame = framesRequired;
    request->numFramesToRequest = framesRequired;
    request->cameraId = getKeyStream();
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->collectFromStreaming = true;
    request->frameType = 2;
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    // Must follow the assignments from the configuration, because it overrides them: a configured
    // count of 6 becomes 1. Both counts change together, and the log call below then shows the
    // final values.
    if (isDepthSceneInZsl()) {
        request->numFrame = 1;
        request->numFramesToRequest = 1;
    }
    request->DEBUG_logInfo();
    return request;
}

}  // namespace kyv
