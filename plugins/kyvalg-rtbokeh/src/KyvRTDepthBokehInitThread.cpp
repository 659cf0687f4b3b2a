// KyvRTDepthBokehInitThread: the effect's kernels initialised off the preview thread.
#include "KyvRTDepthBokehInitThread.h"

#include "KyvDebugGlobals.h"
#include "KyvMessage.h"
#include "KyvRTBokehLogBits.h"
#include "QuorinDoF.h"

// Runs the effect's kernel initialisation on a thread of its own: a trigger posts one message, and
// its handler initialises and then raises the ready flag.
#define LOG_TAG "KYV_DEPTH_BOKEH_INIT"
#include "KyvLog.h"

namespace kyv {

KyvRTDepthBokehInitThread::KyvRTDepthBokehInitThread(DualCamEffectIntf* effect)
    : KyvProcessThread("KyvRTDepthBokehInitThread", 10), mEffect(effect) {}

void KyvRTDepthBokehInitThread::triggerDualEffectInit() {
    auto msg = sp<KyvMessage>::make(kWhatTrigger, sp<KyvHandler>(this));
    msg->post();
}

void KyvRTDepthBokehInitThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (msg == nullptr || msg->what() != kWhatTrigger || checkCleanupAndAbort(msg)) return;
    if (mEffect != nullptr) mEffect->initKernels();
    // Stored after initKernels() returns, so a reader that sees true finds that call finished; a
    // null effect raises the flag as well.
    mReady.store(true);
    if ((gKyvLogDD.load() & KYV_LOGDD_RT_BOKEH_PROGRESS) != 0) {
        KYV_LOGD("%s complete bokeh init kernels", "KyvRTDepthBokehInitThread");
    }
}

}  // namespace kyv
