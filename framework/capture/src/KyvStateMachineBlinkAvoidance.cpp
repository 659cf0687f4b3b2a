// KyvStateMachineBlinkAvoidance: the two windows around the shot, the adapter's set-up and the frame-count check.
#include "KyvStateMachineBlinkAvoidance.h"

#include "KyvAlgConfigBase.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBlinkAvoidance.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_generic_request_params.h"

// Gathers key-stream frames from two time windows, one before and one after the current time, for
// the blink-avoidance adapter. Preparation must find the settings record and the adapter before
// the adapter can be sized from the section's counts. One filter then carries both requests, told
// apart by their ids, and the guard and the gathering look them up by the same ids. A best-effort
// filter may stand in its place, so both steps branch on the filter's id. The selected frames are
// stored as candidates, and the final check counts those candidates, not the frames it is handed.
#define LOG_TAG "KyvStateMachineBlinkAvoidance"
#include "KyvLog.h"

namespace kyv {

namespace {
// These ids link prepareRequestFilters, which builds the requests, to collectionGuard and
// gatherFrames, which look them up. A changed value has to stay distinct from the other id.
constexpr uint32_t kPreRequestId = 0;
constexpr uint32_t kPostRequestId = 1;
// The two bounds leave a gap of 100 ms on either side of the current time. With a current time of
// 1,000 ms, the first window runs from 600 to 900 ms and the second from 1,100 to 1,400 ms.
constexpr int64_t kNearNs = 100'000'000;
constexpr int64_t kFarNs = 400'000'000;
constexpr int32_t kStreamingFrame = 2;
// The blink-avoidance adapter hands on one picture: its best frame or the reference.
constexpr int32_t kAdapterOutputs = 1;

}  // namespace

KyvStateMachineBlinkAvoidance::KyvStateMachineBlinkAvoidance(int32_t instance, KyvSequence* sequence,
                                                             const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_BLINK_AVOIDANCE, instance, sequence, "Blink-Avoidance-State-Machine",
                          "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", "KyvStateMachineBlinkAvoidance");
}

KyvStateMachineBlinkAvoidance::~KyvStateMachineBlinkAvoidance() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", "~KyvStateMachineBlinkAvoidance");
}

int32_t KyvStateMachineBlinkAvoidance::prepareStateMachine() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    // The base goes first, and its failure is returned unchanged before any adapter setting is
    // touched.
    const int32_t status = KyvStateMachineBase::prepareStateMachine();
    if (status != KYV_OK) return status;
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = getStateMachineConfig();
    if (!smConfig) {
        KYV_LOGE("%s Missing state machine configuration.", __func__);
        return kSetupMissing;
    }
    const Kyv_stateMachineSubConfig_t& section = smConfig->blinkAvoidanceConfig;
    takeBestEffortRetries(&section, nullptr);
    const sp<KyvAlgConfigBase> adapter = findAlgorithmConfig(KYV_ALGO_BLINK_AVOIDANCE);
    if (adapter == nullptr) {
        KYV_LOGE("%s Missing blink avoidance algorithm config.", __func__);
        return kSetupMissing;
    }
    // The minimum is the sum of both windows, the same sum checkRequiredFrames demands later. With
    // 3 frames before and 2 after, both places ask for 5, so a change to one needs the same change
    // in the other.
    adapter->setMinInputs(section.framesRequiredPre + section.framesRequiredPost);
    // The adapter writes its one chosen frame into the first output: further
    // outputs would stay unwritten, and the next step would take them for
    // pictures that have no frame record.
    int32_t outputs = section.framesRequired;
    // Only the upper side is held: a section asking for 3 outputs gets 1, while 0 stays 0.
    if (outputs > kAdapterOutputs) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: frames-required %d, the adapter delivers %d", __func__, outputs,
                  kAdapterOutputs);
        outputs = kAdapterOutputs;
    }
    adapter->setRequiredOutputs(outputs);
    const sp<KyvAlgConfigBase> composition = findAlgorithmConfig(KYV_ALGO_COMPOSITION);
    // With composition absent or disabled, the adapter's pass-through setting is left as it was,
    // not switched off.
    if (composition != nullptr && composition->isEnabled()) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Setting Blink avoidance Algorithm to pass thru allowed mode", __func__);
        adapter->setPassThruAllowed(true);
    }
    return KYV_OK;
}

bool KyvStateMachineBlinkAvoidance::requiresReferenceFrames() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    return true;
}

