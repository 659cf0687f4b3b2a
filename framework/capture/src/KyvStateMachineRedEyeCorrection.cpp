// KyvStateMachineRedEyeCorrection: the request for the job's tagged flash frame and its frames as candidates.
#include "KyvStateMachineRedEyeCorrection.h"

#include <cinttypes>

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvRequestFilterRec.h"
#include "Kyv_StateMachine_config_t.h"

// Requests red-eye correction frames in a short time window that opens at the moment of
// preparation, then offers the collected frames as candidates. Construction applies the recConfig
// section, and frameSelection goes back to the same section for the number of frames it needs.
// Between the two, processRequestFilters leaves the collecting to the base class and only sets the
// options for it.
#define LOG_TAG "KyvStateMachineRedEyeCorrection"
#include "KyvLog.h"

namespace kyv {

namespace {
// Equals 3.6 seconds in nanoseconds. The value does not fit in 32 bits, so the arithmetic on it
// has to stay 64-bit.
constexpr int64_t kWindowNs = 3'600'000'000;

}  // namespace

KyvStateMachineRedEyeCorrection::KyvStateMachineRedEyeCorrection(int32_t instance, KyvSequence* sequence,
                                                                 const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_RED_EYE, instance, sequence, "Red Eye Correction State Machine", "00.00.000",
                          algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineRedEyeCorrection");
    applySubConfig(&Kyv_StateMachine_config_t::recConfig);
}

KyvStateMachineRedEyeCorrection::~KyvStateMachineRedEyeCorrection() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvStateMachineRedEyeCorrection");
}

void KyvStateMachineRedEyeCorrection::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineRedEyeCorrection::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    const std::shared_ptr<KyvConfig> config =
            kyvCheckedConfiguration(*this, captureManager(), __func__, nullptr, LOG_TAG);
    if (!config) return;
    const sp<KyvRequestFilterRec> filter = sp<KyvRequestFilterRec>::make(this, config, KYV_FILTER_RED_EYE);
    if (filter == nullptr) {
        KYV_LOGE("%s: missing rec request filter", __func__);
        return;
    }
    // The window is anchored to the configuration's clock at this call, so preparing earlier or
    // later moves both ends. With now at 10,000,000,000 ns the upper end is 13,600,000,000 ns.
    const int64_t now = config->getCurrentTimeNanos();
    const Kyv_range64_t window{now, now + kWindowNs};
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
              "%s: jobId=%#08X instanceId=%#04X red eye correction request  tsLower: %" PRId64 " tsUpper: %" PRId64,
              __func__, getJobIdFromParent(), static_cast<uint32_t>(getInstanceIdentifier()->getInstance()),
              window.lower, window.upper);
    // The request is built before the filter is registered, so the machine's filter list receives
    // it with its request in place.
    filter->constructRequest(KYV_FILTER_RED_EYE, window);
    addRequestFilter(filter);
}

int32_t KyvStateMachineRedEyeCorrection::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: SM: %s", __func__, getName().c_str());
    return collectAndSelect(FrameCollection(LOG_TAG).noCaptureManager().usedFramesToo());
}

// Adds only a log line to the base class's gathering. The log names processRequestFilters, the
// step this belongs to, instead of this method. Calling front() requires at least one filter in
// the list.
void KyvStateMachineRedEyeCorrection::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                                   const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: frame request filter count = %zu(%zu)", "processRequestFilters",
              filters.size(), filters.front()->getRequests().size());
    KyvStateMachineBase::gatherFrames(filters, how, out);
}

sp<KyvFrameData_t> KyvStateMachineRedEyeCorrection::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    // The frame count rule applies only to the red-eye filter; under another filter id the base
    // class decides.
    if (getFilterId() != KYV_FILTER_RED_EYE) return KyvStateMachineBase::frameSelection(frames);
    return kyvSelectExactFrameCount(*this, frames, kyvFramesRequired(*this, &Kyv_StateMachine_config_t::recConfig),
                                    "rec", LOG_TAG);
}

}  // namespace kyv
