// KyvLTAnalysisThread: wake-ups of the long-term analysis.
#include "KyvLTAnalysisThread.h"

#include "KyvAnalysisEngineIntf.h"

#define LOG_TAG "KYV_LT_ANALYSIS_THREAD"
#include "KyvLog.h"

namespace kyv {

KyvLTAnalysisThread::KyvLTAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvLTAnalysisThread", priority), mEngine(engine) {}

KyvLTAnalysisThread::~KyvLTAnalysisThread() = default;

int KyvLTAnalysisThread::PostDataCollector() {
    return sp<KyvMessage>::make(kWhatDataCollector, sp<KyvLTAnalysisThread>(this))->post();
}

int KyvLTAnalysisThread::PostDoSnapshot(const Kyv_snapshotEvent_t& event) {
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatDoSnapshot, sp<KyvLTAnalysisThread>(this));
    msg->setObject("snapshot_event", sp<KyvSnapshotEventObject>::make(event));
    return msg->post();
}

void KyvLTAnalysisThread::waitForCompletion() {
    KYV_LOGD("%s E", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGD("%s X", __func__);
}

bool KyvLTAnalysisThread::enableAlgorithm(Kyv_algorithms_e) { return false; }
bool KyvLTAnalysisThread::disableAlgorithm(Kyv_algorithms_e) { return false; }
bool KyvLTAnalysisThread::isAlgorithmEnabled(Kyv_algorithms_e) { return false; }

void KyvLTAnalysisThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    switch (msg->what()) {
        case kWhatDataCollector:
            KYV_LOGE("%s: lt analysis thread is null", __func__);
            break;
        case kWhatDoSnapshot: {
            sp<KyvSnapshotEventObject> snapshot = msg->findObjectAs<KyvSnapshotEventObject>("snapshot_event");
            if (snapshot == nullptr) {
                KYV_LOGE("%s: snapshot event missing", __func__);
                break;
            }
            // The long-term analysis that takes the snapshot stamps is not
            // part of this build.
            KYV_LOGE("%s: lt analysis thread is null, %s of job %d dropped", __func__,
                     snapshot->event().isShutterPress() ? "snapshot" : "cancel",
                     snapshot->event().jobId);
            break;
        }
        default:
            break;
    }
}

}  // namespace kyv
