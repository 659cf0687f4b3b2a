// KyvStateMachineZslDepthRender: construction from "zsl-depth-render", the ring filter around the touch-up, processing and chroma handling.
#include "KyvStateMachineZslDepthRender.h"

#include <string>
#include <vector>

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvRequestFilterZslDepthRender.h"
#include "Kyv_StateMachine_config_t.h"

// Specialises the depth capture base for a target whose settings come from the
// zslDepthRenderConfig section. Both constructors end in init(), which binds that section and the
// scene type before a stage can run. Request preparation is the stage built here: it picks the
// camera streams, has one filter construct the request and registers it. Processing and reprocess
// preparation hand over to the base class, which works on what that filter collected.
#define LOG_TAG "KyvStateMachineZslDepthRender"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineZslDepthRender::KyvStateMachineZslDepthRender(int32_t instance, KyvSequence* sequence,
                                                             const AlgParamsList& algorithms)
    : KyvStateMachineBaseDepthRender(KYV_CAPTURE_ZSL_DEPTH, instance, sequence, kName, "00.00.000", algorithms) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "KyvStateMachineZslDepthRender");
    init();
}

KyvStateMachineZslDepthRender::KyvStateMachineZslDepthRender(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineBaseDepthRender(KYV_CAPTURE_ZSL_DEPTH, instance, sequence, kName, "00.00.000") {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "KyvStateMachineZslDepthRender");
    init();
}

KyvStateMachineZslDepthRender::~KyvStateMachineZslDepthRender() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "~KyvStateMachineZslDepthRender");
}

void KyvStateMachineZslDepthRender::init() {
    setUpFromSection(&Kyv_StateMachine_config_t::zslDepthRenderConfig, KYV_SUB_CONFIG_TARGET_ONLY);
    setSceneType(kSceneType);
}

bool KyvStateMachineZslDepthRender::requireChromaDownSampled(bool requested) {
    const Kyv_stateMachineSubConfigDepth_t* section = depthSection();
    // Reprocessing rules out reduced chroma: requested true with useReprocess true gives false. A
    // missing section counts as no reprocessing, so the caller's wish then passes through
    // unchanged.
    const bool answer = requested && !(section != nullptr && section->useReprocess);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: ret %d", __func__, answer ? 1 : 0);
    return answer;
}

int32_t KyvStateMachineZslDepthRender::prepareStateMachine() {
    return prepareDepth(true);
}

void KyvStateMachineZslDepthRender::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, nullptr, LOG_TAG);
    if (!config) return;
    auto filter = sp<KyvRequestFilterZslDepthRender>::make(this, config, KYV_FILTER_ZSL_DEPTH_RENDER);
    const bool dual = config->isDualCapable() && isDualCamera();
    std::vector<std::string> streams{config->getKeyStream()};
    const std::string alternate = config->getAlternateStream();
    // The alternate stream joins only on a dual capture and only when it differs from the key
    // stream, so no stream is listed twice. The filter still gets the dual flag when the two names
    // are equal.
    if (dual && alternate != streams.front()) streams.push_back(alternate);
    filter->constructRequest(streams, dual, Kyv_customAsfWnr_t{});
    // Appended even when it built no request: collection then completes at
    // once, and processing finds no frames.
    addRequestFilter(filter);
}

int32_t KyvStateMachineZslDepthRender::processRequestFilters() {
    return processDepthFrames(false);
}

void KyvStateMachineZslDepthRender::prepareReprocessFilters() {
    prepareDepthReprocessFilters();
}

}  // namespace kyv
