// RecordingParent: a wrapper owner that records every call it receives (tests).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "KyvAlgWrapperParent.h"

namespace kyv {
namespace test {

// Any thread may call it; the recorded fields are read under mLock (or after
// the calling threads have finished).
class RecordingParent : public KyvAlgWrapperParent {
public:
    bool isCanceled() override;
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status) override;
    void postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) override;
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) override;

    void setCanceled(bool canceled);

    struct Video {
        int64_t start, stop;
        int32_t jobId;
    };
    struct Refocus {
        int64_t timestamp;
        int32_t x, y;
    };

    std::mutex mLock;
    bool mCanceled = false;
    bool mRefocusAnswer = true;
    int mCancelQueries = 0;
    // From this query of isCanceled on (counted from 1) the answer is true,
    // as when a cancel arrives from another thread while the work runs; 0:
    // only setCanceled cancels.
    int mCancelAtQuery = 0;
    std::vector<DEPTH_ERROR_TYPE> mDepthStatuses;
    std::vector<Video> mVideos;
    std::vector<Refocus> mRefocus;
};

}  // namespace test
}  // namespace kyv
