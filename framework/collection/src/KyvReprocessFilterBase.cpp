// KyvReprocessFilterBase and Kyv_reprocess_request_t: building reprocess requests and matching reprocessed ring entries.
#include "KyvReprocessFilterBase.h"

#include <algorithm>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStateMachineBase.h"

#define LOG_TAG "KyvReprocessFilterBase"
#include "KyvLog.h"

namespace kyv {

namespace {
// Marks a capture request that carries no tag. It needs its own test because -1 has all bits set,
// so masking it would give 0x7FFF0000 for the job and 0xFFFF for the instance, which a real
// request could hold.
constexpr int32_t kUntagged = -1;
// The two masks do not overlap and both leave out bit 31. A tag of 0x00050003 splits into job part
// 0x00050000 and instance 3.
constexpr uint32_t kJobBits = 0x7FFF0000u;
constexpr uint32_t kInstanceBits = 0xFFFFu;
}  // namespace

// ---------------------------------------------------------------- request record

void Kyv_reprocess_request_t::addFrame(const std::shared_ptr<RingEntry>& entry) {
    // A null entry is dropped without counting towards numFrame, and the completed flag is left as
    // it was.
    if (!entry) return;
    // Duplicates are not filtered, so adding the same entry twice counts as two frames. Frames
    // that arrive after completion are still appended.
    frameSets.push_back(Kyv_reprocess_request_frameSet_t{entry->fullFrame, entry->request, entry->result});
    checkSetCompleted();
}

void Kyv_reprocess_request_t::checkSetCompleted() {
    // The clamp comes before the cast because a negative numFrame turned into size_t would be a
    // huge count that is never reached. With numFrame 3 the third frame completes the request;
    // with 0 or less, the first call does. The flag is only ever raised here, never lowered.
    if (frameSets.size() >= static_cast<size_t>(std::max(numFrame, 0))) completed = true;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] req numFrames=%d cur numFrames=%d completed=%d", "checkSetCompleted",
              cameraId.c_str(), numFrame, static_cast<int>(frameSets.size()), completed ? 1 : 0);
}

// Returns the stored flag without counting again. Code that changes numFrame or frameSets directly
// must call checkSetCompleted() for the answer to follow.
bool Kyv_reprocess_request_t::isCompleted() const {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] req numFrames=%d cur numFrames=%d completed=%d", "isCompleted",
              cameraId.c_str(), numFrame, static_cast<int>(frameSets.size()), completed ? 1 : 0);
    return completed;
}

// Compares against the timestamp of the full frame itself, whereas matchReprocessTimestamp() uses
// the ring entry's own field. Sets without a full frame are skipped, since addFrame() stores them
// unchecked.
bool Kyv_reprocess_request_t::findFrame(int64_t timestamp) const {
    return std::any_of(frameSets.begin(), frameSets.end(), [timestamp](const Kyv_reprocess_request_frameSet_t& set) {
        return set.fullFrame && set.fullFrame->getTimestamp() == timestamp;
    });
}

// The expected job, instance, edge and nr values are printed whether or not their checks are
// enabled, so seeing a value here does not mean it takes part in matching.
void Kyv_reprocess_request_t::DEBUG_logInfo() const {
    KYV_LOGDD(KYV_LOGDD_REPROCESS,
              "%s: [%s] valid=%d, completed=%d, filterType=%d, numFrame=%d, frameType=%d colorSpace=%d "
              "numFramesFound=%zu (expected: jobId=%#08X instanceId=%d edge=%d nr=%d)",
              "DEBUG_logInfo", cameraId.c_str(), valid ? 1 : 0, completed ? 1 : 0, filterType, numFrame, frameType,
              colorSpace, frameSets.size(), jobId, static_cast<int>(instanceId), static_cast<int>(edge),
              static_cast<int>(nr));
}

// ---------------------------------------------------------------- filter

KyvReprocessFilterBase::KyvReprocessFilterBase(KyvStateMachineBase* stateMachine, KyvReprocessEngineIntf* engine,
                                               uint32_t filterType)
    : mStateMachine(stateMachine), mFilterType(filterType), mEngine(engine) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: constructor ", "KyvReprocessFilterBase");
}

KyvReprocessFilterBase::~KyvReprocessFilterBase() {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: destructor", "~KyvReprocessFilterBase");
}

int32_t KyvReprocessFilterBase::addReprocess(std::vector<std::shared_ptr<Kyv_reprocess_request_t>>& requests) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s", "addReprocess");
    // The shared pointers are copied, so the caller's vector stays intact and both sides refer to
    // the same request objects: a frame added through one is visible through the other. Null
    // elements are accepted and skipped by the loops that read mRequests.
    mRequests.insert(mRequests.end(), requests.begin(), requests.end());
    return 0;
}

