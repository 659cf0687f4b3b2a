// KyvTouchQueue: insertion, lookup, tagging and removal of touch events.
#include "KyvTouchQueue.h"

#include <cinttypes>

// Keeps recent touch events in arrival order, each with the id of its job, or -1 while untagged.
// New events are appended, setJobId ties an entry to a job, and lookups then pair a down with its
// up by timestamp or by job. Lookups walk from the newest entry back, while removal takes the
// oldest match. The mutex is not recursive, so steps shared by several methods sit in the Locked
// helpers, which expect mLock to be held.
#define LOG_TAG "KyvCaptureManager"
#include "KyvLog.h"

namespace kyv {

KyvTouchQueue::KyvTouchQueue(int32_t capacity) : mCapacity(capacity) {}

KyvTouchQueue::~KyvTouchQueue() = default;

// At capacity the oldest entry goes before the new one is appended: with a capacity of 3, a fourth
// down pushes out the first entry. A capacity of zero or less sets no limit.
void KyvTouchQueue::insertTouchEvent(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mCapacity > 0 && mEntries.size() >= static_cast<size_t>(mCapacity)) mEntries.erase(mEntries.begin());
    switch (event.touch) {
        case KYV_TOUCH_DOWN:
        case KYV_TOUCH_UP:
        case KYV_TOUCH_KIND_3:
        case KYV_TOUCH_KIND_4:
            mEntries.push_back({-1, event});
            break;
        // A cancel is not stored but takes back the newest down. mLock is already held here, so
        // cancelTouchEvent would lock it a second time.
        case KYV_TOUCH_CANCEL:
            (void)cancelLocked();
            break;
        default:
            KYV_LOGE("%s: unsupported touch vent %d", __func__, event.touch);
            break;
    }
}

// Finds the up by its timestamp first, then the nearest down stored before it. With down@10,
// up@20, down@30, up@40 and an up of 20, the walk passes 40 and 30, matches 20 and returns
// down@10. If the up is not queued the result is false and touchDown stays as it was.
bool KyvTouchQueue::getTouchDownEvent(const Kyv_TEvent_t& touchUp, Kyv_TEvent_t& touchDown) {
    std::lock_guard<std::mutex> lock(mLock);
    bool upFound = false;
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        const Kyv_TEvent_t& e = it->event;
        if (!upFound) {
            upFound = e.touch == KYV_TOUCH_UP && e.timestamp == touchUp.timestamp;
            continue;
        }
        if (e.touch == KYV_TOUCH_DOWN && e.timestamp <= touchUp.timestamp) {
            touchDown = e;
            touchDown.touch = KYV_TOUCH_DOWN;
            return true;
        }
    }
    return false;
}

// Compares timestamps only and tags just the newest match; without a match nothing changes.
void KyvTouchQueue::setJobId(const Kyv_TEvent_t& event, int32_t jobId) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if (it->event.timestamp == event.timestamp) {
            it->jobId = jobId;
            return;
        }
    }
}

void KyvTouchQueue::removeTouchEvent(int32_t jobId) {
    std::lock_guard<std::mutex> lock(mLock);
    // Matches are copied before the first removal, because erasing from the vector would
    // invalidate the iterators of this walk.
    std::vector<Kyv_TEvent_t> tagged;
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if (it->jobId == jobId) tagged.push_back(it->event);
    }
    for (auto it = tagged.rbegin(); it != tagged.rend(); ++it) removeOldestLocked(it->touch, it->timestamp);
}

void KyvTouchQueue::removeTouchEvent(const Kyv_TEvent_t& event) {
    std::lock_guard<std::mutex> lock(mLock);
    removeOldestLocked(event.touch, event.timestamp);
}

void KyvTouchQueue::deleteTouchEvent(const Kyv_TEvent_t& event) {
    removeTouchEvent(event);
}

bool KyvTouchQueue::cancelTouchEvent() {
    std::lock_guard<std::mutex> lock(mLock);
    return cancelLocked();
}

bool KyvTouchQueue::getRecentTouchDownEvent(Kyv_TEvent_t& touchDown) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if (it->event.touch == KYV_TOUCH_DOWN) {
            touchDown = it->event;
            return true;
        }
    }
    return false;
}

// Both outputs are cleared first. On false, one of them may still hold the half that was found, so
// callers need the return value.
bool KyvTouchQueue::getTouchEvents(int32_t jobId, Kyv_TEvent_t& touchDown, Kyv_TEvent_t& touchUp) {
    touchDown = Kyv_TEvent_t{};
    touchUp = Kyv_TEvent_t{};
    if (jobId == -1) return false;  // untagged entries belong to no job
    std::lock_guard<std::mutex> lock(mLock);
    bool downFound = false;
    bool upFound = false;
    for (auto it = mEntries.rbegin(); it != mEntries.rend() && !(downFound && upFound); ++it) {
        if (it->jobId != jobId) continue;
        if (!downFound && it->event.touch == KYV_TOUCH_DOWN) {
            touchDown = it->event;
            downFound = true;
        } else if (!upFound && it->event.touch == KYV_TOUCH_UP) {
            touchUp = it->event;
            upFound = true;
        }
    }
    return downFound && upFound;
}

void KyvTouchQueue::printQueue() {
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_CAPTURE_MGR) == 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& entry : mEntries) {
        const Kyv_TEvent_t& e = entry.event;
        KYV_LOGD("%s: jobId=%d, touch=%d, timestamp = %" PRId64 ", duration=%" PRId64, __func__, entry.jobId,
                 e.touch, e.timestamp, e.duration);
        KYV_LOGD("%s: region=%d, x=%d, y=%d, xSize=%d, ySize=%d", __func__, e.region ? 1 : 0, e.x, e.y, e.xSize,
                 e.ySize);
    }
}

std::vector<KyvTouchQueue::touchEvents_t> KyvTouchQueue::entries() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mEntries;
}

size_t KyvTouchQueue::size() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mEntries.size();
}

bool KyvTouchQueue::cancelLocked() {
    const Kyv_TEvent_t* newestDown = nullptr;
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if (it->event.touch == KYV_TOUCH_DOWN) {
            newestDown = &it->event;
            break;
        }
    }
    if (newestDown == nullptr) return false;
    // The timestamp is passed by value, so it outlives the entry newestDown points to.
    removeOldestLocked(KYV_TOUCH_DOWN, newestDown->timestamp);
    return true;
}

void KyvTouchQueue::removeOldestLocked(int32_t touch, int64_t timestamp) {
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
        if (it->event.touch == touch && it->event.timestamp == timestamp) {
            mEntries.erase(it);
            return;
        }
    }
}

}  // namespace kyv
