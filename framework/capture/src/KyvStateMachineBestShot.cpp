// KyvStateMachineBestShot: filters around the touch, the pass-through decision and the candidates of the best-shot chain.
#include "KyvStateMachineBestShot.h"

#include <string>

#include "KyvAlgConfigBase.h"
#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterBestShot.h"

// Collects frames from around a touch and stores them as candidates for the best-shot algorithm.
// prepareRequestFilters installs one filter, on-demand or best-shot depending on the zoom.
// processRequestFilters then starts the base class's collection, for which gatherFrames picks the
// request ids by filter type, preprocessFrames drops repeated timestamps, and frameSelection
// checks the count and adds the candidates. The frame counts come from mConfig, the section copied
// in the constructor.
#define LOG_TAG "KyvStateMachineBestShot"
#include "KyvLog.h"

namespace kyv {

namespace {
// gatherFrames looks up the best-shot filter's requests by these two numbers, so they must agree
// with the ids that filter gives its requests.
constexpr uint32_t kBestShotPreTouchRequestId = 0;
constexpr uint32_t kBestShotPostTouchRequestId = 1;

}  // namespace

KyvStateMachineBestShot::KyvStateMachineBestShot(int32_t instance, KyvSequence* sequence,
                                                 const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_BEST_SHOT, instance, sequence, "BestShot State Machine", "00.00.000",
                          algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineBestShot");
    mConfig = copySubConfig(&Kyv_StateMachine_config_t::bestshotConfig, KYV_SUB_CONFIG_ALL, "KyvStateMachineBestShot",
                            LOG_TAG);
    // Set only when a section was copied; otherwise the flag keeps the value it had.
    if (mConfig) removeFiltersWhenBlocked.store(true);
}

KyvStateMachineBestShot::~KyvStateMachineBestShot() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvStateMachineBestShot");
}

// Allows best shot to pass its input through when an enabled composition adapter is present too.
// The whole list is walked before deciding, since either adapter may come first, and the base
// status is returned unchanged.
int32_t KyvStateMachineBestShot::prepareStateMachine() {
    const int32_t status = KyvStateMachineBase::prepareStateMachine();
    bool compositionEnabled = false;
    sp<KyvAlgConfigBase> bestShot;
    for (const auto& adapter : getAlgorithms()) {
        if (adapter == nullptr || !adapter->isEnabled()) continue;
        if (adapter->getAlgorithmId() == KYV_ALGO_COMPOSITION) compositionEnabled = true;
        if (adapter->getAlgorithmId() == KYV_ALGO_BEST_SHOT) bestShot = adapter;
    }
    if (compositionEnabled && bestShot != nullptr) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Setting Best Shot Algorithm to pass thru allowed mode", __func__);
        bestShot->setPassThruAllowed(true);
    }
    return status;
}

void KyvStateMachineBestShot::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

// Installs a single filter, or none when the configuration or the copied section is missing. With
// the on-demand filter the pre-touch and post-touch counts become one request.
void KyvStateMachineBestShot::prepareRequestFilters() {
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, "%s missing config", LOG_TAG);
    if (!config) return;
    const std::shared_ptr<Kyv_stateMachineSubConfig_t> copy = mConfig;
    if (!copy) {
        KYV_LOGE("%s missing state machine config", __func__);
        return;
    }
    if (zoomRequiresOnDemandFilter()) {
        setupOnDemandRequestFilter(config, copy, config->getKeyStream(), KYV_FILTER_ON_DEMAND);
        return;
    }
    const sp<KyvRequestFilterBestShot> filter = sp<KyvRequestFilterBestShot>::make(this, config, KYV_FILTER_BEST_SHOT);
    // The request is built before the filter is added, so the state machine does not hold a filter
    // that is still without one.
    filter->constructRequest();
    addRequestFilter(filter);
}

