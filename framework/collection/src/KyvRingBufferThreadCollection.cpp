// KyvRingBufferThread: frame collection for the capture state machines (reserve cache, ring scan, post frames, previews, host requests).
#define LOG_TAG "KyvRingBufferThread"

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <map>
#include <utility>

#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLog.h"
#include "KyvRequestFilterBase.h"
#include "KyvRingBufferThread.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "KyvTime.h"
#include "KyvTraceSection.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Collects camera frames for state machines. The posting methods wrap their arguments in messages,
// and the recv methods unpack these and call the matching handler. A state machine handed over is
// served from the reserve cache or, unless it needs post frames, from a scan of the ring.
// Otherwise it waits in mPendingFilterItems until a post frame, a preview time, a time limit, a
// removal or a cancel ends the wait. The handlers guard that list with mStreamMutex and the
// reserve cache with mReserveMutex; where both are held, mStreamMutex is taken first, and new code
// must keep that order.
static_assert(KyvRingBufferThread::kHostRequestFramesMax == 2 * kKyvFrameCountMax,
              "the sum of two frame counts, each at most kKyvFrameCountMax");

namespace {
constexpr uint32_t kLogReserve = KYV_LOGDD_REQUEST_FILTER;
// A newly arrived frame has no search direction, so offerPostFrame offers it to ascending and
// descending requests alike.
constexpr uint32_t kPassBoth = KyvRingBufferThread::kSearchAscend | KyvRingBufferThread::kSearchDescend;
// The start values are inverted on purpose, lower bound at the int64 maximum and upper bound at
// the minimum, so the first widen replaces both. Widening with 100..200 gives exactly 100..200. If
// nothing widens the window, the upper bound stays below practically every timestamp, and the
// waiting loops then treat the window as past.
constexpr int64_t kWindowStartMin = std::numeric_limits<int64_t>::max();
constexpr int64_t kWindowStartMax = std::numeric_limits<int64_t>::min();

// Progress lines printed at error priority, under the ring's debug bit.
#define RING_LOGDE(...)                                                                                      \
    do {                                                                                                     \
        if ((::kyv::gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_RING) != 0) KYV_LOGE(__VA_ARGS__); \
    } while (0)

// Grows the window to the hull of itself and lower..upper, gaps included: 100..200 widened by
// 500..600 becomes 100..600. It does not shrink, so callers reset to the start values for each
// state machine.
void widen(int64_t& minTs, int64_t& maxTs, int64_t lower, int64_t upper) {
    minTs = std::min(minTs, lower);
    maxTs = std::max(maxTs, upper);
}

// Requests whose bounds are both 0 stand for "no time window". The test works on the widened hull,
// so one 0..0 request beside one of 100..200 yields 0..200, which counts as a real window ending
// at 200.
bool isNoWindow(int64_t minTs, int64_t maxTs) { return minTs == 0 && maxTs == 0; }

bool ringBufferThreadCollectionIsCancelled(const sp<KyvStateMachineBase>& sm) {
    return sm->core().getState() == KYV_SM_STATE_CANCEL;
}

// Called just before a collection is reported complete, so that the filters can show what they
// gathered.
void debugFilterRequestFrames(const sp<KyvStateMachineBase>& sm) {
    for (const auto& filter : sm->getRequestFilters()) {
        if (filter != nullptr) filter->DEBUG_filterRequestFrames();
    }
}

// How long until the windows of sm's open requests (neither completed nor
// complete without frames) close, read on the clock their filters built them
// on; 0 when they have closed or there is none.
int64_t openWindowsLeftNs(const sp<KyvStateMachineBase>& sm) {
    // Starting at 0 also sets the floor: a window that closed in the past gives a negative
    // difference and is dropped by the max below.
    int64_t left = 0;
    for (const auto& filter : sm->getRequestFilters()) {
        if (filter == nullptr) continue;
        int64_t upper = 0;
        for (const auto& request : filter->getRequests()) {
            if (request == nullptr || request->completed || request->completeWithoutFrames) continue;
            upper = std::max(upper, request->timeUpper);
        }
        // Each filter is measured on its own clock, so the subtraction is done per filter and only
        // the remaining times are compared. With open upper bounds 500 and 800 and a filter clock
        // of 600, this filter has 200 ns left. The saturated subtraction keeps an upper bound near
        // the int64 limit from wrapping.
        if (upper > 0) left = std::max(left, kyvSubSaturated(upper, filter->getCurrentTimeNanos()));
    }
    return left;
}

}  // namespace

// ---------------------------------------------------------------- posting

int32_t KyvRingBufferThread::addSmFilters(const sp<KyvStateMachineBase>& sm, int64_t delayUs) {
    // Checks and posts only; the collection itself starts in handleSmFiltersRequest when the
    // message arrives. The return value is 0 even when nothing was posted, so a caller cannot tell
    // a refusal from it.
    KYV_LOGDD(KYV_LOGDD_RING, "addSmFilters");
    if (sm == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return 0;
    }
    // A state machine that is not collecting gets no message and no completion from here.
    // processFilterWithFrameData tests the same flag again, because it can change between posting
    // and matching.
    if (!sm->core().activeFrameCollection.load()) {
        KYV_LOGD("%s: state machine - %s not actively collect frame", __func__, sm->getName().c_str());
        return 0;
    }
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatSmFilters, sp<KyvHandler>(this));
    // The key is shared by the hand-over, removal and time limit messages. The first two carry the
    // state machine itself, the time limit message a TimeLimitPass, so sender and receiver must
    // agree on the type for each message.
    msg->setObject("statemachine", sp<RefBase>(sm));
    msg->post(delayUs);
    return 0;
}

