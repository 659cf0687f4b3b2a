// Kyv_request_t: completion, adding matched frames as private copies, and the record's debug lines.
#include "Kyv_request_t.h"

#include <cinttypes>
#include <memory>

#include "KyvCacheFrames.h"
#include "KyvCameraTags.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvFrameData.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"

// Collects frames for one request until enough are held. A frame offered to addFrameToRequest
// first passes preCheck, then goes to addFrame or, for streamed background work, to
// addFrameForCache; both skip a timestamp already held, store a copy of the record in frames and
// call checkCompleted. The state machine is told after the add, so it finds completed up to date.
// The other methods read the request for its newest tagged sensor time and for debug output.
#define LOG_TAG "KyvRequestFilterNormal"
#include "KyvLog.h"

namespace kyv {

namespace {

// " <label>[<id>]=GOOD" per entry of a metadata map, " <label>[]=empty" without entries.
template <typename Map>
void describeEntries(std::string& text, const char* label, const Map& map) {
    if (map.empty()) {
        text += std::string(" ") + label + "[]=empty";
        return;
    }
    // A camera with an entry but no value reads differently from an empty map, for example "
    // full[0]=GOOD full[1]=null".
    for (const auto& [cameraId, value] : map) {
        text += std::string(" ") + label + "[" + cameraId + "]=" + (value ? "GOOD" : "null");
    }
}

}  // namespace

Kyv_request_t::~Kyv_request_t() = default;

// Sets the flag but does not clear it. With completeWithoutFrames set, the next call completes the
// request even when no frame is held.
void Kyv_request_t::checkCompleted() {
    if (static_cast<int64_t>(frames.size()) >= numFrame || completeWithoutFrames) completed = true;
}

// Default of the hook that can refuse a frame; Kyv_EN_request_t makes its sharpness selection at
// this point.
bool Kyv_request_t::preCheck(const sp<KyvFrameData_t>& /*frame*/, const sp<KyvStateMachineBase>& /*stateMachine*/) {
    return true;
}

void Kyv_request_t::addFrameToRequest(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine) {
    if (stateMachine == nullptr) {
        KYV_LOGE("%s: null state machine pointer!", __func__);
        return;
    }
    if (!preCheck(frame, stateMachine)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: preCheck not match", __func__);
        // A refused frame can still finish the request. Kyv_EN_request_t counts refused frames it
        // has examined, so with numFrame 5, frameRequired 2 and two frames held, a refused fifth
        // one completes it.
        checkCompleted();
        return;
    }
    // A state machine bound for the busy background thread with the
    // streaming cache has its frames cached as they are collected.
    const sp<KyvSequence> sequence = stateMachine->getSequence();
    KyvCaptureManagerIntf* manager = sequence != nullptr ? sequence->getCaptureManager() : nullptr;
    if (manager == nullptr) {
        KYV_LOGE("%s: null captureManager pointer!", __func__);
        return;
    }
    if (stateMachine->getBgProcessTarget() != KYV_BG_PROCESS_NORMAL && stateMachine->core().usesStreamingCache() &&
        manager->isBGProcessingRequired(stateMachine)) {
        addFrameForCache(frame, stateMachine);
    } else {
        addFrame(frame);
    }
    // Raised with the offered record, not the stored copy, and also when the add skipped a
    // duplicate timestamp.
    stateMachine->frameAddedEvent(frame, id);
}

void Kyv_request_t::addFrameForCache(const sp<KyvFrameData_t>& frame, const sp<KyvStateMachineBase>& stateMachine) {
    if (stateMachine == nullptr) {
        KYV_LOGE("%s: null stateMachine pointer", __func__);
        return;
    }
    if (frame == nullptr) return;
    const int64_t timestamp = frame->mTimestamp.load();
    for (const auto& held : frames) {
        if (held->mTimestamp.load() == timestamp) return;
    }
    // One empty full-frame entry refuses the whole record. The check comes before the copy and the
    // push, so a refusal leaves frames unchanged and starts no pass.
    for (const auto& entry : frame->mFullFrames.copy()) {
        if (entry.second == nullptr) {
            KYV_LOGE("%s: [%s] null KyvPixelFrameData ts=%" PRId64, __func__, entry.first.c_str(), timestamp);
            return;
        }
    }
    // The request and the cache pass share this copy, so moving its pixels to a file leaves the
    // ring's own record as it was.
    const sp<KyvFrameData_t> copy = sp<KyvFrameData_t>::make(*frame);
    frames.push_back(copy);
    // Each frame gets its own front, because a front refuses a second start while its pass runs.
    // The core takes a share in it before the start; otherwise the front would go when this method
    // returns, and its destructor waits for the running pass.
    auto front = std::make_shared<KyvCacheFrames>(stateMachine->getEngine());
    stateMachine->core().addCacheFrames(front);
    front->startCache({copy}, stateMachine->getInstanceIdentifier(), nullptr);
    // The pass runs on its own thread, so completed means that the frames are collected, not that
    // they are cached yet.
    checkCompleted();
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: ts=%" PRId64 " is added", __func__, timestamp);
}

void Kyv_request_t::addFrame(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) return;
    const int64_t timestamp = frame->mTimestamp.load();
    for (const auto& held : frames) {
        if (held->mTimestamp.load() == timestamp) return;
    }
    frames.push_back(sp<KyvFrameData_t>::make(*frame));
    checkCompleted();
}

