// KyvStateMachineEnhanceNormal: request filters, pre/post-touch frame choice, reference frames and best effort.
#include "KyvStateMachineEnhanceNormal.h"

#include <cinttypes>

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterEnhanceNormal.h"
#include "KyvSaturatedMath.h"
#include "KyvSequence.h"
#include "KyvStatus.h"

// Picks one output frame from the frames around a shutter touch. init() copies the
// sub-configuration, prepareRequestFilters() uses it to queue either an on-demand filter or a
// pre/post-touch filter, and processRequestFilters() starts the collection. The id from
// getFilterId() ties the later steps together: gatherFrames() uses it to pick the request ids and
// frameSelection() to pick the rule for choosing. The filters therefore have to be prepared before
// frames are processed. Once frames are selected, framesSelected() offers references to the
// sequence, if there still is one.
#define LOG_TAG "KYV_ENHANCE_NORMAL_STATE_MACHINE"
#include "KyvLog.h"

namespace kyv {

namespace {
// gatherFrames() looks up the enhance-normal filter's requests by these two ids, so they have to
// agree with the numbering that filter gives its requests.
constexpr uint32_t kEnhanceNormalPreTouchRequestId = 0;
constexpr uint32_t kEnhanceNormalPostTouchRequestId = 1;

}  // namespace

KyvStateMachineEnhanceNormal::KyvStateMachineEnhanceNormal(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineBase(KYV_CAPTURE_ENHANCE_NORMAL, instance, sequence, "Enhance-Normal-State-Machine",
                          "00.00.000") {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineEnhanceNormal");
    init();
}

KyvStateMachineEnhanceNormal::KyvStateMachineEnhanceNormal(int32_t instance, KyvSequence* sequence,
                                                           const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_ENHANCE_NORMAL, instance, sequence, "Enhance-Normal-State-Machine",
                          "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineEnhanceNormal");
    init();
}

KyvStateMachineEnhanceNormal::~KyvStateMachineEnhanceNormal() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineEnhanceNormal");
}

void KyvStateMachineEnhanceNormal::init() {
    // The result can be null, so prepareRequestFilters() and frameSelection() both test mConfig
    // before they read a limit or a threshold from it.
    mConfig = copySubConfig(&Kyv_StateMachine_config_t::enhanceNormalConfig,
                            KYV_SUB_CONFIG_ALL | KYV_SUB_CONFIG_RETRY_SETTER, __func__, LOG_TAG);
}

// Adds a single filter, or none when the capture configuration or the state machine's own
// configuration is missing.
void KyvStateMachineEnhanceNormal::prepareRequestFilters() {
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, "%s missing config", LOG_TAG);
    if (!config) return;
    // The local shared_ptr keeps this configuration object alive, and the same one in use, until
    // the method returns.
    const std::shared_ptr<Kyv_stateMachineEnhanceNormalConfig_t> copy = mConfig;
    if (!copy) {
        KYV_LOGE("%s missing state machine config", __func__);
        return;
    }
    // The on-demand path has no pre-touch part, so framesRequiredPost alone gives its frame count.
    // The cast to unsigned means that the configured count must not be negative.
    if (zoomRequiresOnDemandFilter()) {
        setupOnDemandRequestFilter(config, config->getKeyStream(), KYV_FILTER_ON_DEMAND,
                                   static_cast<uint32_t>(copy->framesRequiredPost), OnDemandFrames().highQuality());
    } else {
        setupPrePostRequestFilter(config, copy, KYV_FILTER_ENHANCE_NORMAL);
    }
}

void KyvStateMachineEnhanceNormal::setupPrePostRequestFilter(
        const std::shared_ptr<KyvConfig>& config, const std::shared_ptr<Kyv_stateMachineEnhanceNormalConfig_t>& copy,
        uint32_t filterId) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Construct Streaming Pre/Post Request Filter ", __func__);
    const sp<KyvRequestFilterEnhanceNormal> filter = sp<KyvRequestFilterEnhanceNormal>::make(this, config, filterId);
    // frameSelection() builds its touch windows from these same two time limits, so the requests
    // and the later choice follow one configuration. The request is constructed before the filter
    // is added, so the filter is never queued without it.
    filter->constructRequest(copy->framesRequiredPre, copy->framesRequiredPost, copy->preTouchTimeLimit,
                             copy->postTouchTimeLimit);
    addRequestFilter(filter);
}

int32_t KyvStateMachineEnhanceNormal::processRequestFilters() {
    return collectAndSelect(FrameCollection(LOG_TAG));
}

