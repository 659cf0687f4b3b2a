// KyvSmReprocessItem: offering reprocessed ring entries to a waiting state machine's reprocess filters.
#include "KyvSmReprocessItem.h"

#include <cinttypes>
#include <utility>
#include <vector>

#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStatus.h"

// Feeds ring entries to one waiting state machine until its reprocess filters are complete. Each
// offered entry goes to the filters that are still open, and from there to their open requests
// whose signature matches. Completion or cancellation is passed on through the callback given at
// construction, and done tells the caller that the item needs no more entries.
#define LOG_TAG "KyvRingBufferThread"
#include "KyvLog.h"

namespace kyv {

KyvSmReprocessItem::KyvSmReprocessItem(sp<KyvStateMachineBase> stateMachine, CollectionCompleted completed)
    : mStateMachine(std::move(stateMachine)), mCompleted(std::move(completed)) {}

bool KyvSmReprocessItem::isReprocessExpectedTimeStamp(int64_t timestamp) {
    return mStateMachine && mStateMachine->isReprocessExpectedTimeStamp(timestamp);
}

// The result and done are separate: KYV_OK with done false means keep waiting, and an error also
// leaves done false.
int32_t KyvSmReprocessItem::offerReprocessEntry(const std::string& cameraId, const EntryPtr& entry, bool& done) {
    constexpr const char* kName = "newReprocessData";
    done = false;
    if (!mStateMachine) {
        done = true;
        return KYV_OK;
    }
    const char* camera = cameraId.c_str();
    // Cancellation is only noticed when an entry is offered; it then counts as completion, and the
    // filters are not touched.
    if (mStateMachine->core().getState() == KYV_SM_STATE_CANCEL) {
        KYV_LOGD("%s: SM in cancel", kName);
        if (mCompleted) mCompleted(mStateMachine);
        done = true;
        return KYV_OK;
    }
    const std::vector<std::shared_ptr<KyvReprocessFilterBase>> filters = mStateMachine->getReprocessFilters();
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] checking %zu filters", kName, camera, filters.size());
    // Starts true, so a state machine without filters completes on the first entry offered.
    bool allCompleted = true;
    for (const auto& filter : filters) {
        if (filter && !filter->checkReprocessFiltersCompleted()) {
            const int32_t rc = processReprocessWithFrameData(cameraId, filter, entry);
            // The first failure ends the offer: later filters do not see this entry and completion
            // is not reported.
            if (rc != 0) return rc;
        }
        // Asked again because the entry just added may have completed the filter. A null filter
        // counts as complete so that it cannot block the rest. With two filters, one completed and
        // one still open, allCompleted goes from true to false and the item waits for another
        // entry.
        const bool completed = !filter || filter->checkReprocessFiltersCompleted();
        KYV_LOGDD(KYV_LOGDD_RING, "%s: SM this filter completed = %d", kName, completed ? 1 : 0);
        allCompleted = allCompleted && completed;
    }
    if (allCompleted) {
        KYV_LOGD("%s: [%s] SM reprocess collection complete", kName, camera);
        if (mCompleted) mCompleted(mStateMachine);
        done = true;
    } else {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] X SM all filters completed = %d", kName, camera, 0);
    }
    return KYV_OK;
}

// Relies on offerReprocessEntry having checked mStateMachine, which is used below without a null
// test.
int32_t KyvSmReprocessItem::processReprocessWithFrameData(const std::string& cameraId,
                                                          const std::shared_ptr<KyvReprocessFilterBase>& filter,
                                                          const EntryPtr& entry) {
    constexpr const char* kName = "processReprocessWithFrameData";
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", kName);
    if (!filter) {
        KYV_LOGE("%s: missing filter", kName);
        return KYV_ERR_INVALID;
    }
    if (!entry) {
        KYV_LOGE("%s: missing ringbuffer entry", kName);
        return KYV_ERR_INVALID;
    }
    // A copy: adding frames changes the requests while they are walked.
    const std::vector<std::shared_ptr<Kyv_reprocess_request_t>> requests = filter->getRequests();
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] checking %zu requests", kName, cameraId.c_str(), requests.size());
    for (const auto& request : requests) {
        // Checked before each request, since a frame added in an earlier round can complete the
        // filter and leave the rest unneeded.
        if (filter->checkReprocessFiltersCompleted()) break;
        if (!request || request->isCompleted()) continue;
        std::shared_ptr<KyvRingBufferThread::Kyv_ringBuffer_entry_t> offered = entry;
        // A mismatch is not an error; if no request matches, the result is still KYV_OK.
        if (!filter->matchReprocessSignature(request, offered)) continue;
        const std::shared_ptr<KyvInstanceIdentifierBase> id = mStateMachine->getInstanceIdentifier();
        KYV_LOGD("%s: [%s] [%s, jobId=0x%X] adding matched reprocess frame ts=%" PRId64, kName,
                 entry->fullFrame ? entry->fullFrame->getCameraId().c_str() : cameraId.c_str(),
                 mStateMachine->getName().c_str(), id ? static_cast<uint32_t>(id->getJobId()) : 0u,
                 entry->fullFrame ? entry->fullFrame->getTimestamp() : entry->timestamp);
        // The loop does not stop after a match, so one entry can serve several requests of the
        // same filter.
        request->addFrame(entry);
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: X", kName);
    return KYV_OK;
}

}  // namespace kyv