int32_t KyvReprocessFilterBase::addReprocess(std::shared_ptr<Kyv_reprocess_request_t> request) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s", "addReprocess");
    mRequests.push_back(std::move(request));
    return 0;
}

// Builds a request from the given criteria but does not queue it; it counts in the completion and
// frame queries only after being passed to addReprocess().
std::shared_ptr<Kyv_reprocess_request_t> KyvReprocessFilterBase::constructSimpleRequest(
        std::string cameraId, bool tagged, int64_t /*ts*/, unsigned numFrames, bool checkEdge, unsigned char edge,
        bool checkNr, unsigned char nr) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s", "constructSimpleRequest");
    // The engine is only tested for presence and contributes nothing to the request. Callers have
    // to handle the null result.
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", "constructSimpleRequest");
        return nullptr;
    }
    auto request = std::make_shared<Kyv_reprocess_request_t>();
    // Without this flag checkRequestAndEntry() rejects the request and no entry can match it.
    request->valid = true;
    request->cameraId = std::move(cameraId);
    request->filterType = static_cast<int32_t>(mFilterType);
    request->numFrame = static_cast<int32_t>(numFrames);
    request->checkEdge = checkEdge;
    request->edge = edge;
    request->checkNr = checkNr;
    request->nr = nr;
    const std::shared_ptr<KyvInstanceIdentifierBase> identifier =
            mStateMachine != nullptr ? mStateMachine->getInstanceIdentifier() : nullptr;
    // If the identifier cannot be obtained, a tagged request is still returned, but with its id
    // checks not enabled here.
    if (tagged && identifier) {
        request->jobIdValid = true;
        // The full job id is kept, and masking waits until matchReprocessTag(). The instance is
        // narrowed to the 16 bits the tag can hold, so 0x10002 becomes 2.
        request->jobId = static_cast<uint32_t>(identifier->getJobId());
        request->instanceIdValid = true;
        request->instanceId = static_cast<uint16_t>(identifier->getInstance());
    }
    request->DEBUG_logInfo();
    return request;
}

bool KyvReprocessFilterBase::matchReprocessSignature(std::shared_ptr<Kyv_reprocess_request_t> request,
                                                     std::shared_ptr<RingEntry>& entry) {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: E", "matchReprocessSignature");
    const bool matched = matchSimpleRequest(request, entry);
    // The entry has not been validated on this path, so a null one is logged with an empty camera
    // id.
    KYV_LOGDD(KYV_LOGDD_REPROCESS, matched ? "%s: [%s] X matched" : "%s: [%s] X not matched", "matchReprocessSignature",
              entry ? entry->cameraId.c_str() : "");
    return matched;
}

// Runs the four criteria in turn and stops at the first that fails. The camera comparison goes
// first, so entries from other cameras drop out before the later steps can log errors about a
// missing capture request or result. A match only yields true; the entry is not added to the
// request.
bool KyvReprocessFilterBase::matchSimpleRequest(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                                const std::shared_ptr<RingEntry>& entry) {
    constexpr const char* kName = "matchSimpleRequest";
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: E", kName);
    if (!request || !entry) {
        KYV_LOGE("%s: missing request", kName);
        return false;
    }
    // Points into the entry's own string, so it must not be used after the entry is gone or its
    // cameraId changes.
    const char* camera = entry->cameraId.c_str();
    if (!matchReprocessCameraId(request, entry)) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] X camera id not matched", kName, camera);
        return false;
    }
    if (!matchReprocessTag(request, entry)) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] X tag not matched", kName, camera);
        return false;
    }
    if (!matchReprocessAlgorithms(request, entry)) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] X algorithms not matched", kName, camera);
        return false;
    }
    if (!matchReprocessTimestamp(request, entry)) {
        KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] X timestamp not matched", kName, camera);
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] X matched", kName, camera);
    return true;
}

// Shared precondition of the individual match steps, which lets each be called on its own. The
// test argument is the caller's name, used in the error log. The null test on the request must
// precede the read of its valid flag.
bool KyvReprocessFilterBase::checkRequestAndEntry(const char* test,
                                                  const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                                  const std::shared_ptr<RingEntry>& entry) {
    if (!request) {
        KYV_LOGE("%s: missing reprocess request", test);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", test);
        return false;
    }
    if (!entry) {
        KYV_LOGE("%s: missing ringbuffer entry", test);
        return false;
    }
    return true;
}

bool KyvReprocessFilterBase::matchReprocessCameraId(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                                    const std::shared_ptr<RingEntry>& entry) {
    constexpr const char* kName = "matchReprocessCameraId";
    if (!checkRequestAndEntry(kName, request, entry)) return false;
    if (entry->cameraId != request->cameraId) return false;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] matched", kName, entry->cameraId.c_str());
    return true;
}