void KyvStateMachineBlinkAvoidance::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineBlinkAvoidance::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    // Without the engine or the record there is nothing to size the
    // requests by: no filter, and the base refuses the preparation.
    if (captureManager() == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    // A missing configuration also yields a null record here, so the one check below covers both
    // cases.
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = config ? getStateMachineConfig() : nullptr;
    if (!smConfig) {
        KYV_LOGE("%s Missing state machine configuration.", __func__);
        return;
    }
    const Kyv_stateMachineSubConfig_t& section = smConfig->blinkAvoidanceConfig;
    const sp<KyvRequestFilterBlinkAvoidance> filter =
            sp<KyvRequestFilterBlinkAvoidance>::make(this, config, KYV_FILTER_BLINK_AVOIDANCE);
    // One parameter block serves both requests. The fields set here hold for both, and only the
    // id, the frame count and the two times are rewritten in between, so a field changed for one
    // request must be set again for the other.
    Kyv_generic_request_params params;
    params.valid = true;
    params.descendingSearch = true;
    params.postFramesRequired = false;
    params.cameraId = config->getKeyStream();
    params.frameType = kStreamingFrame;

    params.id = kPreRequestId;
    params.numFrame = section.framesRequiredPre;
    // The time is asked for anew at each bound. Should it advance between the calls, the window
    // becomes longer than 300 ms by that difference.
    params.timeLower = config->getCurrentTimeNanos() - kFarNs;
    params.timeUpper = config->getCurrentTimeNanos() - kNearNs;
    filter->constructRequest(params);

    params.id = kPostRequestId;
    params.numFrame = section.framesRequiredPost;
    params.timeLower = config->getCurrentTimeNanos() + kNearNs;
    params.timeUpper = config->getCurrentTimeNanos() + kFarNs;
    filter->constructRequest(params);
    // The results of the two constructRequest calls are not looked at here; collectionGuard later
    // refuses a blink-avoidance filter that lacks either request.
    addRequestFilter(filter);
}

int32_t KyvStateMachineBlinkAvoidance::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    return collectAndSelect(FrameCollection(LOG_TAG).noCaptureManager());
}

// Checks the first filter before its requests are used. At least one filter must be installed,
// because front() needs an element. The log lines carry the name processRequestFilters, not this
// method's own.
int32_t KyvStateMachineBlinkAvoidance::collectionGuard() {
    static const char* const kOperation = "processRequestFilters";
    const std::vector<sp<KyvRequestFilterBase>> filters = getRequestFilters();
    const sp<KyvRequestFilterBase>& filter = filters.front();
    if (filter == nullptr) {
        KYV_LOGE("%s filter  not found.", kOperation);
        return kSetupMissing;
    }
    // The two-request rule applies to the blink-avoidance filter alone; a filter with another id
    // passes once it is known not to be null.
    if (filter->getFilterId() == KYV_FILTER_BLINK_AVOIDANCE &&
        (filter->getRequest(kPreRequestId) == nullptr || filter->getRequest(kPostRequestId) == nullptr)) {
        KYV_LOGE("%s Requests not found.", kOperation);
        return kSetupMissing;
    }
    return KYV_OK;
}

void KyvStateMachineBlinkAvoidance::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                                 const FrameCollection& how,
                                                 std::vector<sp<KyvFrameData_t>>& out) {
    const sp<KyvRequestFilterBase>& filter = filters.front();
    if (filter->getFilterId() == KYV_FILTER_BLINK_AVOIDANCE) {
        gatherRequests(requestsOf(filter, {kPreRequestId, kPostRequestId}), how, out);
    } else {
        // The best-effort filter constant doubles as the id of the request looked up in this
        // branch.
        gatherRequests(requestsOf(filter, {KYV_FILTER_BEST_EFFORT}), how, out);
    }
}

// The argument is ignored because the check reads the candidate list, so frameSelection has to
// have stored its frames before this runs.
int32_t KyvStateMachineBlinkAvoidance::framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) {
    return checkRequiredFrames();
}

// Every gathered frame becomes a candidate, while the returned first frame only stands for the
// set. An empty list gives null.
sp<KyvFrameData_t> KyvStateMachineBlinkAvoidance::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

int32_t KyvStateMachineBlinkAvoidance::processCandidateFrames() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    return KyvStateMachineBase::processCandidateFrames();
}

// More candidates than required are accepted. With 3 and 2 configured, 4 candidates fail while 5
// or 6 pass. A missing record makes the requirement 0, so the check then passes with no candidates
// at all.
int32_t KyvStateMachineBlinkAvoidance::checkRequiredFrames() {
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = getStateMachineConfig();
    const int32_t required = smConfig ? smConfig->blinkAvoidanceConfig.framesRequiredPre +
                                                smConfig->blinkAvoidanceConfig.framesRequiredPost
                                      : 0;
    const size_t count = getCandidateFrames().size();
    // Widening the count to a signed 64-bit value keeps the comparison signed; a negative
    // requirement would otherwise turn into a huge unsigned number.
    if (static_cast<int64_t>(count) < required) {
        KYV_LOGE("%s: mCandidateFrames not equal to %d for Blink Avoidance: %zu", __func__, required, count);
        return KYV_FRAMES_MISSING;
    }
    return KYV_OK;
}

}  // namespace kyv