int32_t KyvRingBufferThread::rmSmFilters(const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    // Does not test for null here: recvRmSmFiltersRequest logs and drops a message in which it
    // finds no state machine.
    KYV_LOGDD(KYV_LOGDD_RING, "rmSmFilters");
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatRmSmFilters, sp<KyvHandler>(this));
    msg->setObject("statemachine", sp<RefBase>(sm));
    // The message carries the flag as an integer; the receiver treats exactly 1 as true and a
    // missing value as false.
    msg->setInt32("forceComplete", forceComplete ? 1 : 0);
    msg->post();
    return 0;
}

int32_t KyvRingBufferThread::cacheReserveFrames(const std::vector<sp<KyvFrameData>>& frames) {
    // Works directly on the calling thread rather than through a message, which is why the cache
    // has its own mutex. The frames are there for a hand-over that is handled after this call
    // returns.
    std::lock_guard<std::mutex> lock(mReserveMutex);
    for (const sp<KyvFrameData>& frame : frames) {
        // The value -1 is only for the log line, marking a frame without data. Such a frame is
        // still stored; the reserve lookup passes over it and expireReserveFrames drops it at the
        // next preview.
        const int64_t ts = frame != nullptr && frame->getData() ? frame->getData()->mTimestamp.load() : -1;
        KYV_LOGDD(kLogReserve, "%s: ts=%" PRId64, __func__, ts);
    }
    KYV_LOGDD(kLogReserve, "%s: reserve cache size=%zu", __func__, mReserveCache.size());
    // Appends without looking for duplicates. Two entries with the same timestamp serve two
    // requests, as checkCollectionFromReserve takes out one entry per match, oldest insertion
    // first.
    mReserveCache.insert(mReserveCache.end(), frames.begin(), frames.end());
    return 0;
}

int32_t KyvRingBufferThread::newPreviewData(const sp<KyvPixelFrameData>& preview) {
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatNewPreview, sp<KyvHandler>(this));
    msg->setObject("previewBuffer", sp<RefBase>(preview));
    msg->post();
    return 0;
}

int32_t KyvRingBufferThread::sendFullFrameRequest(const std::string& cameraId,
                                                  const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                                  Kyv_skipPattern_e skipPattern,
                                                  const std::vector<Kyv_CaptureRequest_t>& requests) {
    // The identifier is dereferenced below, both for the log and for the copy put in the message,
    // so a null one has to be turned away first.
    if (identifier == nullptr) {
        KYV_LOGE("%s: [%s] missing instance", __func__, cameraId.c_str());
        return KYV_ERR_INVALID;
    }
    KYV_LOGDD(KYV_LOGDD_RING,
              "%s: [%s] jobId=%#08X instanceId=%#04X instanceType=%d skipPattern=%d requestPattern.size=%zu", __func__,
              cameraId.c_str(), static_cast<uint32_t>(identifier->getJobId()),
              static_cast<uint32_t>(identifier->getInstance()), identifier->getType(), static_cast<int>(skipPattern),
              requests.size());
    // Every payload is an owned value: a message dropped at stop frees them.
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatFullFrameRequest, sp<KyvHandler>(this));
    msg->setString("cameraId", cameraId);
    // Copies the identifier into a reference-counted object, because the message holds sp objects
    // while the caller has a shared_ptr. recvFullFrameRequest makes the opposite conversion.
    msg->setObject("instance", sp<RefBase>(sp<KyvInstanceIdentifierBase>::make(*identifier)));
    msg->setInt32("skipPattern", static_cast<int32_t>(skipPattern));
    // VectorPass wraps the vector so that it can travel as a message object.
    msg->setObject("requestPattern", sp<RefBase>(sp<VectorPass>::make(requests)));
    msg->post();
    return 0;
}

// ---------------------------------------------------------------- hand-over

