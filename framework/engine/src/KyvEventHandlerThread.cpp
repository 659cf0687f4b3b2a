// KyvEventHandlerThread: posting app event batches and running them on the event thread.
#include "KyvEventHandlerThread.h"

#include <cstring>
#include <string>

#include "KyvEvents.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

#define LOG_TAG "KYV_EVENT_HANDLER_THREAD"
#include "KyvLog.h"

namespace kyv {

KyvEventHandlerThread::KyvEventHandlerThread(KyvEventsEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvEventHandlerThread", priority),
      mEngine(engine),
      mEvents(std::make_unique<KyvEvents>(engine)) {}

KyvEventHandlerThread::~KyvEventHandlerThread() = default;

int KyvEventHandlerThread::postJsonEvents(const char* json) {
    if (json == nullptr) {
        KYV_LOGE("%s: null event text", __func__);
        return KYV_INVALID_OPERATION;
    }
    // Only as far as one byte past the limit: an endless text is not walked.
    if (strnlen(json, kMaxBatchBytes + 1) > kMaxBatchBytes) {
        KYV_LOGE("%s: event batch longer than %zu bytes refused", __func__, kMaxBatchBytes);
        return KYV_INVALID_OPERATION;
    }
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatJsonEvents, sp<KyvEventHandlerThread>(this));
    msg->setString("json", json);
    return KyvUtils::toKyvStatus(msg->post());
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
    mEvents->handleJsonEvents(text);
}

}  // namespace kyv
