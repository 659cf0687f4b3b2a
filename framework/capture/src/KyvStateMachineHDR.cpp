// KyvStateMachineHDR: preparing the bracket, checking and selecting its frames, the two retries and the failure text.
#include "KyvStateMachineHDR.h"

#include <algorithm>
#include <cinttypes>

#include "KyvConfig.h"
#include "KyvMakernoteTags.h"
#include "KyvRequestFilterHDR.h"
#include "KyvSequence.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"

// Captures an exposure bracket for HDR and records in mFailureData why a capture did not work out.
// prepareRequestFilters builds the filter from the metadata of a seed frame, and
// processRequestFilters then starts the collection, for which gatherFrames, enoughFrames,
// framesSelected and collectionFailed supply the HDR rules. frameSelection turns the collected
// bracket into candidates. A retry is chosen by the configured HDR mode. getFailureData packs the
// gathered text into a maker note, so failing steps should log through logToFailureDataOnFailure
// to show up there.
#define LOG_TAG "KYV_STATE_MACHINE_HDR"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineHDR::KyvStateMachineHDR(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams)
    : KyvStateMachineBracketBase(KYV_CAPTURE_HDR, instance, sequence, "Hdr State Machine", "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineHDR");
    if (const Kyv_stateMachineSubConfigHdr_t* hdr = applySubConfig(&Kyv_StateMachine_config_t::HDRConfig)) {
        mAeRestoreRequired = hdr->aeRestoreRequired;
    }
}

KyvStateMachineHDR::~KyvStateMachineHDR() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineHDR");
}

// Lines are appended and not cleared here, so text from an earlier attempt stays in front of that
// from a retry.
void KyvStateMachineHDR::logToFailureDataOnFailure(const char* operation, std::string text) {
    mFailureData += std::string(LOG_TAG) + " " + operation + ": " + text + "\n";
}

// Without vendor data of its own the machine adopts the new failure note as its vendor data.
// Otherwise the note is added to the existing data, so entries already there are kept, and that
// object is returned.
std::shared_ptr<KyvVendorData> KyvStateMachineHDR::getFailureData() {
    auto failure = std::make_shared<KyvVendorData>();
    failure->add(std::make_shared<KyvStringMakernote>(KyvMakernote::KYV_MN_HDR_FAILURE, mFailureData.c_str()));
    std::shared_ptr<KyvVendorData> own = getVendorData();
    if (!own) {
        setVendorData(failure);
        return failure;
    }
    own->add(failure);
    return own;
}

void KyvStateMachineHDR::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s E", __func__);
    if (captureManager() == nullptr) {
        logToFailureDataOnFailure(__func__, "Engine is NULL");
        KYV_LOGE("%s Engine is NULL", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    const std::string keyStream = config->getKeyStream();
    const sp<KyvRequestFilterHDR> filter = sp<KyvRequestFilterHDR>::make(this, config, KYV_FILTER_HDR);
    if (filter == nullptr) {
        logToFailureDataOnFailure(__func__, "Request filter is NULL");
        return;
    }
    const sp<KyvFrameData> seed = findSeedFrame(__func__, keyStream, LOG_TAG);
    // A missing seed frame cancels the machine, because the filter needs that frame's capture
    // result. The other early exits return without installing a filter and leave the state alone.
    if (seed == nullptr) {
        setCancelState();
        return;
    }
    // The shared pointer has to outlive constructRequest, which is handed the raw pointer taken
    // from it.
    const std::shared_ptr<KyvCameraMetadata> result = seed->getData()->getCaptureResult(keyStream);
    if (filter->constructRequest(result.get(), getSeq3aParams(), mAeRestoreRequired) != KYV_OK) {
        logToFailureDataOnFailure(__func__, "Failed to construct request filter");
        return;
    }
    addRequestFilter(filter);
    pauseDisplay(mPauseDisplayDuration);
}

int32_t KyvStateMachineHDR::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s For SM: %s", __func__, getName().c_str());
    return collectAndSelect(FrameCollection(LOG_TAG).tooFew(KYV_FRAMES_MISSING).holdVoting());
}