int32_t KyvRingBufferThread::handleSmFiltersRequest(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return 0;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    if (mEngine->getFrameHist() == nullptr) {
        KYV_LOGE("%s: missing frame history", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    // A cancelled state machine is still reported to the engine, so its owner hears of an end.
    // This uses the engine directly and not completeCollection, because no dual instance has been
    // added yet and none may be given back.
    if (ringBufferThreadCollectionIsCancelled(sm)) {
        KYV_LOGD("%s: SM in cancel", __func__);
        mEngine->postFrameCollectionCompleted(sm, false);
        return 0;
    }

    // Held from here to the end of the method, so no frame or preview handler that takes this lock
    // can run between the ring scan and the entry into the pending list. A frame arriving in that
    // gap would otherwise be missed by both.
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // A single request marked for the reserve settles the whole state machine here, even if its
    // frame was not found. The ring is not scanned and the state machine does not enter the
    // pending list.
    if (checkCollectionFromReserve(sm)) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: SM filter collection complete (cached)", __func__);
        debugFilterRequestFrames(sm);
        mEngine->postFrameCollectionCompleted(sm, false);
        return 0;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = getKyvConfiguration();
    if (!config) return KYV_ERR_NOT_OPEN;
    const std::string keyStream = config->getKeyStream();
    checkAndAddDualInstance(sm);

    const std::vector<sp<KyvRequestFilterBase>> filters = sm->getRequestFilters();
    // Frames still to come are wanted in this case, so the frames already in the ring are not
    // scanned at all and the state machine goes straight to the pending list.
    const bool postFrames = checkPostFramesRequired(filters);
    if (!postFrames) {
        int64_t filterMinTs = kWindowStartMin;
        int64_t filterMaxTs = kWindowStartMax;
        int64_t ringbufMinTs = kWindowStartMin;
        int64_t ringbufMaxTs = kWindowStartMax;
        bool satisfied = false;
        scanRingBuffer(sm, keyStream, filterMinTs, filterMaxTs, ringbufMinTs, ringbufMaxTs, satisfied);

        const bool noWindow = isNoWindow(filterMinTs, filterMaxTs);
        // The filter window lies inside the span of ring timestamps, ends included: 100..200 is
        // inside 50..300, while 100..400 is not, since frames up to 400 may still arrive.
        const bool inside = filterMinTs >= ringbufMinTs && filterMaxTs <= ringbufMaxTs;
        if (noWindow || satisfied || inside) {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: SM filter collection complete (ringbuffer inclusive)", __func__);
            if (noWindow) KYV_LOGDD(KYV_LOGDD_RING, "%s: decision (filterMinTs == 0 && filterMaxTs == 0)", __func__);
            if (inside) {
                KYV_LOGDD(KYV_LOGDD_RING,
                          "%s: decision (filterMinTs %" PRId64 " >= ringbufMinTs %" PRId64 " && filterMaxTs %" PRId64
                          " <= ringbufMaxTs %" PRId64 ")",
                          __func__, filterMinTs, ringbufMinTs, filterMaxTs, ringbufMaxTs);
            }
            if (satisfied) KYV_LOGDD(KYV_LOGDD_RING, "%s: decision (filterSatisfied)", __func__);
            checkAndRemoveDualInstance(sm);
            debugFilterRequestFrames(sm);
            // The capture manager then delays its best-effort retry.
            if (sm->bestEffortRequestRequired()) sm->core().bestEffortDelayed.store(true);
            if (satisfied) {
                mEngine->postFrameCollectionCompleted(sm, false);
                return 0;
            }
        }
    }

    // The host is asked for new frames only if post frames are needed and no request takes them
    // from the running stream.
    const bool askHost = postFrames && !checkCollectFromStreaming(filters);
    // Tested before the state machine is queued and before anything is sent, so an out-of-range
    // count leaves no pending entry and no partial set of host requests behind. The collection is
    // then completed without frames.
    if (askHost && !hostRequestsWithinBound(sm)) {
        completeCollection(sm, false);
        return KYV_ERR_INVALID;
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: SM filter queueing for post frames: %s", __func__, sm->getName().c_str());
    // From here the pending list holds the state machine. Queueing, the time limit and the host
    // requests all happen under the same lock, so a handler that takes the lock sees the entry
    // only once these steps are done.
    mPendingFilterItems.push_back(sp<SmFilterItem>::make(sm));
    postCollectionTimeLimit(sm);
    if (askHost) sendHostFullFrameRequests(sm);
    KYV_LOGDD(KYV_LOGDD_RING, "%s: X", __func__);
    return 0;
}

// Runs under the caller's mStreamMutex and returns its findings through the reference parameters.
// If the stream or the history is missing, these keep the caller's start values. Log lines carry
// the caller's name, as this is one step of the hand-over.
void KyvRingBufferThread::scanRingBuffer(const sp<KyvStateMachineBase>& sm, const std::string& keyStream,
                                         int64_t& filterMinTs, int64_t& filterMaxTs, int64_t& ringbufMinTs,
                                         int64_t& ringbufMaxTs, bool& satisfied) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: SM filter scanning current ringbuffer", "handleSmFiltersRequest");
    std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    Kyv_stream_t* stream = findStream(keyStream);
    const uint32_t mode = sm->getFilterFrameRequestSearchMode();
    // Holds the requested directions in running order, ascending before descending. With both bits
    // set the ring is walked twice, and a mode with neither bit gives count 0 and no walk.
    uint32_t passes[2] = {0, 0};
    int count = 0;
    if ((mode & kSearchAscend) != 0) passes[count++] = kSearchAscend;
    if ((mode & kSearchDescend) != 0) passes[count++] = kSearchDescend;
    KYV_LOGDD(KYV_LOGDD_RING, "%s: frameSearchMode: %u[%u, %u][%s]", "handleSmFiltersRequest", mode, passes[0],
              passes[1], sm->getName().c_str());
    if (stream == nullptr || !hist) return;
    const std::vector<sp<KyvRequestFilterBase>> filters = sm->getRequestFilters();
    for (int i = 0; i < count; ++i) {
        const uint32_t pass = passes[i];
        KYV_LOGDD(
            KYV_LOGDD_RING,
            pass == kSearchAscend ? "%s: frameSearchMode: [%d]ASCEND[%s]" : "%s: frameSearchMode: [%d]DESCEND[%s]",
            "handleSmFiltersRequest", i, sm->getName().c_str());
        const size_t n = stream->entries.size();
        for (size_t k = 0; k < n; ++k) {
            // One index serves both directions: with n = 4 the descending pass visits entries 3,
            // 2, 1, 0.
            const EntryPtr& entry = pass == kSearchAscend ? stream->entries[k] : stream->entries[n - 1 - k];
            // An entry counts only once its image, request and result have all arrived. Partial
            // entries are also kept out of the ring span, so that span does not claim coverage
            // that no filter could use.
            if (!entry->fullFrame || !entry->request || !entry->result) continue;
            KYV_LOGDD(KYV_LOGDD_RING, "%s: evaluating ts=%" PRId64, "handleSmFiltersRequest", entry->timestamp);
            widen(ringbufMinTs, ringbufMaxTs, entry->timestamp, entry->timestamp);
            sp<KyvFrameData> record;
            // Filters match on the history record rather than the ring entry, so an entry without
            // a record cannot be offered. Its timestamp has already widened the ring span at this
            // point.
            if (!hist->getItemWithTimestamp(entry->timestamp, record) || record == nullptr) {
                KYV_LOGE("%s: [%s] Error, timestamp %" PRId64 " is not in framehist", "handleSmFiltersRequest",
                         keyStream.c_str(), entry->timestamp);
                continue;
            }
            for (const auto& filter : filters) {
                processFilterWithFrameData(filter, record, filterMinTs, filterMaxTs, pass);
                // One completed filter is enough to set this, and it stays set. The walk goes on
                // regardless, so other filters may still gather frames from the remaining entries.
                if (filter != nullptr && filter->checkRequestsFiltersCompleted()) satisfied = true;
            }
        }
    }
}

// Checks every request that has a capture request and stops at the first bad count. A count of 0
// passes and later adds nothing; a negative one fails. The bound also limits how many copies
// sendHostFullFrameRequests makes per request.
bool KyvRingBufferThread::hostRequestsWithinBound(const sp<KyvStateMachineBase>& sm) {
    for (const auto& filter : sm->getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (request == nullptr || !request->captureRequest) continue;
            const int32_t frames = request->numFramesToRequest;
            if (frames >= 0 && frames <= kHostRequestFramesMax) continue;
            KYV_LOGE("%s: [%s] [%s] request %u asks for %d frames, outside 0..%d: no frame requested",
                     "handleSmFiltersRequest", request->cameraId.c_str(), sm->getName().c_str(), request->id, frames,
                     kHostRequestFramesMax);
            return false;
        }
    }
    return true;
}

// Sends one message per filter and camera instead of one per frame. Counts must have passed
// hostRequestsWithinBound first. The requests are only posted here; onFullFrameRequest is called
// later, from the message handler.
void KyvRingBufferThread::sendHostFullFrameRequests(const sp<KyvStateMachineBase>& sm) {
    const std::shared_ptr<KyvInstanceIdentifierBase> identifier = sm->getInstanceIdentifier();
    for (const auto& filter : sm->getRequestFilters()) {
        if (filter == nullptr) continue;
        std::map<std::string, std::vector<Kyv_CaptureRequest_t>> groups;  // by camera id
        for (const auto& request : filter->getRequests()) {
            if (request == nullptr || !request->captureRequest) continue;
            std::vector<Kyv_CaptureRequest_t>& group = groups[request->cameraId];
            // Repeats the capture request once per wanted frame. Two requests of one filter for
            // the same camera, asking for 2 and 3 frames, give one group of 5 in request order.
            for (int32_t i = 0; i < request->numFramesToRequest; ++i) group.push_back(*request->captureRequest);
        }
        for (const auto& [cameraId, group] : groups) {
            // The lookup above creates a group even for a request that wants 0 frames, and an
            // empty group must not reach the host.
            if (group.empty()) continue;
            KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] [%s] sendFullFrameRequest(%d,%d,%d,CaptureRequest.size=%zu)",
                      "handleSmFiltersRequest", cameraId.c_str(), sm->getName().c_str(),
                      identifier ? identifier->getJobId() : -1, identifier ? identifier->getInstance() : -1,
                      static_cast<int>(filter->getSkipPattern()), group.size());
            sendFullFrameRequest(cameraId, identifier, filter->getSkipPattern(), group);
        }
    }
}

