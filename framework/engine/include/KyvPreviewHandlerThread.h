// KyvPreviewHandlerThread: the preview thread and the host's preview entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "KyvFrameQueue.h"
#include "KyvMessage.h"
#include "KyvPixelFrameData.h"
#include "KyvPreview.h"
#include "KyvProcessThread.h"
#include "Kyv_preview_bufferinfo_t.h"
#include "RefBase.h"

namespace kyv {

class KyvPreviewEngineIntf;

// Owns the engine's preview pipeline (KyvPreview) from construction to
// destruction and runs its queued work ('prof').
// Preview state: 0 stopped, 1 initialised, 2 running (frames arrive).
// Locks: mProcessLock, then mFrameLock, then the pipeline's locks, the
// foreground analysis thread's lock (inside PreviewDeinit) or the ring
// buffer's stream mutex (inside PreviewFrameAvailable); no path takes them
// in another order.
class KyvPreviewHandlerThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatProcessPreviewFrame = KyvFourCC("prof");
    static constexpr uint32_t kWhatCallbackRTDepth = KyvFourCC("depn");

    static constexpr int32_t kStateStopped = 0;
    static constexpr int32_t kStateInitialised = 1;
    static constexpr int32_t kStateRunning = 2;

    // The most 'prof' messages alive at once, the running one included. The
    // preview queue holds no more nodes, so a message further back would
    // find its pair trimmed and its render frame discarded when it ran, yet
    // hold its three frames until then: while the chain lags behind the
    // camera they would pile up by a pair per frame.
    static constexpr int32_t kMaxProcessMessages = KyvFrameQueue::kMaxNodes;

    // engine: not owned, may be null; it outlives the thread. The pipeline
    // is built here (it needs the engine's configuration).
    KyvPreviewHandlerThread(KyvPreviewEngineIntf* engine, int32_t priority);
    ~KyvPreviewHandlerThread() override;

    // Host threads. param: the channel's format, passed to the pipeline;
    // display: this channel is the one the application shows. The
    // pipeline's status (0x80000000 for a type other than 1 or 2).
    int PreviewInit(int width, int height, int param, Kyv_previewChannelType_e type, bool display);
    int PreviewDeinit(Kyv_previewChannelType_e type);
    // out: whether the application shows this buffer. 0 before PreviewInit
    // (the buffer is ignored); else the pipeline's status.
    int PreviewFrameAvailable(Kyv_previewChannelType_e type, const sp<Kyv_preview_bufferinfo_t>& buffer, bool& out,
                              float zoomRatio);

    // Any thread. Posts 'prof' with the three frames; 0 or the post status.
    // KYV_FAILED, nothing posted, while kMaxProcessMessages are alive: the
    // pair stays in the preview queue unprocessed.
    int postToPreviewThread_processPreviewFrame(const sp<KyvPixelFrameData>& frame,
                                                const sp<KyvPixelFrameData>& mono,
                                                const sp<KyvPixelFrameData>& render);
    // Any thread. Posts 'depn'; the thread sends the real-time depth callback.
    int postCallbackRTDepth(int32_t status);

    // Any thread.
    int32_t getState() const { return mState.load(); }
    // Any thread. The pipeline; null without engine.
    sp<KyvPreview> getPreview() const { return mPreview; }
    // Any thread. The size last given to PreviewInit; -1 before.
    int32_t getPreviewWidth() const { return mWidth.load(); }
    int32_t getPreviewHeight() const { return mHeight.load(); }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    // Held by each 'prof' message: counts the message alive from its post
    // until it goes (run, dropped by deinit, or refused by post).
    class ProcessSlot : public RefBase {
    public:
        explicit ProcessSlot(std::shared_ptr<std::atomic<int32_t>> alive) : mAlive(std::move(alive)) {}

    protected:
        ~ProcessSlot() override { mAlive->fetch_sub(1); }

    private:
        const std::shared_ptr<std::atomic<int32_t>> mAlive;
    };

    void handleProcessPreviewFrame(const sp<KyvPixelFrameData>& frame, const sp<KyvPixelFrameData>& mono,
                                   const sp<KyvPixelFrameData>& render);

    KyvPreviewEngineIntf* const mEngine;  // not owned
    sp<KyvPreview> mPreview;              // set in the constructor, dropped in the destructor
    std::mutex mProcessLock;
    std::mutex mFrameLock;
    std::atomic<int32_t> mState{kStateStopped};
    std::atomic<int32_t> mWidth{-1};
    std::atomic<int32_t> mHeight{-1};
    // 'prof' messages alive; shared with their slots, which may go after
    // this object (a message dropped by the looper's last release).
    const std::shared_ptr<std::atomic<int32_t>> mProcessMessages = std::make_shared<std::atomic<int32_t>>(0);
    // The pipeline's argument lists of 'prof', reused; preview thread under mProcessLock.
    std::vector<sp<KyvPixelFrameData>> mProcessInputs;
    std::vector<sp<KyvPixelFrameData>> mProcessRenders;
};

}  // namespace kyv