void KyvStateMachineHDR::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                                      std::vector<sp<KyvFrameData_t>>& out) {
    const sp<KyvRequestFilterBase>& filter = filters.front();
    static const char* const kOperation = "processRequestFilters";
    // The callback decides frame by frame. Requests not marked afFocused accept any frame, while
    // the focused ones take a frame just when its capture result for the request's camera passes
    // the filter's focus check. A refused frame is noted in the failure text.
    gatherRequests(bracketRequests(filter, filter->getRequests().size()), how, out,
                   [&](const Kyv_request_t& request, const sp<KyvFrameData_t>& frame) {
                       if (!request.afFocused) return true;
                       const auto result = frame->getCaptureResult(request.cameraId);
                       if (filter->matchAFRequest_focusState(result.get())) return true;
                       logToFailureDataOnFailure(kOperation, "bad focus HDR frame");
                       KYV_LOGW("%s, bad focus HDR frame, ignore frame", kOperation);
                       return false;
                   });
}

// The count is read from the current section on each call. Without a section it is 0, and
// enoughFrames then accepts even an empty list.
int32_t KyvStateMachineHDR::currentFramesRequired() const {
    const std::shared_ptr<Kyv_StateMachine_config_t> section = currentSection();
    return section ? section->HDRConfig.framesRequired : 0;
}

bool KyvStateMachineHDR::enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) {
    return static_cast<int32_t>(frames.size()) >= currentFramesRequired();
}

void KyvStateMachineHDR::collectionFailed(const std::vector<sp<KyvFrameData_t>>& frames) {
    logToFailureDataOnFailure("processRequestFilters", "No frames found in request filter");
    endCollection(frames);
}

int32_t KyvStateMachineHDR::framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) {
    endCollection(frames);
    return KYV_OK;
}

// Shared ending of a successful and a failed collection, so the display pause is handled the same
// way in both.
void KyvStateMachineHDR::endCollection(const std::vector<sp<KyvFrameData_t>>& frames) {
    static const char* const kOperation = "processRequestFilters";
    int64_t newest = 0;
    for (const auto& frame : frames) newest = std::max(newest, frame->mTimestamp.load());
    // For timestamps 100, 300 and 200 the pause runs until 300. An empty list leaves newest at 0
    // and the pause is skipped, as it is for a filter other than the HDR one.
    if (newest > 0 && getFilterId() == KYV_FILTER_HDR) {
        pauseDisplayUntilTime(newest);
    }
    // A missing engine is noted in the failure text but does not change the status that
    // framesSelected returns.
    if (getEngine() == nullptr) logToFailureDataOnFailure(kOperation, "Engine is null");
}

sp<KyvFrameData_t> KyvStateMachineHDR::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    const int32_t required = currentFramesRequired();
    if (getFilterId() != KYV_FILTER_HDR) return KyvStateMachineBase::frameSelection(frames);
    // The count must match exactly here, whereas enoughFrames asks for at least that many. With 3
    // required, a list of 2 or 4 gives null and adds no candidates.
    if (static_cast<int32_t>(frames.size()) != required) {
        logToFailureDataOnFailure(__func__, "NOT enough frames to perform HDR");
        KYV_LOGE("%s: NOT enough frames to perform HDR: %zu", __func__, frames.size());
        return nullptr;
    }
    addCandidateFrame(frames);
    // An empty list gets this far when the required count is 0, so front() needs the guard.
    return frames.empty() ? nullptr : frames.front();
}

void KyvStateMachineHDR::prepareBestEffortRequestFilters() {
    // Hands over the mode getter with one callback for HDR-on and one for HDR-auto. The first
    // retries in a moved time window, the second with streamed frames.
    retryByMode(&KyvConfig::getHdrMode, [this] { prepareBestEffortRequestFiltersHdrOn(); },
                [this] { prepareBestEffortRequestFiltersHdrAuto(); });
}

void KyvStateMachineHDR::prepareBestEffortRequestFiltersHdrOn() {
    retryInMovedWindow(LOG_TAG, __func__, "for HDR-on", "HDR", "hdr", kOnRetryAfterHistoryNs, kOnRetryAfterTouchUpNs);
}

void KyvStateMachineHDR::prepareBestEffortRequestFiltersHdrAuto() {
    retryWithStreamedFrames(LOG_TAG, __func__, "HDR-auto", kAutoRetryWindowNs, kAutoRetryFrames);
}

void KyvStateMachineHDR::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "processRequestFilters", frame, cameraId);
}

}  // namespace kyv