void KyvStateMachineBestShot::setupOnDemandRequestFilter(const std::shared_ptr<KyvConfig>& config,
                                                         const std::shared_ptr<Kyv_stateMachineSubConfig_t>& copy,
                                                         const std::string& stream, uint32_t filterId) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Construct onDemand Request Filter ", __func__);
    // Both windows are added up, so 2 frames before and 3 after ask for 5. Without a section the
    // count is 0. The sum is cast to unsigned below and must not be negative.
    const int32_t frames = copy ? copy->framesRequiredPre + copy->framesRequiredPost : 0;
    installOnDemandFilter(config, stream, filterId, static_cast<uint32_t>(frames), OnDemandFrames().highQuality());
}

// True for a frame whose timestamp is not yet in the list. A null frame gives false, so the caller
// drops it the same way as a repeat, while null entries in the list are passed over.
bool KyvStateMachineBestShot::checkFrameTimeStamp(const sp<KyvFrameData_t>& frame,
                                                  const std::vector<sp<KyvFrameData_t>>& list) const {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s:", __func__);
    if (frame == nullptr) return false;
    const int64_t ts = frame->mTimestamp.load();
    for (const auto& held : list) {
        if (held != nullptr && held->mTimestamp.load() == ts) return false;
    }
    return true;
}

void KyvStateMachineBestShot::preprocessFrames(const std::vector<sp<KyvFrameData_t>>& in,
                                               const std::string& cameraId, std::vector<sp<KyvFrameData_t>>& out) {
    for (const auto& frame : in) {
        // The pre-touch and post-touch windows may share frames.
        if (!checkFrameTimeStamp(frame, out)) continue;
        const size_t kept = out.size();
        // Frames go to the base one at a time so that the timestamp check for the next one already
        // sees those kept. The base may also refuse a frame; a grown list shows that it was kept.
        KyvStateMachineBase::preprocessFrames({frame}, cameraId, out);
        if (out.size() > kept && (gKyvLogDD.load() & KYV_LOGDD_STATE_MACHINE) != 0) frame->DEBUG_logFaceInfo();
    }
}

void KyvStateMachineBestShot::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "preprocessFrames", frame, cameraId);
}

int32_t KyvStateMachineBestShot::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: SM: %s", __func__, getName().c_str());
    return collectAndSelect(FrameCollection(LOG_TAG).noCaptureManager());
}

// Reads the first filter alone, and the list must not be empty because front() is taken before any
// test. A null filter gathers nothing.
void KyvStateMachineBestShot::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                           const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    const sp<KyvRequestFilterBase>& filter = filters.front();
    if (filter == nullptr) return;
    std::vector<uint32_t> requestIds;
    switch (filter->getFilterId()) {
        case KYV_FILTER_ON_DEMAND: requestIds = {KYV_FILTER_ON_DEMAND}; break;
        case KYV_FILTER_BEST_SHOT:
            requestIds = {kBestShotPreTouchRequestId, kBestShotPostTouchRequestId};
            break;
        // Any other filter id is read as a best-effort request.
        default: requestIds = {KYV_FILTER_BEST_EFFORT}; break;
    }
    gatherRequests(requestsOf(filter, requestIds), how, out);
}

// Best-shot and on-demand collections need at least framesRequired frames: with 5 required, 4 give
// null and add no candidates, while 6 are all passed on. Best effort accepts any number, and an
// empty list then returns null. Other filters use the base selection.
sp<KyvFrameData_t> KyvStateMachineBestShot::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    const uint32_t filterId = getFilterId();
    if (filterId == KYV_FILTER_BEST_SHOT || filterId == KYV_FILTER_ON_DEMAND) {
        const int32_t required = mConfig ? mConfig->framesRequired : 0;
        // The size is made signed and 64 bits wide, so that comparing it with a signed requirement
        // cannot turn a negative number into a huge one.
        if (static_cast<int64_t>(frames.size()) < required) {
            KYV_LOGE("%s: invalid collected frame count for bestshot: %zu", __func__, frames.size());
            return nullptr;
        }
    } else if (filterId != KYV_FILTER_BEST_EFFORT) {
        return KyvStateMachineBase::frameSelection(frames);
    }
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

}  // namespace kyv
