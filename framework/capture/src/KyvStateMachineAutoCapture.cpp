// KyvStateMachineAutoCapture: the reserve-cache request, the base's selection and the reference-frame hand-over.
#include "KyvStateMachineAutoCapture.h"

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterAutoCapture.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStatus.h"

// Runs the auto-capture feature as a state machine that relies on KyvStateMachineBase for much of
// its work. Construction copies the feature's configuration section, prepareRequestFilters adds a
// single request filter, and processRequestFilters starts collecting and selecting frames.
// gatherFrames decides which request the frames are taken from, and framesSelected passes
// references on to the sequence.
#define LOG_TAG "KyvStateMachineAutoCapture"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineAutoCapture::KyvStateMachineAutoCapture(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineBase(KYV_CAPTURE_AUTO_CAPTURE, instance, sequence, "Auto-Capture State Machine", "00.00.000") {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineAutoCapture");
    init();
}

// Differs from the constructor above only in giving the algorithm list to the base; init has to be
// called in both.
KyvStateMachineAutoCapture::KyvStateMachineAutoCapture(int32_t instance, KyvSequence* sequence,
                                                       const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_AUTO_CAPTURE, instance, sequence, "Auto-Capture State Machine", "00.00.000",
                          algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineAutoCapture");
    init();
}

KyvStateMachineAutoCapture::~KyvStateMachineAutoCapture() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvStateMachineAutoCapture");
}

// A failed copy leaves mConfig empty and the object still gets constructed, so code that uses
// mConfig has to allow for that.
void KyvStateMachineAutoCapture::init() {
    mConfig = copySubConfig(&Kyv_StateMachine_config_t::autoCaptureConfig, KYV_SUB_CONFIG_ALL, __func__, LOG_TAG);
    if (!mConfig) return;
    // The copy's "request-filter-retries", taken as applied, under this feature's own line.
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: # best effort retries: %d", "setBestEffortRequestFiltersRetries",
              getBestEffortRetries());
}

void KyvStateMachineAutoCapture::prepareRequestFilters() {
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, "%s missing engine", LOG_TAG);
    // Without a configuration no filter is added and the caller gets no error value.
    if (!config) return;
    const sp<KyvRequestFilterAutoCapture> filter =
            sp<KyvRequestFilterAutoCapture>::make(this, config, KYV_FILTER_AUTO_CAPTURE);
    if (filter == nullptr) {
        KYV_LOGE("%s: unable to create request filter", __func__);
        return;
    }
    // The request is built before the filter is added, so the filter is not registered without
    // one.
    filter->constructRequest();
    addRequestFilter(filter);
}

int32_t KyvStateMachineAutoCapture::processRequestFilters() {
    return collectAndSelect(FrameCollection(LOG_TAG).noCaptureManager());
}

// filters must not be empty, since front() of an empty vector is undefined; filters after the
// first are not looked at.
void KyvStateMachineAutoCapture::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                              const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    // Any filter id other than auto-capture falls back to the best-effort request. The cast gives
    // both branches of the conditional one integer type.
    const uint32_t requestId = getFilterId() == KYV_FILTER_AUTO_CAPTURE ? KYV_FILTER_AUTO_CAPTURE
                                                                         : static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT);
    gatherRequests(requestsOf(filters.front(), {requestId}), how, out);
}

// The chosen frames themselves are not used here. With the sequence gone the candidate frames are
// cleared instead of offered, and the result is still KYV_OK, so a caller cannot tell the two
// outcomes apart by it.
int32_t KyvStateMachineAutoCapture::framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) {
    // The local strong pointer keeps the sequence alive while offerReferences works on the
    // reference.
    const sp<KyvSequence> sequence = getSequence();
    if (sequence == nullptr) {
        KYV_LOGE("%s: missing sequence", "processRequestFilters");
        clearCandidateFrames();
        return KYV_OK;
    }
    offerReferences(*sequence, true, getName().c_str(), LOG_TAG);
    return KYV_OK;
}

// Adds only this feature's log line; the choice of frame is the base's.
sp<KyvFrameData_t> KyvStateMachineAutoCapture::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "frameSelection");
    return KyvStateMachineBase::frameSelection(frames);
}

void KyvStateMachineAutoCapture::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

}  // namespace kyv
