// KyvTouchQueue: the user's recent touch events, tagged with the job ids of the snapshots that used them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Kyv_TEvent_t.h"

namespace kyv {

// Entries are kept oldest first. Every operation takes the queue's mutex (a
// leaf: nothing else is locked while it is held), so any thread may call any
// of them.
class KyvTouchQueue {
public:
    struct touchEvents_t {
        int32_t jobId = -1;  // -1 until a snapshot claims the entry
        Kyv_TEvent_t event;
    };

    // capacity: the most entries kept; 0 or less keeps every entry.
    explicit KyvTouchQueue(int32_t capacity);
    ~KyvTouchQueue();
    KyvTouchQueue(const KyvTouchQueue&) = delete;
    KyvTouchQueue& operator=(const KyvTouchQueue&) = delete;

    // Stores kinds 1 to 4; a cancel (5) removes the newest touch-down; other
    // kinds are refused with a log line. A full queue first drops its oldest
    // entry, whatever the kind.
    void insertTouchEvent(const Kyv_TEvent_t& event);
    // The touch-down that precedes touchUp (which must itself be queued).
    bool getTouchDownEvent(const Kyv_TEvent_t& touchUp, Kyv_TEvent_t& touchDown);
    // Tags the newest entry with event's timestamp.
    void setJobId(const Kyv_TEvent_t& event, int32_t jobId);
    // Removes the entries of a job.
    void removeTouchEvent(int32_t jobId);
    // Removes the oldest entry with event's kind and timestamp.
    void removeTouchEvent(const Kyv_TEvent_t& event);
    // Same as removeTouchEvent(event).
    void deleteTouchEvent(const Kyv_TEvent_t& event);
    // Removes the newest touch-down; true when there was one.
    bool cancelTouchEvent();
    // The newest touch-down; false when there is none.
    bool getRecentTouchDownEvent(Kyv_TEvent_t& touchDown);
    // The touch-down and touch-up tagged with jobId; true only when both exist.
    bool getTouchEvents(int32_t jobId, Kyv_TEvent_t& touchDown, Kyv_TEvent_t& touchUp);
    // Logs every entry when the capture-manager detail bit is set.
    void printQueue();

    // A copy of the entries, oldest first.
    std::vector<touchEvents_t> entries() const;
    size_t size() const;

private:
    // These expect mLock held.
    bool cancelLocked();
    void removeOldestLocked(int32_t touch, int64_t timestamp);

    mutable std::mutex mLock;  // leaf
    const int32_t mCapacity;
    std::vector<touchEvents_t> mEntries;
};

}  // namespace kyv