void KyvRingBufferThread::postCollectionTimeLimit(const sp<KyvStateMachineBase>& sm) {
    // A deadline of 0 means the state machine has no limit, and then no message is posted.
    if (sm->core().getCollectionDeadlineNs() == 0) return;
    // The limit never ends a window still open: it counts from its close.
    const int64_t deadline = sm->core().extendCollectionDeadline(openWindowsLeftNs(sm));
    // A window without end (a deadline at the clock's end) is waited for as
    // long as the message queue can count.
    constexpr int64_t kLatestDue = std::numeric_limits<int64_t>::max() / 2;
    // Capping at half the int64 range keeps an endless deadline from overflowing in the rounding
    // below and leaves room for the queue to add its own time.
    const int64_t leftNs = std::min(deadline, kLatestDue) - systemTime(SYSTEM_TIME_MONOTONIC);
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatCollectionTimeLimit, sp<KyvHandler>(this));
    // TimeLimitPass gives the receiver a reference it must promote, so a message waiting for a
    // distant deadline does not keep a finished state machine alive.
    msg->setObject("statemachine", sp<RefBase>(sp<TimeLimitPass>::make(sm)));
    // Rounds up to whole microseconds, so 1500 ns waits 2 us. Rounding down could deliver the
    // message just before the deadline, where recvCollectionTimeLimit would ignore it and nothing
    // would end the wait. A deadline already past is posted with no delay.
    msg->post(leftNs > 0 ? (leftNs + 999) / 1000 : 0);
}

