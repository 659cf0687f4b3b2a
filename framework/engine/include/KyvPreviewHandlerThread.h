// KyvPreviewHandlerThread: the preview thread and the host's preview entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KyvMessage.h"
#include "KyvPixelFrameData.h"
#include "KyvProcessThread.h"

namespace kyv {

class KyvPreviewEngineIntf;

// Preview state: 0 stopped, 1 initialised, 2 running (frames arrive).
// Locks: mProcessLock, then mFrameLock, then the foreground analysis
// thread's lock (inside PreviewDeinit) or the ring buffer's stream mutex
// (inside PreviewFrameAvailable); no path takes them in another order.
// The preview pipeline belongs to the preview stage, not part of this build:
// only the key channel (1) is served, its frames going straight to the ring
// buffer; PreviewInit of another channel answers 8 with a log line and the
// state stays as it was.
class KyvPreviewHandlerThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatProcessPreviewFrame = KyvFourCC("prof");
    static constexpr uint32_t kWhatCallbackRTDepth = KyvFourCC("depn");

    static constexpr int32_t kStateStopped = 0;
    static constexpr int32_t kStateInitialised = 1;
    static constexpr int32_t kStateRunning = 2;
    // The key (colour) stream's preview channel.
    static constexpr int32_t kChannelKey = 1;

    KyvPreviewHandlerThread(KyvPreviewEngineIntf* engine, int32_t priority);
    ~KyvPreviewHandlerThread() override;

    // Host threads. type: the preview channel (1 or 2).
    int PreviewInit(int width, int height, int param, int32_t type, bool display);
    int PreviewDeinit(int32_t type);
    int PreviewFrameAvailable(int32_t type, const sp<KyvPixelFrameData>& buffer, bool& out, float zoomRatio);

    // Any thread. Posts 'prof' with the three frames; 0 or the post status.
    int postToPreviewThread_processPreviewFrame(const sp<KyvPixelFrameData>& frame,
                                                const sp<KyvPixelFrameData>& mono,
                                                const sp<KyvPixelFrameData>& render);
    // Any thread. Posts 'depn'; the thread sends the real-time depth callback.
    int postCallbackRTDepth(int32_t status);

    // Any thread.
    int32_t getState() const { return mState.load(); }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    void handleProcessPreviewFrame(const sp<KyvPixelFrameData>& frame, const sp<KyvPixelFrameData>& mono,
                                   const sp<KyvPixelFrameData>& render);

    KyvPreviewEngineIntf* const mEngine;  // not owned
    std::mutex mProcessLock;
    std::mutex mFrameLock;
    std::atomic<int32_t> mState{kStateStopped};
    int32_t mWidth = -1;   // under mFrameLock
    int32_t mHeight = -1;  // under mFrameLock
};

}  // namespace kyv
