// KyvStateMachineNormal: request filters, frame selection and best effort of the single-frame still shot.
#include "KyvStateMachineNormal.h"

#include <algorithm>
#include <cinttypes>

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterNormal.h"
#include "KyvSaturatedMath.h"
#include "KyvSequence.h"
#include "KyvStatus.h"

// Takes a single still, either from frames around the touch or from a request issued on demand.
// prepareRequestFilters picks between the two, and the filter id it installs steers the later
// steps: gatherFrames uses it to find the matching requests and frameSelection to choose the
// selection rule. Any other id is handled as a best-effort retry. The configuration comes through
// mSubConfig, a member pointer given at construction, so a related feature can reuse the logic
// with its own section.
#define LOG_TAG "KYV_NORMAL_STATE_MACHINE"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineNormal::KyvStateMachineNormal(int32_t instance, KyvSequence* sequence, bool outputIsSurface,
                                             uint32_t feature, const char* name, SubConfig subConfig)
    : KyvStateMachineBase(feature, instance, sequence, name, "00.00.000"), mSubConfig(subConfig) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineNormal");
    init(outputIsSurface);
}

KyvStateMachineNormal::KyvStateMachineNormal(int32_t instance, KyvSequence* sequence, bool outputIsSurface,
                                             const AlgParamsList& algParams, uint32_t feature, const char* name,
                                             SubConfig subConfig)
    : KyvStateMachineBase(feature, instance, sequence, name, "00.00.000", algParams), mSubConfig(subConfig) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineNormal");
    init(outputIsSurface);
}

KyvStateMachineNormal::~KyvStateMachineNormal() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineNormal");
}

// The result points into the shared state machine configuration and is not a copy, so it must not
// be kept beyond the life of that object. It is null when there is no configuration.
const Kyv_stateMachineNormalConfig_t* KyvStateMachineNormal::subConfig() const {
    const auto& smConfig = getStateMachineConfig();
    return smConfig ? &((*smConfig).*mSubConfig) : nullptr;
}

void KyvStateMachineNormal::init(bool outputIsSurface) {
    applySubConfig(subConfig(), KYV_SUB_CONFIG_ALL | KYV_SUB_CONFIG_RETRY_SETTER, LOG_TAG);
    setOutputIsSurfaceBuffer(outputIsSurface);
    // A normal shot reports itself as NORMAL unless the job is a fast normal
    // or single-frame bokeh shot.
    Kyv_sequenceParams_t params;
    uint32_t scene = KYV_SCENE_NORMAL;
    // If the parameters cannot be read, the scene stays NORMAL. Scene types other than the two
    // named here are also reported as NORMAL.
    if (getSeqParams(params)) {
        const uint32_t requested = params.sceneModeParams.sceneType;
        if (requested == KYV_SCENE_FAST_NORMAL || requested == KYV_SCENE_SF_BOKEH) scene = requested;
    }
    setSceneTypes(scene);
}

void KyvStateMachineNormal::prepareRequestFilters() {
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, "%s: missing KYV configuration", LOG_TAG);
    if (!config) return;
    const auto& smConfig = getStateMachineConfig();
    if (!smConfig) {
        KYV_LOGE("%s missing state machine config", __func__);
        return;
    }
    Kyv_sequenceParams_t params;
    // Unreadable sequence parameters do not count as a fallback, because the && stops before the
    // settings are compared. The stream mode alone then decides.
    const bool sceneFallback =
            getSeqParams(params) && !config->isSettingMatchedForSceneFallback(params.sceneModeParams, params.zoomRatio);
    // Without a ZSL stream, or when the settings do not match, the shot is requested on demand
    // with the frame count of normalOnDemandConfig and not that of this machine's own section.
    if (sceneFallback || !config->isZSLStreamMode()) {
        setupOnDemandRequestFilter(config, config->getKeyStream(), KYV_FILTER_ON_DEMAND,
                                   static_cast<uint32_t>(smConfig->normalOnDemandConfig.framesRequired),
                                   OnDemandFrames().highQuality().lockAe().lockAwb());
        return;
    }
    const sp<KyvRequestFilterNormal> filter = sp<KyvRequestFilterNormal>::make(this, config, KYV_FILTER_NORMAL);
    filter->constructRequest();
    addRequestFilter(filter);
}

