// KyvRelightingThread: face detection of the relighting preview, off the preview thread.
#include "KyvRelightingThread.h"

#include <utility>

#include "QuorinRelightingWrapperCore.h"

// Lets one frame at a time through to face detection. A posted frame travels in a message to this
// thread's handler, which calls the shared core; the faces stay in the core, where the preview
// thread reads them. mBusy is the gate between the two threads.
#define LOG_TAG nullptr
#include "KyvLog.h"

namespace kyv {

KyvRelightingThread::KyvRelightingThread(std::shared_ptr<QuorinRelightingWrapperCore> core, int32_t priority)
    : KyvProcessThread("KyvRelightingThread", priority), mRelighting(std::move(core)) {}

KyvRelightingThread::~KyvRelightingThread() { deinit(); }

void KyvRelightingThread::postFrameToProcess(const sp<KyvPixelFrameData>& frame) {
    if (frame == nullptr) return;
    // Busy from the post until the detection ends: later frames are dropped.
    bool idle = false;
    if (!mBusy.compare_exchange_strong(idle, true)) return;
    auto msg = sp<KyvMessage>::make(kWhatPreviewFrame, sp<KyvHandler>(this));
    msg->setObject("frame", frame);
    // A failed post brings no message to reopen the gate, so it is reopened here; otherwise every
    // later frame would be dropped.
    if (msg->post() != 0) mBusy.store(false);
}

void KyvRelightingThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (msg == nullptr || msg->what() != kWhatPreviewFrame) return;
    if (checkCleanupAndAbort(msg)) {
        // The aborted message skips handlePreviewFrame, which would have cleared the flag.
        mBusy.store(false);
        return;
    }
    handlePreviewFrame(msg->findObjectAs<KyvPixelFrameData>("frame"));
}

void KyvRelightingThread::handlePreviewFrame(const sp<KyvPixelFrameData>& frame) {
    mBusy.store(true);
    if (mRelighting == nullptr) {
        KYV_LOGE("%s mRelighting object null", __func__);
    } else if (frame != nullptr) {
        mRelighting->detectPreviewImage(frame);
    }
    mBusy.store(false);
}

}  // namespace kyv
