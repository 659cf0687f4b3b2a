// KyvLTAnalysisThread: wake-ups of the long-term analysis for new collected data and snapshot events.
#include "KyvLTAnalysisThread.h"

#include "KyvAnalysisEngineIntf.h"
#include "KyvEngine.h"
#include "KyvLtAnalysis.h"

// Wakes the long-term analysis on a thread of its own. The Post methods wrap new data and snapshot
// events into messages, and onMessageReceived hands them to the KyvLtAnalysis object that the
// constructor built. mLock is held while a message is handled, so waitForCompletion can use it to
// wait out the one in progress. The algorithm switches go straight to the analysis without that
// lock.
#define LOG_TAG "KYV_LT_ANALYSIS_THREAD"
#include "KyvLog.h"

namespace kyv {

KyvLTAnalysisThread::KyvLTAnalysisThread(KyvEngine* engine, int32_t priority)
    : KyvLTAnalysisThread(static_cast<KyvAnalysisEngineIntf*>(engine), priority, engine) {}

// There is no KyvEngine to pass on here, so the analysis is built with a null one, while mEngine
// still gets the interface.
KyvLTAnalysisThread::KyvLTAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority)
    : KyvLTAnalysisThread(engine, priority, nullptr) {}

KyvLTAnalysisThread::KyvLTAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, KyvEngine* fullEngine)
    : KyvProcessThread("KyvLTAnalysisThread", priority),
      mEngine(engine),
      mAnalysis(sp<KyvLtAnalysis>::make(fullEngine, this)) {
    // Before the thread runs: nothing else touches the analysis yet.
    mAnalysis->init();
}

KyvLTAnalysisThread::~KyvLTAnalysisThread() = default;

int KyvLTAnalysisThread::PostDataCollector() {
    return sp<KyvMessage>::make(kWhatDataCollector, sp<KyvLTAnalysisThread>(this))->post();
}

int KyvLTAnalysisThread::PostDoSnapshot(const Kyv_snapshotEvent_t& event) {
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatDoSnapshot, sp<KyvLTAnalysisThread>(this));
    // The event is wrapped in an object the message can hold, because the handler may run after
    // this call has returned.
    msg->setObject("snapshot_event", sp<KyvSnapshotEventObject>::make(event));
    return msg->post();
}

void KyvLTAnalysisThread::waitForCompletion() {
    KYV_LOGD("%s E", __func__);
    // The handler holds mLock while it works, so getting it means no message is inside the
    // analysis when init() runs again. Messages still queued are not drained here.
    std::lock_guard<std::mutex> lock(mLock);
    mAnalysis->init();
    KYV_LOGD("%s X", __func__);
}

bool KyvLTAnalysisThread::enableAlgorithm(Kyv_algorithms_e id) { return mAnalysis->enableAlgorithm(id); }
bool KyvLTAnalysisThread::disableAlgorithm(Kyv_algorithms_e id) { return mAnalysis->disableAlgorithm(id); }
bool KyvLTAnalysisThread::isAlgorithmEnabled(Kyv_algorithms_e id) { return mAnalysis->isAlgorithmEnabled(id); }

void KyvLTAnalysisThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    std::lock_guard<std::mutex> lock(mLock);
    switch (msg->what()) {
        case kWhatDataCollector:
            if (mAnalysis == nullptr) {
                KYV_LOGE("%s: lt analysis thread is null", __func__);
                break;
            }
            // The status is the analysis' to log; nothing depends on it here.
            (void)mAnalysis->processDataCollectorNewEvent();
            break;
        case kWhatDoSnapshot: {
            sp<KyvSnapshotEventObject> snapshot = msg->findObjectAs<KyvSnapshotEventObject>("snapshot_event");
            if (snapshot == nullptr) break;
            const Kyv_snapshotEvent_t& event = snapshot->event();
            // One message kind carries presses and cancels alike; the event itself decides which
            // way it goes.
            if (event.isShutterPress()) {
                (void)mAnalysis->processDoSnapshotEvent(event);
            } else {
                (void)mAnalysis->processCancelSnapshotEvent(event);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace kyv