int32_t KyvStateMachineNormal::processRequestFilters() {
    return collectAndSelect(FrameCollection(LOG_TAG));
}

void KyvStateMachineNormal::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                         const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    const uint32_t filterId = getFilterId();
    // On-demand and normal filters carry requests under their own id. Every other filter id is
    // mapped to the best-effort request id.
    const uint32_t requestId = filterId == KYV_FILTER_ON_DEMAND || filterId == KYV_FILTER_NORMAL
                                       ? filterId
                                       : static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT);
    gatherRequests(requestsOf(filters.front(), {requestId}), how, out);
}

int32_t KyvStateMachineNormal::framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) {
    const sp<KyvSequence> sequence = getSequence();
    if (sequence == nullptr) return KYV_OK;
    const auto siblings = sequence->getStateMachines();
    // References are offered just when no enhance-normal machine belongs to the same sequence.
    // Null entries in the list are skipped.
    const bool enhanceNormalInJob = std::any_of(siblings.begin(), siblings.end(), [](const auto& sm) {
        return sm != nullptr && sm->getType() == KYV_CAPTURE_ENHANCE_NORMAL;
    });
    // Whether or not references are offered, the selection still counts as successful.
    if (!enhanceNormalInJob) offerReferences(*sequence, false, "Normal", LOG_TAG);
    return KYV_OK;
}

sp<KyvFrameData_t> KyvStateMachineNormal::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    const Kyv_stateMachineNormalConfig_t* config = subConfig();
    if (config == nullptr || frames.empty()) return nullptr;
    const uint32_t filterId = getFilterId();
    sp<KyvFrameData_t> chosen;
    if (filterId == KYV_FILTER_ON_DEMAND) {
        // The on-demand path passes a default window and a threshold of 0, and it has no
        // substitute frame: if nothing suits, the result is null.
        chosen = chooseBestFrame(frames, Kyv_range64_t{}, 0.0f, true, false);
    } else if (filterId == KYV_FILTER_NORMAL) {
        const int64_t touchDown = getTouchEvents().first.timestamp;
        // The window ends at touch-down and reaches back by preTouchTimeLimit. A touch at 1000
        // with a limit of 300 gives 700 to 1000. The saturating subtraction keeps an extreme limit
        // from wrapping the start past the end.
        const Kyv_range64_t window{kyvSubSaturated(touchDown, config->preTouchTimeLimit), touchDown};
        chosen = chooseBestFrame(frames, window, config->sharpnessThresh, false, false);
        // When no frame meets the window and sharpness rules, the first collected frame is used,
        // so this path yields a picture as long as that entry is not null.
        if (chosen == nullptr) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: default frame chosen", __func__);
            chosen = frames.front();
        }
    } else {
        chosen = KyvStateMachineBase::frameSelection(frames);
    }
    if (chosen != nullptr && (filterId == KYV_FILTER_ON_DEMAND || filterId == KYV_FILTER_NORMAL)) {
        addCandidateFrame(chosen);
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: best frame chosen, ts=%" PRId64 ", frameId=%" PRIu64, __func__,
                  chosen->mTimestamp.load(), chosen->mFrameId.load());
    }
    // The debug dumps come after the candidate is added, so that it is part of what they see.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        DEBUG_collectedFrames(frames);
        DEBUG_candidateFrames();
    }
    return chosen;
}

void KyvStateMachineNormal::prepareBestEffortRequestFilters() {
    // The retry asks for as many frames as the largest current request, and at least 1. Requests
    // for 1 and 3 frames give 3. The number must be set before the base class prepares the retry.
    int32_t frames = 1;
    for (const auto& filter : getRequestFilters()) {
        for (const auto& request : filter->getRequests()) frames = std::max(frames, request->numFrame);
    }
    setBestEffortFramesNumber(frames);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: updated framesNumber=%d", __func__, frames);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineNormal::addVendorInformation(const std::vector<sp<KyvFrameData_t>>& frames) {
    KyvStateMachineBase::addVendorInformation(frames, {});
    addFrameStatsMakerNotes(frames);
}

}  // namespace kyv