// Returns whether any request asked for the reserve, not whether a frame was found. The caller
// holds mStreamMutex, which covers the stream entries read by populateFullFrame.
bool KyvRingBufferThread::checkCollectionFromReserve(const sp<KyvStateMachineBase>& sm) {
    bool fromReserve = false;
    for (const auto& filter : sm->getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (request == nullptr || !request->collectFromReserve) continue;
            fromReserve = true;
            sp<KyvFrameData> frame;
            {
                // The lock covers only the lookup and removal. It is released before the frame is
                // filled and added, so cacheReserveFrames is not held up by that work.
                std::lock_guard<std::mutex> lock(mReserveMutex);
                auto it = std::find_if(mReserveCache.begin(), mReserveCache.end(), [&](const sp<KyvFrameData>& f) {
                    return f != nullptr && f->getData() && f->getData()->mTimestamp.load() == request->reserveTimestamp;
                });
                if (it != mReserveCache.end()) {
                    frame = *it;
                    // Taking the frame out of the cache gives it to this request alone; another
                    // request for the same timestamp needs an entry of its own.
                    mReserveCache.erase(it);
                }
            }
            if (frame == nullptr) {
                KYV_LOGE("%s: cannot find cached frame: ts=%" PRId64, __func__, request->reserveTimestamp);
                continue;
            }
            KYV_LOGDD(kLogReserve, "%s: [%s] adding cached frame ts=%" PRId64 " filter[%u]", __func__,
                      sm->getName().c_str(), request->reserveTimestamp, request->id);
            // The cached record gets its image from the stream ring. If the ring no longer holds
            // that timestamp, the request receives no frame, and the frame has already left the
            // cache.
            if (populateFullFrame(frame, filter->isDualCameraMode())) {
                request->addFrameToRequest(frame->getData(), sm);
            } else {
                KYV_LOGDD(kLogReserve, "%s: [%s] unable to populate full frame", __func__, sm->getName().c_str());
            }
        }
    }
    return fromReserve;
}

// ---------------------------------------------------------------- matching

int32_t KyvRingBufferThread::processFilterWithFrameData(const sp<KyvRequestFilterBase>& filter,
                                                        const sp<KyvFrameData>& frame, int64_t& filterMinTs,
                                                        int64_t& filterMaxTs, uint32_t pass) {
    // Offers one frame to one filter and widens the caller's window by the requests it looked at.
    // Matches go straight into the requests; the return value reports only missing arguments, so
    // callers ask checkRequestsFiltersCompleted for the outcome.
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", __func__);
    if (filter == nullptr) {
        KYV_LOGE("%s: missing filter", __func__);
        return KYV_ERR_INVALID;
    }
    if (frame == nullptr) {
        KYV_LOGE("%s: missing frame data", __func__);
        return KYV_ERR_INVALID;
    }
    const sp<KyvFrameData_t>& record = frame->getData();
    if (!record) {
        KYV_LOGE("%s: missing frame data T", __func__);
        return KYV_ERR_INVALID;
    }
    // The filter's state machine holds the filter and is held by the caller.
    const sp<KyvStateMachineBase> sm(filter->getStateMachine());
    // Leaves the window untouched. If no other filter widens it, its upper bound stays at the
    // start value, and offerPostFrame ends the wait with the next frame.
    if (sm != nullptr && !sm->core().activeFrameCollection.load()) return 0;

    const uint32_t events = frame->getProcessedEvents();
    const bool dual = filter->isDualCameraMode();
    // Every bit of a mask must be set, not just one: for a mask of 0x6, events 0x2 fail and 0x7
    // pass. A dual filter needs the dual mask, while a single one accepts either the key or the
    // alternate set.
    const bool sufficient = dual ? (events & KYV_FRAME_COMPLETE_DUAL) == KYV_FRAME_COMPLETE_DUAL
                                 : (events & KYV_FRAME_COMPLETE_KEY) == KYV_FRAME_COMPLETE_KEY ||
                                           (events & KYV_FRAME_COMPLETE_ALT) == KYV_FRAME_COMPLETE_ALT;
    const int64_t ts = record->mTimestamp.load();
    KYV_LOGDD(KYV_LOGDD_RING, "%s: ts=%" PRId64 " isDualCameraMode=%d snapshotSufficient=%d, mask=0x%X", __func__, ts,
              dual ? 1 : 0, sufficient ? 1 : 0, events);
    const std::vector<sp<Kyv_request_t>>& requests = filter->getRequests();
    if (!sufficient) {
        for (const auto& request : requests) {
            // An incomplete frame cannot match, but its timestamp still tells the caller how far
            // time has moved, so the windows are reported for the comparison.
            if (request != nullptr) widen(filterMinTs, filterMaxTs, request->timeLower, request->timeUpper);
        }
        return 0;
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: checking %zu filter requests", __func__, requests.size());
    const std::string name = sm != nullptr ? sm->getName() : std::string();
    const uint32_t jobId = sm != nullptr ? static_cast<uint32_t>(sm->getInstanceIdentifier()->getJobId()) : 0;
    for (const auto& request : requests) {
        // Tested before each request, because a frame added in the previous turn may have
        // completed the filter. The remaining requests then neither take the frame nor widen the
        // window.
        if (filter->checkRequestsFiltersCompleted()) break;
        if (request == nullptr || request->completed || request->completeWithoutFrames) continue;
        widen(filterMinTs, filterMaxTs, request->timeLower, request->timeUpper);
        // A request is matched only in the pass that fits its own search direction. In a scan with
        // both passes each request therefore sees every frame once for matching, though its window
        // is widened in both.
        const bool inPass = ((pass & kSearchAscend) != 0 && !request->descendingSearch) ||
                            ((pass & kSearchDescend) != 0 && request->descendingSearch);
        if (inPass && filter->matchFilterSignature(request, frame)) {
            KYV_LOGD("%s: [%s, jobId=0x%X]adding matched frame ts=%" PRId64 " filter[%u](%" PRId64 "-%" PRId64 ")",
                     __func__, name.c_str(), jobId, ts, request->id, request->timeLower, request->timeUpper);
            // The frame is added only when its images could be attached. Otherwise the request
            // gets nothing and can still be served by a later frame.
            if (populateFullFrame(frame, dual)) request->addFrameToRequest(record, sm);
        } else {
            KYV_LOGDD(KYV_LOGDD_RING,
                      "%s: [%s, jobId=0x%X]skipping unmatched frame ts=%" PRId64 " filter tsRange(%" PRId64 "-%" PRId64
                      ")",
                      __func__, name.c_str(), jobId, ts, request->timeLower, request->timeUpper);
        }
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: X", __func__);
    return 0;
}

int32_t KyvRingBufferThread::processFilterWithPreviewData(const sp<KyvRequestFilterBase>& filter, int64_t /*previewTs*/,
                                                          int64_t& filterMinTs, int64_t& filterMaxTs) {
    // A preview carries no frame to match, so this only gathers the windows of open requests;
    // handleNewPreview compares them with the preview time. A completed filter adds no window.
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", __func__);
    if (filter == nullptr) {
        KYV_LOGE("%s: missing filter", __func__);
        return KYV_ERR_INVALID;
    }
    const std::vector<sp<Kyv_request_t>>& requests = filter->getRequests();
    RING_LOGDE("%s: checking %zu filter requests", __func__, requests.size());
    for (const auto& request : requests) {
        if (filter->checkRequestsFiltersCompleted()) break;
        if (request == nullptr || request->completed || request->completeWithoutFrames) continue;
        widen(filterMinTs, filterMaxTs, request->timeLower, request->timeUpper);
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: X", __func__);
    return 0;
}

// Attaches the ring images to the frame's record by exact timestamp. It walks the stream entries
// without locking, so the caller must hold mStreamMutex.
bool KyvRingBufferThread::populateFullFrame(const sp<KyvFrameData>& frame, bool dual) {
    if (frame == nullptr || !frame->getData()) return false;
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine != nullptr ? mEngine->getCollectionConfig() : nullptr;
    if (!config) return false;
    const sp<KyvFrameData_t>& record = frame->getData();
    auto fill = [&](const std::string& cameraId, int64_t ts) {
        Kyv_stream_t* stream = findStream(cameraId);
        if (stream == nullptr) return false;
        for (const EntryPtr& entry : stream->entries) {
            if (entry->fullFrame && entry->timestamp == ts) {
                record->mFullFrames.set(cameraId, entry->fullFrame);
                return true;
            }
        }
        return false;
    };
    const bool key = fill(config->getKeyStream(), record->mTimestamp.load());
    if (!dual) return key;
    // The alternate image has its own timestamp, which need not equal the key one. Both lookups
    // run in dual mode, so a record may keep one image although the result is false.
    const bool alternate = fill(config->getAlternateStream(), record->mAltTimestamp.load());
    return key && alternate;
}

// One such request decides for the whole state machine, including its other filters.
bool KyvRingBufferThread::checkPostFramesRequired(const std::vector<sp<KyvRequestFilterBase>>& filters) {
    for (const auto& filter : filters) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (request != nullptr && request->postFramesRequired) return true;
        }
    }
    return false;
}

// A single request that collects from streaming turns off the host requests for the whole state
// machine.
bool KyvRingBufferThread::checkCollectFromStreaming(const std::vector<sp<KyvRequestFilterBase>>& filters) {
    for (const auto& filter : filters) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (request != nullptr && request->collectFromStreaming) return true;
        }
    }
    return false;
}

