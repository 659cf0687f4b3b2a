// KyvPreviewHandlerThread: preview state, the host's preview entry points and the preview thread's messages.
#include "KyvPreviewHandlerThread.h"

#include <memory>

#include "KyvCallback.h"
#include "KyvFrameHist.h"
#include "KyvPreviewEngineIntf.h"
#include "KyvRingBufferThread.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvPreviewHandlerThread"
#include "KyvLog.h"

namespace kyv {

KyvPreviewHandlerThread::KyvPreviewHandlerThread(KyvPreviewEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvPreviewHandlerThread", priority), mEngine(engine) {}

KyvPreviewHandlerThread::~KyvPreviewHandlerThread() = default;

int KyvPreviewHandlerThread::PreviewInit(int width, int height, int /*param*/, int32_t type, bool /*display*/) {
    std::lock_guard<std::mutex> lock(mFrameLock);
    KYV_LOGD("%s: preview type = 0x%x[%dx%d]", __func__, static_cast<unsigned>(type), width, height);
    if (std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr) {
        hist->removeOldestItems(static_cast<uint32_t>(hist->size()));
    }
    mWidth = width;
    mHeight = height;
    if (type == kChannelKey) {
        mState.store(kStateInitialised);
        return KYV_OK;
    }
    KYV_LOGE("%s: preview pipeline missing, preview channel 0x%x not initialised", __func__,
             static_cast<unsigned>(type));
    return KYV_OBJECT_MISSING;
}

int KyvPreviewHandlerThread::PreviewFrameAvailable(int32_t type, const sp<KyvPixelFrameData>& buffer, bool& /*out*/,
                                                   float /*zoomRatio*/) {
    std::lock_guard<std::mutex> lock(mFrameLock);
    const int32_t state = mState.load();
    if (state == kStateStopped) return 0;
    if (state == kStateInitialised) {
        if (buffer != nullptr) {
            KYV_LOGD("%s: Preview First frame Rcvd type(%d) WxH(%dx%d) ts(%lld)", __func__, type, buffer->getWidth(),
                     buffer->getHeight(), static_cast<long long>(buffer->getTimestamp()));
        }
        mState.store(kStateRunning);
    }
    if (type != kChannelKey || buffer == nullptr) return 0;
    const sp<KyvRingBufferThread> ring = mEngine != nullptr ? mEngine->getRingBufferThread() : nullptr;
    if (ring == nullptr) return 0;
    int64_t exposureTime = 0;
    ring->postOnPreviewFrameAvailable(buffer, exposureTime);
    return 0;
}

int KyvPreviewHandlerThread::PreviewDeinit(int32_t type) {
    std::lock_guard<std::mutex> processLock(mProcessLock);
    std::lock_guard<std::mutex> frameLock(mFrameLock);
    KYV_LOGD("%s: preview type = 0x%x[%dx%d]", __func__, static_cast<unsigned>(type), mWidth, mHeight);
    mState.store(kStateStopped);
    if (mEngine != nullptr) mEngine->waitForFgAnalysisCompletion();
    return 0;
}

int KyvPreviewHandlerThread::postToPreviewThread_processPreviewFrame(const sp<KyvPixelFrameData>& frame,
                                                                     const sp<KyvPixelFrameData>& mono,
                                                                     const sp<KyvPixelFrameData>& render) {
    auto msg = sp<KyvMessage>::make(kWhatProcessPreviewFrame, sp<KyvPreviewHandlerThread>(this));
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

void KyvPreviewHandlerThread::handleProcessPreviewFrame(const sp<KyvPixelFrameData>&, const sp<KyvPixelFrameData>&,
                                                        const sp<KyvPixelFrameData>&) {
    std::lock_guard<std::mutex> lock(mProcessLock);
    if (mState.load() != kStateRunning) {
        KYV_LOGD("%s preview is not active, skip process preview", __func__);
        return;
    }
    KYV_LOGE("%s: preview pipeline missing, frame not processed", __func__);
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
            KyvCallbackRTDepth callback(mEngine, status);
            callback.post();
            break;
        }
        default:
            break;
    }
}

}  // namespace kyv