// Only raises ts, so the caller's starting value acts as a floor. Starting from 0 with tagged
// results at 100 and 200 and an untagged one at 300, it ends at 200.
void Kyv_request_t::getLatestTaggedResultTimeStamp(int64_t& ts) const {
    for (const sp<KyvFrameData_t>& frame : frames) {
        if (frame == nullptr) continue;
        const auto request = frame->getCaptureRequest(cameraId);
        if (!request || request->getRequestTag() == -1) continue;
        const auto result = frame->getCaptureResult(cameraId);
        int64_t timestamp = 0;
        if (!result) continue;
        const int rc = result->get<int64_t>(ANDROID_SENSOR_TIMESTAMP, timestamp);
        if ((rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY) && timestamp > ts) ts = timestamp;
    }
}

void Kyv_request_t::DEBUG_logInfo() const {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s: request filter: valid=%d, completed=%d, descending search=%d, id=%d, numFrame=%d, "
              "numFramesToRequest=%d postFramesRequired=%d,collectFromStreaming=%d frameType=%d",
              __func__, valid, completed, descendingSearch, static_cast<int32_t>(id), numFrame, numFramesToRequest,
              postFramesRequired, collectFromStreaming, frameType);
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s: request filter: timeLower=%" PRId64 ", timeUpper=% " PRId64
              ", numFramesFound=%zu, af-focused=%d, af-lensNotMoving=%d, af-lock=%d, ae-converged=%d, ae-lock=%d",
              __func__, timeLower, timeUpper, frames.size(), afFocused, afLensNotMoving, afLock, aeConverged, aeLock);
    if (postFramesRequired && captureRequest) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: request filter: gain=%d, exp= %" PRId64, __func__,
                  captureRequest->sensitivity, captureRequest->exposureTime);
    }
}

void Kyv_request_t::DEBUG_requestFrames() const {
    // Leaves before the metadata maps are copied and the strings built, so the method costs little
    // while this log group is off.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_REQUEST_FILTER) == 0) return;
    for (const auto& frame : frames) {
        std::string text = "Kyv_request_t:";
        text += " ts=" + std::to_string(frame->mTimestamp.load());
        text += " alt-ts=" + std::to_string(frame->mAltTimestamp.load());
        text += frame->getPreviewFrame() != nullptr ? " preview=GOOD" : " preview=null";
        describeEntries(text, "full", frame->mFullFrames.copy());
        describeEntries(text, "req", frame->mCaptureRequests.copy());
        describeEntries(text, "res", frame->mCaptureResults.copy());
        __android_log_print(ANDROID_LOG_DEBUG, "KyvStateMachineBase", "%s: %s", __func__, text.c_str());
    }
}

}  // namespace kyv