void KyvRingBufferThread::checkAndAddDualInstance(const sp<KyvStateMachineBase>& sm) {
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) return;
    for (const auto& filter : sm->getRequestFilters()) {
        // Adds one instance per dual filter, not per state machine: two dual filters count twice.
        // The removal below walks the filters the same way, so the filter list and its modes
        // should not change in between.
        if (filter != nullptr && filter->isDualCameraMode()) hist->addDualInstance();
    }
}

void KyvRingBufferThread::checkAndRemoveDualInstance(const sp<KyvStateMachineBase>& sm) {
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) return;
    for (const auto& filter : sm->getRequestFilters()) {
        if (filter != nullptr && filter->isDualCameraMode()) hist->removeDualInstance();
    }
}

// The end of the wait for a state machine whose dual instances were added. It uses mEngine without
// a test, so callers must have one.
void KyvRingBufferThread::completeCollection(const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    checkAndRemoveDualInstance(sm);
    mEngine->postFrameCollectionCompleted(sm, forceComplete);
}

// ---------------------------------------------------------------- post frames and previews

void KyvRingBufferThread::offerPostFrame(const sp<KyvFrameData>& frame) {
    // Offers a new frame to each waiting state machine. The frame and its data must not be null.
    // No lock is taken here, while the other handlers touch mPendingFilterItems only under
    // mStreamMutex, so the caller has to hold it.
    const int64_t d = frame->getData()->mTimestamp.load();
    if (!mPendingFilterItems.empty()) RING_LOGDE("%s: %zu SM filter(s) checking post frame", "handleNewFrameData",
                                                 mPendingFilterItems.size());
    for (auto it = mPendingFilterItems.begin(); it != mPendingFilterItems.end();) {
        // A strong copy rather than a reference into the item, so that the state machine outlives
        // the erase further down.
        const sp<KyvStateMachineBase> sm = (*it)->stateMachine;
        if (ringBufferThreadCollectionIsCancelled(sm)) {
            KYV_LOGD("%s: SM in cancel", "handleNewFrameData");
            completeCollection(sm, false);
            it = mPendingFilterItems.erase(it);
            continue;
        }
        const std::vector<sp<KyvRequestFilterBase>> filters = sm->getRequestFilters();
        RING_LOGDE("%s: %zu request filters checking post frame for SM %s", "handleNewFrameData", filters.size(),
                   sm->getName().c_str());
        int64_t filterMinTs = kWindowStartMin;
        int64_t filterMaxTs = kWindowStartMax;
        // Starts true so that a state machine without filters completes at once. The first filter
        // either keeps it true and leaves the loop or sets it false for good.
        bool satisfied = true;
        for (const auto& filter : filters) {
            processFilterWithFrameData(filter, frame, filterMinTs, filterMaxTs, kPassBoth);
            // Only the first filter decides: once it completes, the further
            // filters do not see this frame.
            if (satisfied && filter != nullptr && filter->checkRequestsFiltersCompleted()) break;
            satisfied = false;
        }
        // A state machine without a time window waits until its filters are
        // satisfied or it is removed; the frame still goes to the others.
        if (!satisfied && (isNoWindow(filterMinTs, filterMaxTs) || d <= filterMaxTs)) {
            ++it;
            continue;
        }
        if (d > filterMaxTs) {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: timeout satisfied frame ts %" PRId64 " > filter ts %" PRId64,
                      "handleNewFrameData", d, filterMaxTs);
        } else {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: filter satisfied", "handleNewFrameData");
        }
        KYV_LOGDD(KYV_LOGDD_RING, "%s: SM collection complete w post-frames", "handleNewFrameData");
        debugFilterRequestFrames(sm);
        completeCollection(sm, false);
        it = mPendingFilterItems.erase(it);
    }
}

