// Test support for the contract tests: a recording owner, a log collector and small NV12 frames.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgWrapperParent.h"
#include "KyvPixelFrameData.h"
#include "android/log.h"
#include "kyv_android/LogHook.h"

namespace kyv {
namespace test {

// An owner that records every call it receives.
class RecordingParent : public KyvAlgWrapperParent {
public:
    // Counts the query before answering, so queries answered false are counted too.
    bool isCanceled() override {
        std::lock_guard<std::mutex> lock(mLock);
        ++mCancelQueries;
        return mCanceled;
    }
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status) override {
        std::lock_guard<std::mutex> lock(mLock);
        mDepthStatuses.push_back(status);
    }
    void postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) override {
        std::lock_guard<std::mutex> lock(mLock);
        mVideos.push_back({start, stop, jobId});
    }
    // Keeps only x and y of the position and answers mRefocusAnswer, which a test can set to false
    // to play an owner that refuses. The call is recorded either way.
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) override {
        std::lock_guard<std::mutex> lock(mLock);
        mRefocus.push_back({timestamp, position.x, position.y});
        return mRefocusAnswer;
    }

    void setCanceled(bool canceled) {
        std::lock_guard<std::mutex> lock(mLock);
        mCanceled = canceled;
    }

    struct Video {
        int64_t start, stop;
        int32_t jobId;
    };
    struct Refocus {
        int64_t timestamp;
        int32_t x, y;
    };

    // Guards the fields below inside the methods. Code that reads the vectors directly does not
    // take it, so such reads belong after the calls that fill them have ended.
    std::mutex mLock;
    bool mCanceled = false;
    bool mRefocusAnswer = true;
    int mCancelQueries = 0;
    std::vector<DEPTH_ERROR_TYPE> mDepthStatuses;
    std::vector<Video> mVideos;
    std::vector<Refocus> mRefocus;
};

// Collects "tag: message" log lines of one priority or above while alive.
class LogCollector {
public:
    explicit LogCollector(int minPriority = 0) {
        // The hook captures this, so the collector has to stay alive and in place until its
        // destructor takes the hook out.
        android::setLogHook([this, minPriority](int prio, const std::string& tag, const std::string& msg) {
            if (prio < minPriority) return;
            std::lock_guard<std::mutex> lock(mLock);
            mLines.push_back(tag + ": " + msg);
        });
    }
    ~LogCollector() { android::setLogHook(nullptr); }

    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mLock);
        return mLines;
    }
    // Counts exact matches of the whole "tag: message" text; a line that merely contains the text
    // does not count.
    size_t count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mLock);
        size_t n = 0;
        for (const auto& l : mLines) n += (l == line) ? 1 : 0;
        return n;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// A new NV12 frame whose luma and chroma bytes are f(x, y) of their plane.
template <typename F>
sp<KyvPixelFrameData> makeNv12Frame(int32_t width, int32_t height, int32_t stride, F&& pixel) {
    Kyv_buffer2DParams_t params;
    params.colorSpace = KYV_COLOR_SPACE_NV12;
    params.width = width;
    params.height = height;
    params.stride = stride;
    auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params);
    // A failed allocation is handed on as null, before either plane is touched.
    if (!frame) return frame;
    uint8_t* luma = frame->getLumaBuffer()->getData();
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    // Runs to stride, not width, so the padding bytes at the end of each row are set by pixel as
    // well.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < stride; ++x) luma[y * stride + x] = pixel(x, y, false);
    // Chroma has half as many rows, rounded up: height 4 gives 2 rows, height 5 gives 3. Here x
    // counts bytes of the interleaved plane, not chroma samples, and the row step is the luma
    // stride.
    for (int32_t y = 0; y < (height + 1) / 2; ++y)
        for (int32_t x = 0; x < stride; ++x) chroma[y * stride + x] = pixel(x, y, true);
    return frame;
}

// Uses the width as stride, so rows have no padding, and gives both planes the same value.
inline sp<KyvPixelFrameData> makeFlatFrame(uint8_t value, int32_t width = 8, int32_t height = 4) {
    return makeNv12Frame(width, height, width, [value](int32_t, int32_t, bool) { return value; });
}

}  // namespace test
}  // namespace kyv
