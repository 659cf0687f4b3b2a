// KyvPreviewHandlerThread: preview state, the host's preview entry points and the preview thread's messages.
#include "KyvPreviewHandlerThread.h"

#include <memory>

#include "KyvCallback.h"
#include "KyvEngine.h"
#include "KyvFrameHist.h"
#include "KyvPreview.h"
#include "KyvPreviewEngineIntf.h"
#include "KyvStatus.h"

// Keeps the preview's state and carries its frames between the host's calls and the preview
// thread. PreviewInit readies the channel, the first PreviewFrameAvailable moves it to running,
// and PreviewDeinit stops it. Frames to be processed are posted as messages, limited in number,
// and reach the pipeline's processFrame() through onMessageReceived. mFrameLock guards the entry
// points and mProcessLock the processing, so a new frame can be taken in while an earlier one is
// processed.
#define LOG_TAG "KyvPreviewHandlerThread"
#include "KyvLog.h"

namespace kyv {

KyvPreviewHandlerThread::KyvPreviewHandlerThread(KyvPreviewEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvPreviewHandlerThread", priority), mEngine(engine) {
    // The pipeline's adapters reach the whole engine; an engine of another
    // kind (a test double) gets a pipeline without one.
    mPreview = sp<KyvPreview>::make(dynamic_cast<KyvEngine*>(engine), this);
    // Room for the frame and its mono partner; the list below needs one render target.
    mProcessInputs.reserve(2);
    mProcessRenders.reserve(1);
}

KyvPreviewHandlerThread::~KyvPreviewHandlerThread() { mPreview.clear(); }

int KyvPreviewHandlerThread::PreviewInit(int width, int height, int param, Kyv_previewChannelType_e type,
                                         bool display) {
    std::lock_guard<std::mutex> lock(mFrameLock);
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: preview type = 0x%x[%dx%d]", __func__, static_cast<unsigned>(type), width, height);
    // Frames of an earlier session are dropped by asking for as many removals as the history has
    // entries, so the channel does not start on old frames.
    if (std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr) {
        hist->removeOldestItems(static_cast<uint32_t>(hist->size()));
    }
    const int status = mPreview != nullptr ? mPreview->initPreviewChannel(type, param, width, height, display) : 0;
    mWidth.store(width);
    mHeight.store(height);
    // A failed init leaves mState as it was, although the new width and height are already stored.
    if (status != 0) return status;
    mState.store(kStateInitialised);
    return KYV_OK;
}

int KyvPreviewHandlerThread::PreviewFrameAvailable(Kyv_previewChannelType_e type,
                                                   const sp<Kyv_preview_bufferinfo_t>& buffer, bool& out,
                                                   float zoomRatio) {
    std::lock_guard<std::mutex> lock(mFrameLock);
    const int32_t state = mState.load();
    // Frames that still arrive after PreviewDeinit are ignored and answered with 0, and out is
    // left untouched.
    if (state == kStateStopped) return 0;
    if (state == kStateInitialised) {
        if (buffer != nullptr) {
            KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Preview First frame Rcvd type(%d) WxH(%zux%zu) ts(%ld)", __func__, type,
                     static_cast<size_t>(buffer->luma.width), static_cast<size_t>(buffer->luma.height),
                     static_cast<long>(buffer->timestamp));
        }
        // The change to running comes with the first call, even one with a null buffer. It
        // precedes the pipeline call, so that a frame posted from there is not skipped by
        // handleProcessPreviewFrame().
        mState.store(kStateRunning);
    }
    return mPreview != nullptr ? mPreview->handlePreviewFrameAvailable(type, buffer, out, zoomRatio) : 0;
}