// Uses the preview timestamp as a clock. It ends waits whose window has passed even if no further
// full frame arrives, and then clears old frames out of the reserve cache.
int32_t KyvRingBufferThread::handleNewPreview(const sp<KyvPixelFrameData>& preview) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    if (mEngine->getFrameHist() == nullptr) {
        KYV_LOGE("%s: missing frame history", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    if (preview == nullptr) return 0;
    const int64_t t = preview->getTimestamp();
    std::lock_guard<std::mutex> lock(mStreamMutex);
    if (!mPendingFilterItems.empty()) {
        RING_LOGDE("%s: checking %zu state machines vs preview ts=%" PRId64, __func__, mPendingFilterItems.size(), t);
    }
    for (auto it = mPendingFilterItems.begin(); it != mPendingFilterItems.end();) {
        const sp<KyvStateMachineBase> sm = (*it)->stateMachine;
        if (ringBufferThreadCollectionIsCancelled(sm)) {
            KYV_LOGD("%s: SM in cancel", __func__);
            completeCollection(sm, false);
            it = mPendingFilterItems.erase(it);
            continue;
        }
        const std::vector<sp<KyvRequestFilterBase>> filters = sm->getRequestFilters();
        int64_t filterMinTs = kWindowStartMin;
        int64_t filterMaxTs = kWindowStartMax;
        if (!filters.empty()) {
            RING_LOGDE("%s: checking %zu request filters vs preview ts=%" PRId64, __func__, filters.size(), t);
        }
        for (const auto& filter : filters) processFilterWithPreviewData(filter, t, filterMinTs, filterMaxTs);
        // Without a time window only frames end the wait; the preview still
        // goes to the others.
        if ((!filters.empty() && isNoWindow(filterMinTs, filterMaxTs)) || t <= filterMaxTs) {
            ++it;
            continue;
        }
        KYV_LOGDD(KYV_LOGDD_RING, "%s: timeout satisfied preview frame ts %" PRId64 " > filter ts %" PRId64, __func__,
                  t, filterMaxTs);
        KYV_LOGDD(KYV_LOGDD_RING, "%s: SM collection complete", __func__);
        debugFilterRequestFrames(sm);
        completeCollection(sm, false);
        it = mPendingFilterItems.erase(it);
    }
    // Runs with mStreamMutex held and takes mReserveMutex inside, the same order as the reserve
    // lookup during a hand-over.
    expireReserveFrames(t);
    return 0;
}

void KyvRingBufferThread::expireReserveFrames(int64_t previewTs) {
    std::lock_guard<std::mutex> lock(mReserveMutex);
    auto expired = [&](const sp<KyvFrameData>& frame) {
        if (frame == nullptr || !frame->getData()) {
            KYV_LOGDD(kLogReserve, "%s: timeout satisfied reserve cache ts=N/A", "handleNewPreview");
            return true;
        }
        const int64_t ts = frame->getData()->mTimestamp.load();
        // Two camera timestamps: their difference held at the int64 limits.
        if (kyvSubSaturated(previewTs, ts) < kReserveExpiryNs) return false;
        KYV_LOGDD(kLogReserve, "%s: timeout satisfied reserve cache ts=%" PRId64, "handleNewPreview", ts);
        return true;
    };
    // remove_if moves the kept frames to the front in their old order and erase cuts off the rest,
    // so the cache is walked only once.
    mReserveCache.erase(std::remove_if(mReserveCache.begin(), mReserveCache.end(), expired), mReserveCache.end());
}

// ---------------------------------------------------------------- removal and host requests

int32_t KyvRingBufferThread::handleRmSmFiltersRequest(const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return 0;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // Walks the whole list, so every entry that equals sm is removed and completed. If none is
    // pending, nothing is reported to the engine.
    for (auto it = mPendingFilterItems.begin(); it != mPendingFilterItems.end();) {
        // Compares the state machines with their own equality operator, not by address, so the
        // caller may pass a different object that compares equal. The time limit handler, in
        // contrast, looks for the very same object.
        if (!(*(*it)->stateMachine == *sm)) {
            ++it;
            continue;
        }
        KYV_LOGDD(KYV_LOGDD_RING, "%s: removing SM(%d)", __func__, sm->getType());
        // Keeps the queued state machine alive past the erase. This object is the one reported as
        // complete, not the caller's sm, which may only be equal to it.
        const sp<KyvStateMachineBase> removed = (*it)->stateMachine;
        it = mPendingFilterItems.erase(it);
        completeCollection(removed, forceComplete);
    }
    return 0;
}

// Passes the request to the engine. The vector is a non-const reference, so the engine may be
// given write access to it; callers should hand in a copy they own.
int32_t KyvRingBufferThread::handleFullFrameRequest(const std::string& cameraId,
                                                    const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                                    Kyv_skipPattern_e skipPattern,
                                                    std::vector<Kyv_CaptureRequest_t>& requests) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: parent is missing", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    if (!mEngine->onFullFrameRequest(cameraId, identifier, skipPattern, requests)) {
        KYV_LOGE("%s: abstract is missing", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    return 0;
}

// Takes the lock even for reading a size, because the list can change at the same moment. The
// value may be out of date once it is returned.
size_t KyvRingBufferThread::getPendingFilterCount() {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    return mPendingFilterItems.size();
}

size_t KyvRingBufferThread::getReserveCacheSize() {
    std::lock_guard<std::mutex> lock(mReserveMutex);
    return mReserveCache.size();
}

// ---------------------------------------------------------------- messages

void KyvRingBufferThread::recvSmFiltersRequest(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    sp<KyvStateMachineBase> sm = msg->findObjectAs<KyvStateMachineBase>("statemachine");
    if (sm == nullptr) {
        KYV_LOGE("%s: Cannot find statemachine!", __func__);
        return;
    }
    handleSmFiltersRequest(sm);
}

void KyvRingBufferThread::recvRmSmFiltersRequest(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    sp<KyvStateMachineBase> sm = msg->findObjectAs<KyvStateMachineBase>("statemachine");
    if (sm == nullptr) {
        KYV_LOGE("%s: Cannot find statemachine!", __func__);
        return;
    }
    // The default of 0 stays in place if the message has no such entry, so a removal is not forced
    // unless it says so.
    int32_t forceComplete = 0;
    msg->findInt32("forceComplete", &forceComplete);
    handleRmSmFiltersRequest(sm, forceComplete == 1);
}

void KyvRingBufferThread::recvCollectionTimeLimit(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    const sp<TimeLimitPass> pass = msg->findObjectAs<TimeLimitPass>("statemachine");
    // Held past the lock: the last reference may go here.
    const sp<KyvStateMachineBase> sm = pass != nullptr ? pass->mStateMachine.promote() : nullptr;
    if (sm == nullptr || mEngine == nullptr) return;  // the job ended meanwhile
    // A later hand-over (a best-effort retry) moved the deadline: its own
    // message ends that wait.
    if (!sm->core().isCollectionTimeLimitPassed()) return;
    std::lock_guard<std::mutex> lock(mStreamMutex);
    for (auto it = mPendingFilterItems.begin(); it != mPendingFilterItems.end(); ++it) {
        // A state machine that finished earlier is no longer in the list, and the loop then ends
        // without reporting it a second time.
        if ((*it)->stateMachine != sm) continue;
        KYV_LOGD("%s: [%s, jobId=0x%X] frame collection time limit reached", __func__, sm->getName().c_str(),
                 static_cast<uint32_t>(sm->getInstanceIdentifier()->getJobId()));
        debugFilterRequestFrames(sm);
        // The erase makes the iterator invalid, which the return below allows for. The local
        // reference keeps sm usable for the completion.
        mPendingFilterItems.erase(it);
        completeCollection(sm, false);
        return;
    }
}

void KyvRingBufferThread::recvNewPreview(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    sp<KyvPixelFrameData> preview = msg->findObjectAs<KyvPixelFrameData>("previewBuffer");
    if (preview == nullptr) {
        KYV_LOGE("%s: Cannot find previewBuffer!", __func__);
        return;
    }
    handleNewPreview(preview);
}

void KyvRingBufferThread::recvFullFrameRequest(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    std::string cameraId;
    if (!msg->findString("cameraId", &cameraId)) {
        KYV_LOGE("%s: Cannot find cameraId!", __func__);
        return;
    }
    // The separate test for the key lets the log tell an absent entry from one that holds null or
    // another type.
    if (!msg->contains("instance")) {
        KYV_LOGE("%s: Cannot find instance!", __func__);
        return;
    }
    sp<KyvInstanceIdentifierBase> instance = msg->findObjectAs<KyvInstanceIdentifierBase>("instance");
    if (instance == nullptr) {
        KYV_LOGE("%s: Missing instance!", __func__);
        return;
    }
    int32_t skipPattern = 0;
    if (!msg->findInt32("skipPattern", &skipPattern)) {
        KYV_LOGE("%s: Cannot find skipPattern!", __func__);
        return;
    }
    sp<VectorPass> pass = msg->findObjectAs<VectorPass>("requestPattern");
    if (pass == nullptr) {
        KYV_LOGE("%s: Cannot find requestPattern!", __func__);
        return;
    }
    // The handler takes a shared_ptr, which cannot share ownership with the message's sp, so the
    // identifier is copied once more.
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(*instance);
    // A copy of its own, because the handler takes the vector by non-const reference and the one
    // inside the message should stay unchanged.
    std::vector<Kyv_CaptureRequest_t> requests = pass->mRequests;
    handleFullFrameRequest(cameraId, identifier, static_cast<Kyv_skipPattern_e>(skipPattern), requests);
}

}  // namespace kyv
