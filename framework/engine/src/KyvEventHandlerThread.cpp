// KyvEventHandlerThread: posting app event batches and running them on the event thread.
#include "KyvEventHandlerThread.h"

#include <cstring>
#include <string>
#include <utility>

#include "KyvEvents.h"
#include "KyvEventsEngineIntf.h"
#include "KyvSnapshotManagementThread.h"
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
    // Counted before anything is copied: a batch of many presses takes only
    // what the bound leaves.
    const size_t length = strlen(json);
    const size_t presses = KyvEvents::countShutterPresses(json, length);
    const size_t reserved = presses != 0 && mEngine != nullptr ? mEngine->reserveShutterPresses(presses) : presses;
    {
        std::lock_guard<std::mutex> lock(mBatchesLock);
        mBatches.push_back(Batch{std::string(json, length), reserved});
    }
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatJsonEvents, sp<KyvEventHandlerThread>(this));
    const int rc = msg->post();
    if (rc != 0) {
        // Refused: no message takes the text (the newest, as posts to a
        // thread that does not run are refused one by one).
        {
            std::lock_guard<std::mutex> lock(mBatchesLock);
            if (!mBatches.empty()) mBatches.pop_back();
        }
        if (reserved != 0 && mEngine != nullptr) mEngine->releaseShutterPresses(reserved);
        return KyvUtils::toKyvStatus(rc);
    }
    if (reserved < presses) {
        KYV_LOGE("%s: %zu of the batch's %zu shutter presses refused: at most %zu snapshot jobs pending at once",
                 __func__, presses - reserved, presses, KyvSnapshotManagementThread::kMaxPendingSnapshots);
        return KYV_ERR_NO_MEMORY;
    }
    return KYV_OK;
}

bool KyvEventHandlerThread::takeBatch(Batch& batch) {
    std::lock_guard<std::mutex> lock(mBatchesLock);
    if (mBatches.empty()) return false;
    batch = std::move(mBatches.front());
    mBatches.pop_front();
    return true;
}

void KyvEventHandlerThread::runBatch(const Batch& batch) {
    mEvents->setShutterPressAllowance(batch.shutterPresses);
    mEvents->handleJsonEvents(batch.text);
    const size_t unused = mEvents->shutterPressAllowance();
    mEvents->setShutterPressAllowance(0);
    if (unused != 0 && mEngine != nullptr) mEngine->releaseShutterPresses(unused);
}

size_t KyvEventHandlerThread::runUnhandledBatches() {
    size_t count = 0;
    Batch batch;
    while (takeBatch(batch)) {
        KYV_LOGD("%s: running a batch the stop left unhandled", __func__);
        runBatch(batch);
        ++count;
    }
    return count;
}

void KyvEventHandlerThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    const std::string what = KyvMessage::whatToString(msg->what());
    KYV_LOGD("%s: message received: %s", __func__, what.c_str());
    if (msg->what() != kWhatJsonEvents) return;
    Batch batch;
    // None left: the stop took it (runUnhandledBatches).
    if (!takeBatch(batch)) return;
    runBatch(batch);
}

}  // namespace kyv
