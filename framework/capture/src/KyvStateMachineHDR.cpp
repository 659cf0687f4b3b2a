// KyvStateMachineHDR: preparing the bracket, checking and selecting its frames, the two retries and the failure text.
#include "KyvStateMachineHDR.h"

#include <algorithm>
#include <cinttypes>

#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvDynamicRangeVotePause.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvMakernoteTags.h"
#include "KyvRequestFilterBestEffort.h"
#include "KyvRequestFilterHDR.h"
#include "KyvSequence.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"

#define LOG_TAG "KYV_STATE_MACHINE_HDR"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineHDR::KyvStateMachineHDR(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams)
    : KyvStateMachineBracketBase(KYV_CAPTURE_HDR, instance, sequence, "Hdr State Machine", "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineHDR");
    if (const Kyv_stateMachineSubConfigHdr_t* hdr = applySubConfig(&Kyv_StateMachine_config_t::HDRConfig)) {
        mAeRestoreRequired = hdr->aeRestoreRequired;
    }
    setSceneTypes(KYV_SCENE_HDR);
}

KyvStateMachineHDR::~KyvStateMachineHDR() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineHDR");
}

void KyvStateMachineHDR::logToFailureDataOnFailure(const char* operation, std::string text) {
    mFailureData += std::string(LOG_TAG) + " " + operation + ": " + text + "\n";
}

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
    const sp<KyvFrameData> seed = findSeedFrame(__func__, keyStream);
    if (seed == nullptr) {
        setCancelState();
        return;
    }
    const std::shared_ptr<KyvCameraMetadata> result = seed->getData()->getCaptureResult(keyStream);
    if (filter->constructRequest(result.get(), getSeq3aParams(), mAeRestoreRequired) != KYV_OK) {
        logToFailureDataOnFailure(__func__, "Failed to construct request filter");
        return;
    }
    addRequestFilter(filter);
    pauseDisplay(mPauseDisplayDuration);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: display paused for %" PRId64 " ns", __func__, mPauseDisplayDuration);
}

int32_t KyvStateMachineHDR::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s For SM: %s", __func__, getName().c_str());
    const auto& filters = getRequestFilters();
    if (filters.size() != 1) {
        KYV_LOGE("%s Invalid number of requests %zu", __func__, filters.size());
        logToFailureDataOnFailure(__func__, "Invalid number of requests");
        return KYV_OBJECT_MISSING;
    }
    if (captureManager() == nullptr) {
        KYV_LOGE("%s: Invalid capture Manager", __func__);
        logToFailureDataOnFailure(__func__, "Invalid capture Manager");
        return KYV_OBJECT_MISSING;
    }
    // The bracket frames do not vote; the voting resumes on every way out.
    const KyvDynamicRangeVotePause votePause(getEngine());
    const int32_t instance = getInstanceIdentifier() ? getInstanceIdentifier()->getInstance() : 0;
    const sp<KyvRequestFilterBase>& filter = filters.front();
    std::vector<sp<KyvFrameData_t>> selected;
    int64_t newest = 0;
    for (const auto& request : filter->getRequests()) {
        if (request->completeWithoutFrames) continue;
        for (const sp<KyvFrameData_t>& frame : request->frames) {
            if (frame == nullptr) continue;
            if (frame->isDirty(instance)) {
                KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                          "%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)", __func__,
                          frame->mTimestamp.load(), frame->mFrameId.load(), getName().c_str(),
                          request->cameraId.c_str());
                continue;
            }
            if (request->afFocused) {
                const auto result = frame->getCaptureResult(request->cameraId);
                if (!filter->matchAFRequest_focusState(result.get())) {
                    logToFailureDataOnFailure(__func__, "bad focus HDR frame");
                    KYV_LOGW("%s, bad focus HDR frame, ignore frame", __func__);
                    continue;
                }
            }
            selected.push_back(frame);
            newest = std::max(newest, frame->mTimestamp.load());
        }
    }
    int32_t status = KYV_OK;
    if (static_cast<int32_t>(selected.size()) < framesRequired()) {
        logToFailureDataOnFailure(__func__, "No frames found in request filter");
        KYV_LOGE("%s: No frames found in request filter", __func__);
        selected.clear();
        clearCandidateFrames();
        status = KYV_FRAMES_MISSING;
    } else {
        frameSelection(selected);
    }
    if (newest > 0 && getFilterId() == KYV_FILTER_HDR) {
        pauseDisplayUntilTime(newest);
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: display paused until %" PRId64, __func__, newest);
    }
    if (getEngine() == nullptr) logToFailureDataOnFailure(__func__, "Engine is null");
    return status;
}