int KyvPreviewHandlerThread::PreviewDeinit(Kyv_previewChannelType_e type) {
    // The process lock waits out the frame being processed and the frame lock the one being
    // delivered. Keep this order if another method ever needs both; no other method here takes the
    // two together.
    std::lock_guard<std::mutex> processLock(mProcessLock);
    std::lock_guard<std::mutex> frameLock(mFrameLock);
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: preview type = 0x%x[%dx%d]", __func__, static_cast<unsigned>(type), mWidth.load(),
             mHeight.load());
    // Process messages still in the queue will find a state other than running and skip their
    // frame, so they do not reach the channel once it is torn down.
    mState.store(kStateStopped);
    if (mEngine != nullptr) mEngine->waitForFgAnalysisCompletion();
    return mPreview != nullptr ? mPreview->deinitPreviewChannel(type) : 0;
}

int KyvPreviewHandlerThread::postToPreviewThread_processPreviewFrame(const sp<KyvPixelFrameData>& frame,
                                                                     const sp<KyvPixelFrameData>& mono,
                                                                     const sp<KyvPixelFrameData>& render) {
    // fetch_add returns the count before the add: with the count at kMaxProcessMessages the test
    // holds, the add is undone and the frame is refused. Adding first and testing afterwards keeps
    // two callers from both taking the last place.
    if (mProcessMessages->fetch_add(1) >= kMaxProcessMessages) {
        mProcessMessages->fetch_sub(1);
        return KYV_FAILED;
    }
    // From here the slot gives the count back, whatever becomes of the message.
    auto slot = sp<ProcessSlot>::make(mProcessMessages);
    auto msg = sp<KyvMessage>::make(kWhatProcessPreviewFrame, sp<KyvPreviewHandlerThread>(this));
    msg->setObject("processSlot", sp<RefBase>(slot));
    msg->setObject("frameData", frame);
    msg->setObject("monoFrameData", mono);
    msg->setObject("renderFrameData", render);
    return msg->post();
}

int KyvPreviewHandlerThread::postCallbackRTDepth(int32_t status) {
    auto msg = sp<KyvMessage>::make(kWhatCallbackRTDepth, sp<KyvPreviewHandlerThread>(this));
    msg->setInt32("callbackRTDepth", status);
    return msg->post();
}

void KyvPreviewHandlerThread::handleProcessPreviewFrame(const sp<KyvPixelFrameData>& frame,
                                                        const sp<KyvPixelFrameData>& mono,
                                                        const sp<KyvPixelFrameData>& render) {
    std::lock_guard<std::mutex> lock(mProcessLock);
    // Tested under the process lock, which PreviewDeinit takes too, so the preview cannot be
    // stopped between this test and the end of processFrame().
    if (mState.load() != kStateRunning) {
        KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s preview is not active, skip process preview", __func__);
        return;
    }
    if (mPreview == nullptr) return;
    // The argument lists are reused from frame to frame (their storage made
    // once); emptied afterwards so that they hold no frame between messages.
    mProcessInputs.assign({frame, mono});
    mProcessRenders.assign({render});
    mPreview->processFrame(mProcessInputs, mProcessRenders);
    mProcessInputs.clear();
    mProcessRenders.clear();
}

void KyvPreviewHandlerThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    switch (msg->what()) {
        case kWhatProcessPreviewFrame: {
            if (!msg->contains("frameData") || !msg->contains("monoFrameData") || !msg->contains("renderFrameData")) {
                KYV_LOGE("%s: Cannot find filter!", "recvProcessPreviewFrame");
                return;
            }
            handleProcessPreviewFrame(msg->findObjectAs<KyvPixelFrameData>("frameData"),
                                      msg->findObjectAs<KyvPixelFrameData>("monoFrameData"),
                                      msg->findObjectAs<KyvPixelFrameData>("renderFrameData"));
            break;
        }
        case kWhatCallbackRTDepth: {
            int32_t status = 0;
            if (!msg->findInt32("callbackRTDepth", &status)) {
                KYV_LOGE("%s: not found callbackRTDepth", __func__);
                return;
            }
            // The callback is built and posted from the preview thread, not from the thread that
            // reported the status.
            KyvCallbackRTDepth callback(mEngine, status);
            callback.post();
            break;
        }
        default:
            break;
    }
}

}  // namespace kyv
