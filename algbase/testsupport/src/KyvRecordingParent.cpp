// RecordingParent: a wrapper owner that records every call it receives (tests).
#include "KyvRecordingParent.h"

namespace kyv {
namespace test {

// Stores what each callback receives while holding mLock, so calls from several threads are kept
// whole, in the order they took the lock. Cancel queries are counted too: with mCancelAtQuery 3,
// the first two answer false unless setCanceled intervenes, and the third sets the flag.
bool RecordingParent::isCanceled() {
    std::lock_guard<std::mutex> lock(mLock);
    ++mCancelQueries;
    if (mCancelAtQuery != 0 && mCancelQueries >= mCancelAtQuery) mCanceled = true;
    return mCanceled;
}

void RecordingParent::postCallbackRTDepth(DEPTH_ERROR_TYPE status) {
    std::lock_guard<std::mutex> lock(mLock);
    mDepthStatuses.push_back(status);
}

void RecordingParent::postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) {
    std::lock_guard<std::mutex> lock(mLock);
    mVideos.push_back({start, stop, jobId});
}

bool RecordingParent::setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) {
    std::lock_guard<std::mutex> lock(mLock);
    mRefocus.push_back({timestamp, position.x, position.y});
    return mRefocusAnswer;
}

// Clearing the flag lasts only until the query count reaches a nonzero mCancelAtQuery; from then
// on the next isCanceled sets it again.
void RecordingParent::setCanceled(bool canceled) {
    std::lock_guard<std::mutex> lock(mLock);
    mCanceled = canceled;
}

}  // namespace test
}  // namespace kyv
