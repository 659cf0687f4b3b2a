// KyvStateMachineBase: reading the collected frames after frame collection (the steps of processRequestFilters and the collection step).
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "KyvDynamicRangeVotePause.h"
#include "KyvAlgConfigBase.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"

#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

int32_t KyvStateMachineBase::collectAndSelect(const FrameCollection& how) {
    const char* tag = how.tag != nullptr ? how.tag : LOG_TAG;
    const std::vector<sp<KyvRequestFilterBase>> filters = getRequestFilters();
    if (how.singleFilter ? filters.size() != 1 : filters.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, tag, how.filterCountLine, how.operation, filters.size());
        collectionRefused("Invalid number of requests");
        return how.filterCountStatus;
    }
    if (how.needsCaptureManager && captureManager() == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, how.captureManagerLine, how.operation);
        collectionRefused("Invalid capture Manager");
        return KYV_OBJECT_MISSING;
    }
    const int32_t guard = collectionGuard();
    if (guard != KYV_OK) return guard;
    // Released on every way out, after the selection.
    std::optional<KyvDynamicRangeVotePause> votePause;
    if (how.holdDynamicRangeVoting) votePause.emplace(getEngine());
    std::vector<sp<KyvFrameData_t>> frames;
    gatherFrames(filters, how, frames);
    if (!enoughFrames(frames)) {
        __android_log_print(ANDROID_LOG_ERROR, tag, how.noFramesLine, how.operation);
        clearCandidateFrames();
        collectionFailed(frames);
        return how.noFramesStatus;
    }
    frameSelection(frames);
    return framesSelected(frames);
}

void KyvStateMachineBase::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                       const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    for (const auto& filter : filters) {
        if (filter == nullptr) continue;
        const auto& requests = filter->getRequests();
        const size_t used = filter->isDualCameraMode() ? std::min<size_t>(1, requests.size()) : requests.size();
        for (size_t i = 0; i < used; ++i) {
            if (requests[i] == nullptr) continue;
            collectFrames(requests[i]->frames, requests[i]->cameraId, out, how.tag, how.operation,
                          how.skipUsedFrames, how.skipped);
        }
    }
}

void KyvStateMachineBase::collectFrames(const std::vector<sp<KyvFrameData_t>>& in, const std::string& cameraId,
                                        std::vector<sp<KyvFrameData_t>>& out, const char* tag, const char* operation,
                                        bool skipUsed, SkippedFrameLine skipped) {
    const int32_t instance = mInstanceIdentifier ? mInstanceIdentifier->getInstance() : 0;
    const bool detail = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0;
    const char* lineTag = tag != nullptr ? tag : LOG_TAG;
    for (const auto& frame : in) {
        if (frame == nullptr) continue;
        if (skipUsed && frame->isDirty(instance)) {
            if (skipped == SkippedFrameLine::AlwaysWithoutCamera) {
                __android_log_print(ANDROID_LOG_DEBUG, lineTag,
                                    "%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s)", operation,
                                    frame->mTimestamp.load(), frame->mFrameId.load(), mName.c_str());
            } else if (detail || skipped == SkippedFrameLine::Always) {
                __android_log_print(ANDROID_LOG_DEBUG, lineTag,
                                    "%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)",
                                    operation, frame->mTimestamp.load(), frame->mFrameId.load(), mName.c_str(),
                                    cameraId.c_str());
            }
            continue;
        }
        out.push_back(frame);
    }
}

void KyvStateMachineBase::gatherRequests(const sp<KyvRequestFilterBase>& filter,
                                         const std::vector<uint32_t>& requestIds,
                                         std::vector<sp<KyvFrameData_t>>& out) {
    if (filter == nullptr) return;
    for (uint32_t id : requestIds) {
        if (const sp<Kyv_request_t> request = filter->getRequest(id)) {
            preprocessFrames(request->frames, request->cameraId, out);
        }
    }
}

void KyvStateMachineBase::offerReferences(KyvSequence& sequence, bool skipKnown, const char* label, const char* tag) {
    static const char* const kOperation = "processRequestFilters";
    std::vector<sp<KyvFrameData_t>> candidates = getCandidateFrames();
    std::vector<sp<KyvAlgConfigBase>> adapters = getAlgorithms();
    const bool detail = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0;
    if (skipKnown && subsetOfReferences(candidates, adapters)) {
        if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: Reference found. Cancel state machine", kOperation);
        clearCandidateFrames();
        return;
    }
    sequence.addRefFrameData(candidates, adapters);
    if (!detail) return;
    for (size_t i = 0; i < candidates.size(); ++i) {
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: %s SM Reference Frame [%zu] ts=%" PRId64, kOperation, label, i,
                            candidates[i]->mTimestamp.load());
    }
}

void KyvStateMachineBase::preprocessFrames(const std::vector<sp<KyvFrameData_t>>& in, const std::string& cameraId,
                                           std::vector<sp<KyvFrameData_t>>& out) {
    collectFrames(in, cameraId, out, LOG_TAG, __func__);
}

}  // namespace kyv
