// KyvStateMachineDepthRender: construction from "depth-render", the stacked-frame filter anchored at the touch-up, and processing.
#include "KyvStateMachineDepthRender.h"

#include <string>
#include <vector>

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvRequestFilterDepthRender.h"
#include "Kyv_StateMachine_config_t.h"

// Builds one stacked-frame filter for the depth-render capture and leaves most other steps to the
// shared depth base. Filter preparation stops without adding a filter if the configuration, the
// section or a history frame near the touch-up is missing. The cameras to ask are then a logical
// camera alone, or the key stream with an alternate beside it in dual mode.
#define LOG_TAG "KyvStateMachineDepthRender"
#include "KyvLog.h"

namespace kyv {

namespace {
// Processed-event masks of the frame-history lookup near the touch-up.
constexpr uint32_t kDepthRenderZslHistoryMask = 12;
constexpr uint32_t kDepthRenderNonZslHistoryMask = 9;

}  // namespace

KyvStateMachineDepthRender::KyvStateMachineDepthRender(int32_t instance, KyvSequence* sequence,
                                                       const AlgParamsList& algorithms)
    : KyvStateMachineBaseDepthRender(KYV_CAPTURE_DEPTH_RENDER, instance, sequence, kName, "00.00.000", algorithms) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "KyvStateMachineDepthRender");
    init();
}

KyvStateMachineDepthRender::KyvStateMachineDepthRender(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineBaseDepthRender(KYV_CAPTURE_DEPTH_RENDER, instance, sequence, kName, "00.00.000") {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "KyvStateMachineDepthRender");
    init();
}

KyvStateMachineDepthRender::~KyvStateMachineDepthRender() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "~KyvStateMachineDepthRender");
}

// Both constructors end here, so the section is applied in the same way with or without an
// algorithm list.
void KyvStateMachineDepthRender::init() {
    setUpFromSection(&Kyv_StateMachine_config_t::depthRenderConfig, KYV_SUB_CONFIG_STREAMING_CACHE);
}

int32_t KyvStateMachineDepthRender::prepareStateMachine() {
    return prepareDepth(false);
}

void KyvStateMachineDepthRender::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    KyvCaptureManagerIntf* manager = captureManager();
    // The manager is dereferenced further down with no check of its own, so this call has to
    // refuse a null one.
    const std::shared_ptr<KyvConfig> config = kyvCheckedConfiguration(*this, manager, __func__, nullptr, LOG_TAG);
    if (!config) return;
    if (depthSection() == nullptr) {
        KYV_LOGE("%s: missing state machine configuration", __func__);
        return;
    }
    auto filter = sp<KyvRequestFilterDepthRender>::make(this, config, KYV_FILTER_DEPTH_RENDER);
    const uint32_t mask = config->isZSLStreamMode() ? kDepthRenderZslHistoryMask : kDepthRenderNonZslHistoryMask;
    // The frame itself is not used; its presence is the condition for building a request.
    if (kyvFrameNearTouchUp(*this, *manager, mask, __func__, LOG_TAG) == nullptr) return;
    // Dual mode needs both the configuration's capability and this state machine's own setting.
    const bool dual = config->isDualCapable() && isDualCamera();
    std::vector<std::string> streams;
    std::string logical;
    // A logical camera replaces the separate streams. Without one, key "0" and alternate "2" in
    // dual mode give both, while an alternate equal to the key is left out so that no stream is
    // asked twice. The dual flag is passed on unchanged even if only one stream is listed.
    if (getLogicalCameraId(logical)) {
        streams.push_back(logical);
    } else {
        streams.push_back(config->getKeyStream());
        const std::string alternate = config->getAlternateStream();
        if (dual && alternate != streams.front()) streams.push_back(alternate);
    }
    filter->constructRequest(streams, dual, Kyv_customAsfWnr_t{});
    // Appended even when it built no request: collection then completes at
    // once, and processing finds no frames.
    addRequestFilter(filter);
}

int32_t KyvStateMachineDepthRender::processRequestFilters() {
    return processDepthFrames(true);
}

void KyvStateMachineDepthRender::prepareReprocessFilters() {
    prepareDepthReprocessFilters();
}

}  // namespace kyv
