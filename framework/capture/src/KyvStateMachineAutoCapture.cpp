// KyvStateMachineAutoCapture: the reserve-cache request, the base's selection and the reference-frame hand-over.
#include "KyvStateMachineAutoCapture.h"

#include <cinttypes>

#include "KyvAlgConfigBase.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterAutoCapture.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvStateMachineAutoCapture"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineAutoCapture::KyvStateMachineAutoCapture(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineBase(KYV_CAPTURE_AUTO_CAPTURE, instance, sequence, "Auto-Capture State Machine", "00.00.000") {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineAutoCapture");
    init();
}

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

void KyvStateMachineAutoCapture::init() {
    if (!getKyvConfiguration()) {
        KYV_LOGE("%s missing config", __func__);
        return;
    }
    const auto& smConfig = getStateMachineConfig();
    if (!smConfig) {
        KYV_LOGE("%s missing state machine config", __func__);
        return;
    }
    mConfig = std::make_shared<Kyv_stateMachineSubConfig_t>(smConfig->autoCaptureConfig);
    applySubConfig(mConfig.get(), KYV_SUB_CONFIG_STREAMING_CACHE);
    setBestEffortRequestFiltersRetries();
}

void KyvStateMachineAutoCapture::setBestEffortRequestFiltersRetries() {
    setBestEffortRetries(mConfig ? mConfig->filterRetries : 0);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: # best effort retries: %d", __func__, getBestEffortRetries());
}

void KyvStateMachineAutoCapture::prepareRequestFilters() {
    if (captureManager() == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    const sp<KyvRequestFilterAutoCapture> filter =
            sp<KyvRequestFilterAutoCapture>::make(this, config, KYV_FILTER_AUTO_CAPTURE);
    filter->constructRequest();
    addRequestFilter(filter);
}

int32_t KyvStateMachineAutoCapture::processRequestFilters() {
    const auto& filters = getRequestFilters();
    if (filters.size() != 1) {
        KYV_LOGE("%s Invalid number of requests %zu", __func__, filters.size());
        return KYV_OBJECT_MISSING;
    }
    const uint32_t requestId = getFilterId() == KYV_FILTER_AUTO_CAPTURE ? KYV_FILTER_AUTO_CAPTURE
                                                                         : static_cast<uint32_t>(KYV_FILTER_BEST_EFFORT);
    std::vector<sp<KyvFrameData_t>> selected;
    if (const sp<Kyv_request_t> request = filters.front()->getRequest(requestId)) {
        preprocessFrames(request->frames, request->cameraId, selected);
    }
    if (selected.empty()) {
        KYV_LOGE("%s: No frames found in request filter", __func__);
        clearCandidateFrames();
        return KYV_OK;
    }
    frameSelection(selected);

    const sp<KyvSequence> sequence = getSequence();
    if (sequence == nullptr) {
        KYV_LOGE("%s: missing sequence", __func__);
        clearCandidateFrames();
        return KYV_OK;
    }
    std::vector<sp<KyvFrameData_t>> candidates = getCandidateFrames();
    std::vector<sp<KyvAlgConfigBase>> adapters = getAlgorithms();
    if (subsetOfReferences(candidates, adapters)) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Reference found. Cancel state machine", __func__);
        clearCandidateFrames();
    } else {
        sequence->addRefFrameData(candidates, adapters);
        for (size_t i = 0; i < candidates.size(); ++i) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: %s SM Reference Frame [%zu] ts=%" PRId64, __func__,
                      getName().c_str(), i, candidates[i]->mTimestamp.load());
        }
    }
    return KYV_OK;
}

sp<KyvFrameData_t> KyvStateMachineAutoCapture::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "frameSelection");
    return KyvStateMachineBase::frameSelection(frames);
}

void KyvStateMachineAutoCapture::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

}  // namespace kyv
