// KyvStateMachineBase: reading the collected frames after frame collection (the steps of processRequestFilters and the gather step).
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

// Turns the frames held by the request filters into a selection. collectAndSelect checks the
// preconditions, gathers the frames filter by filter and request by request into one vector, and
// passes that vector to the selection and then to framesSelected, whose status it returns. The
// FrameCollection argument sets how strict the checks are, whether used frames are left out and
// which status a failure gives. Helpers look up requests by id and offer the chosen candidates to
// the sequence as reference frames.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {
// Log lines carry this name in place of __func__, so they read the same whichever helper writes
// them.
constexpr const char* kOperation = "processRequestFilters";
}  // namespace

int32_t KyvStateMachineBase::collectAndSelect(const FrameCollection& how) {
    const char* tag = how.tag != nullptr ? how.tag : LOG_TAG;
    const std::vector<sp<KyvRequestFilterBase>> filters = getRequestFilters();
    // With singleFilter exactly one filter is accepted, so two are refused just like none.
    // Otherwise one or more will do.
    if (how.singleFilter ? filters.size() != 1 : filters.empty()) {
        // The text from collectionLine is used as the format, so its conversions must match the
        // arguments: a string and a size_t here, only the string for the other failures.
        __android_log_print(ANDROID_LOG_ERROR, tag, collectionLine(CollectionFailure::FilterCount), kOperation,
                            filters.size());
        collectionRefused("Invalid number of requests");
        return how.filterCountStatus;
    }
    if (how.needsCaptureManager && captureManager() == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, collectionLine(CollectionFailure::CaptureManager), kOperation);
        collectionRefused("Invalid capture Manager");
        return KYV_OBJECT_MISSING;
    }
    const int32_t guard = collectionGuard();
    // A guard status other than KYV_OK goes back to the caller unchanged, before any frame is
    // gathered and without a call to collectionRefused or collectionFailed.
    if (guard != KYV_OK) return guard;
    // Released on every way out, after the selection.
    std::optional<KyvDynamicRangeVotePause> votePause;
    // Built only on request, and before gathering, so the pause spans gatherFrames, frameSelection
    // and framesSelected.
    if (how.holdDynamicRangeVoting) votePause.emplace(getEngine());
    std::vector<sp<KyvFrameData_t>> frames;
    gatherFrames(filters, how, frames);
    if (!enoughFrames(frames)) {
        __android_log_print(ANDROID_LOG_ERROR, tag, collectionLine(CollectionFailure::TooFewFrames), kOperation);
        // Cleared ahead of collectionFailed, which therefore runs without the old candidates and
        // is handed just the gathered frames.
        clearCandidateFrames();
        collectionFailed(frames);
        return how.noFramesStatus;
    }
    frameSelection(frames);
    return framesSelected(frames);
}

const char* KyvStateMachineBase::collectionLine(CollectionFailure failure) const {
    switch (failure) {
        case CollectionFailure::FilterCount: return "%s Invalid number of requests %zu";
        case CollectionFailure::CaptureManager: return "%s: Invalid capture Manager";
        // Shares the return after the switch, which also gives a usable format for a value outside
        // the enumerators.
        case CollectionFailure::TooFewFrames: break;
    }
    return "%s: No frames found in request filter";
}

void KyvStateMachineBase::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                       const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    for (const auto& filter : filters) {
        if (filter == nullptr) continue;
        const auto& requests = filter->getRequests();
        // In dual camera mode only the first request counts: two requests with three frames each
        // offer three frames, not six. The size check also keeps front() away from an empty list.
        if (filter->isDualCameraMode() && requests.size() > 1) {
            gatherRequests({requests.front()}, how, out);
        } else {
            gatherRequests(requests, how, out);
        }
    }
}

// Appends to out and leaves the entries already there untouched. An empty accept keeps every frame
// that is not null.
void KyvStateMachineBase::gatherRequests(const std::vector<sp<Kyv_request_t>>& requests, const FrameCollection& how,
                                         std::vector<sp<KyvFrameData_t>>& out, const FrameCheck& accept) {
    for (const auto& request : requests) {
        if (request == nullptr) continue;
        // Straight into out: preprocessFrames may compare with what is there.
        const size_t first = out.size();
        if (how.skipUsedFrames) {
            preprocessFrames(request->frames, request->cameraId, out);
        } else {
            // The plain copy can bring null frames along; the loop below removes them.
            out.insert(out.end(), request->frames.begin(), request->frames.end());
        }
        // Compacts the new part in place, keeping its order. If out held 2 frames and the request
        // adds 3 with a null in the middle, first is 2, kept moves from 2 to 4, and the resize
        // leaves 4 frames.
        size_t kept = first;
        for (size_t i = first; i < out.size(); ++i) {
            if (out[i] != nullptr && (!accept || accept(*request, out[i]))) out[kept++] = out[i];
        }
        out.resize(kept);
    }
}

// Follows the order of requestIds and skips ids without a request, so the result can be shorter
// and its indexes need not match those of the ids.
std::vector<sp<Kyv_request_t>> KyvStateMachineBase::requestsOf(const sp<KyvRequestFilterBase>& filter,
                                                               const std::vector<uint32_t>& requestIds) {
    std::vector<sp<Kyv_request_t>> requests;
    if (filter == nullptr) return requests;
    for (uint32_t id : requestIds) {
        if (sp<Kyv_request_t> request = filter->getRequest(id)) requests.push_back(std::move(request));
    }
    return requests;
}

void KyvStateMachineBase::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "preprocessFrames", frame, cameraId);
}

// The frame must not be null, since it is dereferenced once detail logging is on.
void KyvStateMachineBase::logFrameLeftOutAs(const char* tag, const char* operation, const sp<KyvFrameData_t>& frame,
                                            const std::string& cameraId) const {
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) == 0) return;
    __android_log_print(ANDROID_LOG_DEBUG, tag,
                        "%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)", operation, frame->mTimestamp.load(), frame->mFrameId.load(), mName.c_str(), cameraId.c_str());
}

void KyvStateMachineBase::offerReferences(KyvSequence& sequence, bool skipKnown, const char* label, const char* tag) {
    std::vector<sp<KyvFrameData_t>> candidates = getCandidateFrames();
    std::vector<sp<KyvAlgConfigBase>> adapters = getAlgorithms();
    const bool detail = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0;
    // The comparison runs only with skipKnown. When it holds, the candidates are dropped and the
    // sequence receives nothing; the state machine itself is not cancelled here.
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
    // Dirtiness is asked per instance; without an identifier, instance 0 is used.
    const int32_t instance = mInstanceIdentifier ? mInstanceIdentifier->getInstance() : 0;
    for (const auto& frame : in) {
        if (frame == nullptr) continue;
        if (frame->isDirty(instance)) {
            logFrameLeftOut(frame, cameraId);
        } else {
            out.push_back(frame);
        }
    }
}

}  // namespace kyv
