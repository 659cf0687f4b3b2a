// KyvTouchROIQueue: insertion, cancellation and nearest-in-time lookup of touch regions.
#include "KyvTouchROIQueue.h"

#include <cinttypes>

// Keeps touch regions in a queue with the newest at the front and finds them by timestamp, which
// also serves as an event's identity for removal. The public insert, remove, cancel and lookup
// calls take mRoiLock first and mQueueLock second; keep that order in new code. remove, isExist
// and printQueue lock mQueueLock themselves, so they must be called without it. Lookups copy the
// event into out and leave out untouched when they return false.
#define LOG_TAG "KyvTouchROIQueue"
#include "KyvLog.h"

namespace kyv {

KyvTouchROIQueue::KyvTouchROIQueue(int32_t capacity) : KyvQueueBase<Kyv_TEvent_t>(capacity) {}

KyvTouchROIQueue::~KyvTouchROIQueue() = default;

void KyvTouchROIQueue::logEvent(const char* caller, const Kyv_TEvent_t& event) {
    KYV_LOGDD(kLogTouchRoi,
              "%s: touch=%d, timestamp = %" PRId64 ", duration=%" PRId64
              ", region=%d, x=%d, y=%d, xSize=%d, ySize=%d",
              caller, event.touch, event.timestamp, event.duration, event.region ? 1 : 0, event.x, event.y,
              event.xSize, event.ySize);
}

void KyvTouchROIQueue::insertTouchEvent(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> roi(mRoiLock);
    logEvent(__func__, event);
    // Only mRoiLock is held at this point, since printQueue below takes mQueueLock and a
    // std::mutex cannot be locked twice by one thread.
    insert(event);
    printQueue();
}

void KyvTouchROIQueue::removeTouchEvent(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> roi(mRoiLock);
    logEvent(__func__, event);
    remove(event);
}

void KyvTouchROIQueue::cancelTouchEvent(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> roi(mRoiLock);
    KYV_LOGDD(kLogTouchRoi, "%s", __func__);
    logEvent("removeTouchEvent", event);
    remove(event);
}

// Without an event to match, this drops the front entry, the one getRecentTouchEvent would return;
// an empty queue is left as it is.
void KyvTouchROIQueue::cancelTouchEvent() {
    std::lock_guard<std::mutex> roi(mRoiLock);
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (!mQueue.empty()) mQueue.erase(mQueue.begin());
}

bool KyvTouchROIQueue::getRecentTouchEvent(Kyv_TEvent_t& out) {
    std::lock_guard<std::mutex> roi(mRoiLock);
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (mQueue.empty()) return false;
    out = mQueue.front();
    return true;
}

bool KyvTouchROIQueue::getTouchEvent(Kyv_TEvent_t& out, int64_t timestamp) {
    std::lock_guard<std::mutex> roi(mRoiLock);
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (mQueue.empty()) {
        KYV_LOGE("%s: Queue is empty()", __func__);
        return false;
    }
    for (const Kyv_TEvent_t& event : mQueue) {
        // Exact match only; if timestamps repeat, the entry nearest the front is returned.
        if (event.timestamp == timestamp) {
            out = event;
            return true;
        }
    }
    return false;
}

// Picks a neighbour in time on the side newestFirst names, falling back to the closest end. With
// events at 300, 200 and 100, a timestamp of 250 gives 200 when newestFirst is true and 300 when
// it is false. A timestamp of 50 with true falls back to 100, and 400 with false falls back to
// 300. Only an empty queue returns false.
bool KyvTouchROIQueue::getTouchEvent(Kyv_TEvent_t& out, int64_t timestamp, bool newestFirst) {
    std::lock_guard<std::mutex> roi(mRoiLock);
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (mQueue.empty()) return false;
    if (newestFirst) {
        for (const Kyv_TEvent_t& event : mQueue) {
            if (event.timestamp <= timestamp) {
                out = event;
                return true;
            }
        }
        // Every event is later: the oldest is the nearest in time.
        out = mQueue.back();
        return true;
    }
    // Walks from oldest to newest, so the first event not earlier than timestamp is the closest
    // later one.
    for (auto it = mQueue.rbegin(); it != mQueue.rend(); ++it) {
        if (it->timestamp >= timestamp) {
            out = *it;
            return true;
        }
    }
    out = mQueue.front();
    return true;
}

void KyvTouchROIQueue::remove(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    for (auto it = mQueue.begin(); it != mQueue.end(); ++it) {
        if (it->timestamp == event.timestamp) {
            mQueue.erase(it);
            // erase invalidates the iterator, so the loop must end here; a second event with the
            // same timestamp would stay.
            return;
        }
    }
}

bool KyvTouchROIQueue::isExist(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    for (const Kyv_TEvent_t& held : mQueue) {
        if (held.timestamp == event.timestamp) return true;
    }
    return false;
}

void KyvTouchROIQueue::printQueue() {
    // Tested before locking, so with this log switched off an insert does not pay for the lock or
    // the walk.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & kLogTouchRoi) == 0) return;
    std::lock_guard<std::mutex> lock(mQueueLock);
    int index = 0;
    for (const Kyv_TEvent_t& event : mQueue) {
        KYV_LOGD("%s: (%d) touch=%d, timestamp = %" PRId64 ", duration=%" PRId64
                 ", region=%d, x=%d, y=%d, xSize=%d, ySize=%d",
                 __func__, index++, event.touch, event.timestamp, event.duration, event.region ? 1 : 0, event.x,
                 event.y, event.xSize, event.ySize);
    }
}

}  // namespace kyv