sp<KyvFrameData_t> KyvStateMachineHDR::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    const int32_t required = framesRequired();
    if (getFilterId() != KYV_FILTER_HDR) return KyvStateMachineBase::frameSelection(frames);
    if (static_cast<int32_t>(frames.size()) != required) {
        logToFailureDataOnFailure(__func__, "NOT enough frames to perform HDR");
        KYV_LOGE("%s: NOT enough frames to perform HDR: %zu", __func__, frames.size());
        return nullptr;
    }
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

void KyvStateMachineHDR::prepareBestEffortRequestFilters() {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KyvStateMachineBase::prepareBestEffortRequestFilters();
        return;
    }
    if (config->getHdrMode() == KYV_MODE_ON) {
        prepareBestEffortRequestFiltersHdrOn();
    } else {
        prepareBestEffortRequestFiltersHdrAuto();
    }
}

void KyvStateMachineHDR::prepareBestEffortRequestFiltersHdrOn() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E Prepare for HDR-on best effort retry", __func__);
    if (getRequestFilters().empty()) {
        logToFailureDataOnFailure(__func__, "missing previous HDR filter request");
        KYV_LOGE("%s: missing previous HDR filter request", __func__);
        return;
    }
    int64_t hist = 0;
    const Kyv_range64_t window = rearmRequestFilters(kOnRetryAfterHistoryNs, kOnRetryAfterTouchUpNs, hist);
    KYV_LOGD("%s: hdr retry updated time range %" PRId64 "-%" PRId64 " (hist %" PRId64 ")", __func__, window.lower,
             window.upper, hist);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: X", __func__);
}

void KyvStateMachineHDR::prepareBestEffortRequestFiltersHdrAuto() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E Prepare for HDR-auto best effort retry", __func__);
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (captureManager() == nullptr || !config) {
        logToFailureDataOnFailure(__func__, "missing engine");
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    int64_t latest = 0;
    getLatestTaggedResultTimeStampFromFilters(latest);
    const int64_t lower = latest != 0 ? latest + 1 : getTouchEvents().second.timestamp;
    const int64_t upper = static_cast<int64_t>(static_cast<double>(lower) + static_cast<double>(kAutoRetryWindowNs));
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
              "%s: jobId=%#08X instanceId=%#04X best effort request, tsLower: %" PRId64 " tsUpper: %" PRId64, __func__,
              getJobIdFromParent(),
              getInstanceIdentifier() ? static_cast<uint32_t>(getInstanceIdentifier()->getInstance()) : 0u, lower,
              upper);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: clear current request filters", __func__);
    clearRequestFilters();
    const sp<KyvRequestFilterBestEffort> filter =
            sp<KyvRequestFilterBestEffort>::make(this, config, KYV_FILTER_BEST_EFFORT);
    if (filter == nullptr) {
        logToFailureDataOnFailure(__func__, "unable to create filter request");
        KYV_LOGE("%s: unable to create filter request", __func__);
        return;
    }
    const sp<Kyv_request_t> request =
            filter->constructBestEffortRequest(KYV_FILTER_BEST_EFFORT, Kyv_range64_t{lower, upper}, kAutoRetryFrames);
    if (request != nullptr && filter->addRequest(request) == KYV_OK) addRequestFilter(filter);
    countBestEffortAttempt();
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: X", __func__);
}

}  // namespace kyv