// Reads only the first filter and calls front() without a test, so the list must not be empty.
void KyvStateMachineEnhanceNormal::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                                const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    std::vector<uint32_t> requestIds;
    switch (getFilterId()) {
        // An on-demand or best-effort filter id doubles as the id of its single request; the
        // enhance-normal filter has two requests with ids of their own.
        case KYV_FILTER_ON_DEMAND: requestIds = {KYV_FILTER_ON_DEMAND}; break;
        case KYV_FILTER_ENHANCE_NORMAL:
            requestIds = {kEnhanceNormalPreTouchRequestId, kEnhanceNormalPostTouchRequestId};
            break;
        default: requestIds = {KYV_FILTER_BEST_EFFORT}; break;
    }
    gatherRequests(requestsOf(filters.front(), requestIds), how, out);
}

int32_t KyvStateMachineEnhanceNormal::framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) {
    if (const sp<KyvSequence> sequence = getSequence()) offerReferences(*sequence, true, "Enhance Normal", LOG_TAG);
    return KYV_OK;
}

sp<KyvFrameData_t> KyvStateMachineEnhanceNormal::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    const std::shared_ptr<Kyv_stateMachineEnhanceNormalConfig_t> copy = mConfig;
    // Past this test the frame list is known to hold something, which the fallback to
    // frames.front() below depends on.
    if (!copy || frames.empty()) return nullptr;
    const uint32_t filterId = getFilterId();
    sp<KyvFrameData_t> chosen;
    if (filterId == KYV_FILTER_ON_DEMAND) {
        chosen = chooseBestFrame(frames, Kyv_range64_t{}, 0.0f, true, false);
    } else if (filterId == KYV_FILTER_ENHANCE_NORMAL) {
        // The pre window ends at touch down and the post window starts at touch up. With touch
        // down at 1000, touch up at 1100 and limits of 300 and 200, the windows are 700 to 1000
        // and 1100 to 1300, so a frame at 1050 lies in neither.
        const auto touch = getTouchEvents();
        const int64_t touchDown = touch.first.timestamp;
        const int64_t touchUp = touch.second.timestamp;
        // The limits are the configuration's: the window ends are held at the
        // int64 limits.
        const sp<KyvFrameData_t> pre = chooseBestFrame(
                frames, Kyv_range64_t{kyvSubSaturated(touchDown, copy->preTouchTimeLimit), touchDown},
                copy->sharpnessThresh, false, false);
        const sp<KyvFrameData_t> post = chooseBestFrame(
                frames, Kyv_range64_t{touchUp, kyvAddSaturated(touchUp, copy->postTouchTimeLimit)},
                copy->sharpnessThresh, true, false);
        // The pre-touch frame wins when it is sharp enough relative to the post-touch one,
        // equality included. With touchSharpnessThresh at 0.8 and a post sharpness of 50, a pre
        // sharpness of 40 wins and 39 loses. Testing post for null first keeps getSharpness() from
        // being called on a missing frame.
        if (pre != nullptr && (post == nullptr || getSharpness(pre) >= copy->touchSharpnessThresh * getSharpness(post))) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: pretouch frame chosen", __func__);
            chosen = pre;
        } else if (post != nullptr) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: posttouch frame chosen", __func__);
            chosen = post;
        } else {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: default frame chosen", __func__);
            chosen = frames.front();
        }
    } else {
        chosen = KyvStateMachineBase::frameSelection(frames);
    }
    // Only choices made in this method are registered as candidates here; a frame chosen by the
    // base class's selection is just passed through.
    if (chosen != nullptr && (filterId == KYV_FILTER_ON_DEMAND || filterId == KYV_FILTER_ENHANCE_NORMAL)) {
        addCandidateFrame(chosen);
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: best frame chosen, ts=%" PRId64 ", frameId=%" PRIu64, __func__,
                  chosen->mTimestamp.load(), chosen->mFrameId.load());
    }
    // A relaxed load is enough because the flag only switches the debug dump on and guards no
    // other data.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        DEBUG_collectedFrames(frames);
        DEBUG_candidateFrames();
    }
    return chosen;
}

void KyvStateMachineEnhanceNormal::prepareBestEffortRequestFilters() {
    // Set before the base call, so that the count of 1 is in place when the base prepares its
    // filters.
    setBestEffortFramesNumber(1);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineEnhanceNormal::addVendorInformation(const std::vector<sp<KyvFrameData_t>>& frames) {
    KyvStateMachineBase::addVendorInformation(frames, {});
    addFrameStatsMakerNotes(frames);
}

}  // namespace kyv
