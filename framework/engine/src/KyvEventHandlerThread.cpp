// KyvEventHandlerThread: posting app event batches and running them on the event thread.
#include "KyvEventHandlerThread.h"

#include <string>

#include "KyvEngine.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

#define LOG_TAG "KYV_EVENT_HANDLER_THREAD"
#include "KyvLog.h"

namespace kyv {

KyvEventHandlerThread::KyvEventHandlerThread(KyvEngine* engine, int32_t priority)
    : KyvProcessThread("KyvEventHandlerThread", priority), mEngine(engine) {}

KyvEventHandlerThread::~KyvEventHandlerThread() = default;

int KyvEventHandlerThread::postJsonEvents(const char* json) {
    if (json == nullptr) {
        KYV_LOGE("%s: null event text", __func__);
        return KYV_INVALID_OPERATION;
    }
    // The app-event dispatcher is not part of this build: a batch posted now
    // would be dropped on the thread, so it is refused here.
    KYV_LOGE("%s: app event dispatcher missing, batch dropped", __func__);
    return KYV_OBJECT_MISSING;
}

void KyvEventHandlerThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    const std::string what = KyvMessage::whatToString(msg->what());
    KYV_LOGD("%s: message received: %s", __func__, what.c_str());
    if (msg->what() != kWhatJsonEvents) return;
    std::string text;
    if (!msg->findString("json", &text)) {
        KYV_LOGE("%s: missing json", __func__);
        return;
    }
    KYV_LOGE("%s: app event dispatcher missing, batch of %zu bytes dropped", __func__, text.size());
}

}  // namespace kyv