bool KyvReprocessFilterBase::matchReprocessTag(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                               const std::shared_ptr<RingEntry>& entry) {
    constexpr const char* kName = "matchReprocessTag";
    if (!checkRequestAndEntry(kName, request, entry)) return false;
    if (!entry->request) {
        KYV_LOGE("%s: missing reprocess capture request", kName);
        return false;
    }
    const int32_t tag = entry->request->getRequestTag();
    // Example: tag 0x00050003 matches job id 0x0005ABCD with instance 3, because the low half of
    // the job id is ignored. Each id is compared only when its own valid flag is set.
    const uint32_t bits = static_cast<uint32_t>(tag);
    // The tag word carries only the job id's bits 16 to 30.
    if (request->jobIdValid && (tag == kUntagged || (bits & kJobBits) != (request->jobId & kJobBits))) return false;
    if (request->instanceIdValid && (tag == kUntagged || (bits & kInstanceBits) != request->instanceId)) return false;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] matched", kName, entry->cameraId.c_str());
    return true;
}

bool KyvReprocessFilterBase::matchReprocessAlgorithms(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                                      const std::shared_ptr<RingEntry>& entry) {
    constexpr const char* kName = "matchReprocessAlgorithms";
    if (!checkRequestAndEntry(kName, request, entry)) return false;
    // The capture request is required even when neither mode is checked, so an entry without one
    // never matches.
    if (!entry->request) {
        KYV_LOGE("%s: missing reprocess capture request", kName);
        return false;
    }
    const char* camera = entry->cameraId.c_str();
    if (request->checkEdge) {
        uint8_t edge = 0;
        // A nonzero return means the mode could not be read. Rejecting here keeps the initial 0
        // from being compared as though it were a real setting.
        if (entry->request->get(ANDROID_EDGE_MODE, edge) != 0) {
            KYV_LOGE("%s: get edge mode failure", kName);
            return false;
        }
        if (edge != request->edge) {
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] edge mode mismatch %d to %d", kName, camera,
                      static_cast<int>(edge), static_cast<int>(request->edge));
            return false;
        }
    }
    // Independent of the edge check: with both enabled, both modes have to agree, and a disabled
    // one accepts any value.
    if (request->checkNr) {
        uint8_t nr = 0;
        if (entry->request->get(ANDROID_NOISE_REDUCTION_MODE, nr) != 0) {
            KYV_LOGE("%s: get noise reduction mode failure", kName);
            return false;
        }
        if (nr != request->nr) {
            KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] noise reduction mode mismatch %d to %d", kName, camera,
                      static_cast<int>(nr), static_cast<int>(request->nr));
            return false;
        }
    }
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] matched", kName, camera);
    return true;
}

bool KyvReprocessFilterBase::matchReprocessTimestamp(const std::shared_ptr<Kyv_reprocess_request_t>& request,
                                                     const std::shared_ptr<RingEntry>& entry) {
    constexpr const char* kName = "matchReprocessTimestamp";
    if (!checkRequestAndEntry(kName, request, entry)) return false;
    // Tested before the timestamp list, so an entry without a result is rejected even if the
    // request names no timestamps.
    if (!entry->result) {
        KYV_LOGE("%s: missing reprocess capture result", kName);
        return false;
    }
    // An empty list means no restriction by time. Otherwise the entry's timestamp must equal one
    // of the listed values exactly, with no tolerance.
    if (request->timestamps.empty()) return true;
    const auto& list = request->timestamps;
    if (std::find(list.begin(), list.end(), entry->timestamp) == list.end()) return false;
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s: [%s] matched", kName, entry->cameraId.c_str());
    return true;
}

// True when no request is still pending, which includes an empty list. One incomplete request is
// enough to give false.
bool KyvReprocessFilterBase::checkReprocessFiltersCompleted() {
    for (const auto& request : mRequests) {
        if (request && !request->isCompleted()) return false;
    }
    return true;
}

bool KyvReprocessFilterBase::areReprocessFiltersFramesEmpty() {
    KYV_LOGDD(KYV_LOGDD_REPROCESS, "%s", "areReprocessFiltersFramesEmpty");
    // Also true when no requests were added, so this result alone does not tell "nothing matched
    // yet" from "nothing asked for".
    return std::none_of(mRequests.begin(), mRequests.end(),
                        [](const auto& request) { return request && !request->frameSets.empty(); });
}

// Joins the frame sets in the order requests were added, then in the order frames were added to
// each. Requests that are not yet completed contribute too, and an entry added to two requests
// appears twice. The returned vector is separate, so resizing it leaves the requests unchanged.
std::vector<Kyv_reprocess_request_frameSet_t> KyvReprocessFilterBase::getAllFrames() {
    std::vector<Kyv_reprocess_request_frameSet_t> all;
    for (const auto& request : mRequests) {
        if (request) all.insert(all.end(), request->frameSets.begin(), request->frameSets.end());
    }
    return all;
}

}  // namespace kyv
