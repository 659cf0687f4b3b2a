// KyvTouchROIQueue: the touch regions of interest the application reported, newest first, for the analysis and capture adapters.
#pragma once

#include <cstdint>
#include <mutex>

#include "KyvDebugGlobals.h"
#include "KyvQueueBase.h"
#include "Kyv_TEvent_t.h"

namespace kyv {

// Events are keyed by their timestamp and kept in arrival order (not sorted).
// Writers: the event handler thread ("TouchROI", "TouchROICancel",
// "TouchROIFlush"). Readers: the preview pipeline, state machines and
// adapters on their own threads. Lock order: the ROI mutex, then the queue
// mutex; remove, isExist and flush take only the queue mutex.
class KyvTouchROIQueue : public KyvQueueBase<Kyv_TEvent_t> {
public:
    // Debug log mask bit for the detail lines of this queue.
    static constexpr uint32_t kLogTouchRoi = KYV_LOGDD_TOUCH_ROI;

    explicit KyvTouchROIQueue(int32_t capacity);
    ~KyvTouchROIQueue() override;

    void insertTouchEvent(const Kyv_TEvent_t& event);
    void removeTouchEvent(const Kyv_TEvent_t& event);
    // Removes the newest event with event's timestamp.
    void cancelTouchEvent(const Kyv_TEvent_t& event);
    // Removes the newest event; nothing on an empty queue.
    void cancelTouchEvent();
    // The newest event; false when the queue is empty.
    bool getRecentTouchEvent(Kyv_TEvent_t& out);
    // The newest event with exactly this timestamp; false when none.
    bool getTouchEvent(Kyv_TEvent_t& out, int64_t timestamp);
    // The event nearest to timestamp: with newestFirst, the newest at or
    // before it (the oldest event when every event is later); otherwise the
    // oldest at or after it (the newest event when none is). False only for
    // an empty queue.
    bool getTouchEvent(Kyv_TEvent_t& out, int64_t timestamp, bool newestFirst);

    void remove(const Kyv_TEvent_t& event) override;
    bool isExist(const Kyv_TEvent_t& event) override;
    void printQueue() override;

private:
    static void logEvent(const char* caller, const Kyv_TEvent_t& event);

    std::mutex mRoiLock;  // outer: serialises the queue-level operations
};

}  // namespace kyv
