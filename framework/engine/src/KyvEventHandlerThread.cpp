// KyvEventHandlerThread: posting app event batches and running them on the event thread.
#include "KyvEventHandlerThread.h"

#include <cstring>
#include <string>
#include <utility>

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
    {
        std::lock_guard<std::mutex> lock(mBatchesLock);
        mBatches.emplace_back(json);
    }
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatJsonEvents, sp<KyvEventHandlerThread>(this));
    const int rc = msg->post();
    if (rc != 0) {
        // Refused: no message takes the text (the newest, as posts to a
        // thread that does not run are refused one by one).
        std::lock_guard<std::mutex> lock(mBatchesLock);
        if (!mBatches.empty()) mBatches.pop_back();
    }
    return KyvUtils::toKyvStatus(rc);
}

bool KyvEventHandlerThread::takeBatch(std::string& text) {
    std::lock_guard<std::mutex> lock(mBatchesLock);
    if (mBatches.empty()) return false;
    text = std::move(mBatches.front());
    mBatches.pop_front();
    return true;
}

size_t KyvEventHandlerThread::runUnhandledBatches() {
    size_t count = 0;
    std::string text;
    while (takeBatch(text)) {
        KYV_LOGD("%s: running a batch the stop left unhandled", __func__);
        mEvents->handleJsonEvents(text);
        ++count;
    }
    return count;
}

void KyvEventHandlerThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    const std::string what = KyvMessage::whatToString(msg->what());
    KYV_LOGD("%s: message received: %s", __func__, what.c_str());
    if (msg->what() != kWhatJsonEvents) return;
    std::string text;
    // None left: the stop took it (runUnhandledBatches).
    if (!takeBatch(text)) return;
    mEvents->handleJsonEvents(text);
}

}  // namespace kyv
