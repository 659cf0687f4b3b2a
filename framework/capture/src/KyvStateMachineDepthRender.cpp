// KyvStateMachineDepthRender: construction from "depth-render", the stacked-frame filter anchored at the touch-up, and processing.
#include "KyvStateMachineDepthRender.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvRequestFilterDepthRender.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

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

void KyvStateMachineDepthRender::init() {
    setUpFromSection(KYV_SUB_CONFIG_STREAMING_CACHE);
}

const Kyv_stateMachineSubConfigDepth_t* KyvStateMachineDepthRender::depthSection() const {
    const auto& section = getStateMachineConfig();
    return section ? &section->depthRenderConfig : nullptr;
}

int32_t KyvStateMachineDepthRender::prepareStateMachine() {
    return prepareDepth(false);
}

void KyvStateMachineDepthRender::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    KyvCaptureManagerIntf* manager = captureManager();
    if (manager == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    if (depthSection() == nullptr) {
        KYV_LOGE("%s: missing state machine configuration", __func__);
        return;
    }
    auto filter = sp<KyvRequestFilterDepthRender>::make(this, config, KYV_FILTER_DEPTH_RENDER);
    Kyv_sequenceParams_t params;
    getSeqParams(params);
    const int64_t touchUp = params.touchUp.timestamp;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: touchUp time: %" PRId64, __func__, touchUp);
    const std::shared_ptr<KyvFrameHist> history = manager->getFrameHist();
    const sp<KyvFrameData> nearest =
        history ? history->nearestToTime(
                      touchUp, config->isZSLStreamMode() ? kDepthRenderZslHistoryMask : kDepthRenderNonZslHistoryMask)
                : nullptr;
    if (nearest == nullptr || nearest->getData() == nullptr) {
        KYV_LOGE("%s: unable to retrieve frame for time %" PRId64, __func__, touchUp);
        return;
    }
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: nearest to touchUp time: %" PRId64, __func__,
              nearest->getData()->mTimestamp.load());
    const bool dual = config->isDualCapable() && isDualCamera();
    std::vector<std::string> streams;
    std::string logical;
    if (getLogicalCameraId(logical)) {
        streams.push_back(logical);
    } else {
        streams.push_back(config->getKeyStream());
        const std::string alternate = config->getAlternateStream();
        if (dual && alternate != streams.front()) streams.push_back(alternate);
    }
    filter->constructRequest(streams, dual, Kyv_customAsfWnr_t{});
    addFilterWithRequests(filter);
}

int32_t KyvStateMachineDepthRender::processRequestFilters() {
    return processDepthFrames(true);
}

void KyvStateMachineDepthRender::prepareReprocessFilters() {
    prepareDepthReprocessFilters();
}

}  // namespace kyv
