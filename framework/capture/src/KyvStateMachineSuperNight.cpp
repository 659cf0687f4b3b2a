// KyvStateMachineSuperNight: the algorithm list, the night bracket, its frames and its retry.
#include "KyvStateMachineSuperNight.h"

#include "KyvAlgConfigBase.h"
#include "KyvAlgParametersBase.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvRequestFilterSuperNight.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

// Captures a night bracket and passes its frames on as candidates for merging. prepareStateMachine
// first trims the algorithm list for jobs outside the background service, and
// prepareRequestFilters then builds the bracket from a seed frame's capture result. The AE-restore
// flag read at construction must mean the same to both sides: it goes into the building of the
// requests, and gatherFrames uses it to leave the last request out. Collected frames are accepted
// by frameSelection only in the exact number required.
#define LOG_TAG "KYV_STATE_MACHINE_SUPER_NIGHT"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineSuperNight::KyvStateMachineSuperNight(int32_t instance, KyvSequence* sequence,
                                                     const AlgParamsList& algParams)
    : KyvStateMachineBracketBase(KYV_CAPTURE_SUPER_NIGHT, instance, sequence, "Super Night State Machine",
                                 "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineSuperNight");
    // If the section is not available, mAeRestoreRequired keeps the value it already had.
    if (const Kyv_stateMachineSubConfigSuperNight_t* sn =
                applySubConfig(&Kyv_StateMachine_config_t::superNightConfig)) {
        mAeRestoreRequired = sn->aeRestoreRequired;
    }
}

KyvStateMachineSuperNight::~KyvStateMachineSuperNight() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineSuperNight");
}

int32_t KyvStateMachineSuperNight::prepareStateMachine() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s E", __func__);
    if (getBgProcessTarget() != KYV_BG_PROCESS_BG_SERVICE) {
        // The refiner and the watermark run only in a background job.
        // Each entry's adapter is made only to learn its algorithm; an entry
        // the factory cannot make stays. The chain is built afterwards.
        AlgParamsList& list = algorithmParameters();
        // Walking from the back keeps the remaining indices valid after an erase. With three
        // entries and a match at index 1, erasing it moves the old entry 2 into slot 1, which has
        // already been examined, and the loop goes on with index 0. An empty list ends at the
        // first test, before the wrapped index is used.
        for (size_t i = list.size(); i-- > 0;) {
            const sp<KyvAlgConfigBase> adapter = getAlgConfig(list[i]);
            if (adapter == nullptr) continue;
            const Kyv_algorithms_e id = adapter->getAlgorithmId();
            if (id == KYV_ALGO_IMAGE_REFINER || id == KYV_ALGO_WATERMARK) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // Has to follow the trimming, since the list is edited in place and an entry erased later
    // would already have been seen by the base class.
    const int32_t status = KyvStateMachineBase::prepareStateMachine();
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s X", __func__);
    return status;
}

void KyvStateMachineSuperNight::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s E", __func__);
    KyvEngine* engine = getEngine();
    if (captureManager() == nullptr || engine == nullptr) {
        KYV_LOGE("%s Engine is NULL", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    const std::string keyStream = config->getKeyStream();
    const sp<KyvRequestFilterSuperNight> filter =
            sp<KyvRequestFilterSuperNight>::make(this, config, engine, KYV_FILTER_SUPER_NIGHT);
    const sp<KyvFrameData> seed = findSeedFrame(__func__, keyStream, LOG_TAG);
    // The bracket is derived from the seed's capture result, so without a seed there is nothing to
    // build from and the machine is cancelled. A failed constructRequest below is handled
    // differently: it registers no filter and does not set the cancel state here.
    if (seed == nullptr) {
        setCancelState();
        return;
    }
    // The shared pointer is held in a local so that the raw pointer passed to constructRequest
    // stays valid during the call.
    const std::shared_ptr<KyvCameraMetadata> result = seed->getData()->getCaptureResult(keyStream);
    if (filter->constructRequest(result.get(), getSeq3aParams(), mAeRestoreRequired) != KYV_OK) {
        KYV_LOGE("%s: Failed to constructRequest.", __func__);
        return;
    }
    addRequestFilter(filter);
}

int32_t KyvStateMachineSuperNight::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s For SM: %s", __func__, getName().c_str());
    return collectAndSelect(FrameCollection(LOG_TAG).tooFew(KYV_FRAMES_MISSING).holdVoting());
}

void KyvStateMachineSuperNight::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                             const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    // The AE-restore request is the last one; its frames are never merged.
    size_t examined = filters.front()->getRequests().size();
    // With five requests and the restore enabled, the first four are examined. The test for zero
    // keeps the unsigned count from wrapping round to a huge value.
    if (mAeRestoreRequired && examined > 0) --examined;
    gatherRequests(bracketRequests(filters.front(), examined), how, out);
}

// A lower bound only: with framesRequired at 6, six or seven frames pass and five do not. If there
// is no section the requirement is 0, so even an empty list passes. The exact count is enforced
// later, in frameSelection.
bool KyvStateMachineSuperNight::enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) {
    const std::shared_ptr<Kyv_StateMachine_config_t> section = currentSection();
    return static_cast<int32_t>(frames.size()) >= (section ? section->superNightConfig.framesRequired : 0);
}

sp<KyvFrameData_t> KyvStateMachineSuperNight::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (getFilterId() != KYV_FILTER_SUPER_NIGHT) return KyvStateMachineBase::frameSelection(frames);
    if (static_cast<int32_t>(frames.size()) != framesRequired()) {
        KYV_LOGE("%s: NOT enough frames to perform SuperNight: %zu", __func__, frames.size());
        return nullptr;
    }
    // Comes after the count check, so a bracket of the wrong size returns without its frames being
    // marked or added.
    dirtyCandidates(frames, true);
    addCandidateFrame(frames);
    // An empty list gets this far when the required count is 0, and front() must not be called on
    // it.
    return frames.empty() ? nullptr : frames.front();
}

void KyvStateMachineSuperNight::prepareBestEffortRequestFilters() {
    static_assert(kRetryAfterTouchUpNs <= kKyvTouchWindowMaxNs, "a touch time plus this window may overflow");
    retryInMovedWindow(LOG_TAG, __func__, "SuperNight", "SuperNight", "supernight", kRetryAfterHistoryNs,
                       kRetryAfterTouchUpNs);
}

void KyvStateMachineSuperNight::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "processRequestFilters", frame, cameraId);
}

}  // namespace kyv
