// KyvLTAnalysisThread: wake-ups of the long-term analysis.
#include "KyvLTAnalysisThread.h"

#include "KyvEngine.h"

#define LOG_TAG "KYV_LT_ANALYSIS_THREAD"
#include "KyvLog.h"

namespace kyv {

KyvLTAnalysisThread::KyvLTAnalysisThread(KyvEngine* engine, int32_t priority)
    : KyvProcessThread("KyvLTAnalysisThread", priority), mEngine(engine) {}

KyvLTAnalysisThread::~KyvLTAnalysisThread() = default;

int KyvLTAnalysisThread::PostDataCollector() {
    return sp<KyvMessage>::make(kWhatDataCollector, sp<KyvLTAnalysisThread>(this))->post();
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
        case kWhatDoSnapshot:
            KYV_LOGE("%s: lt analysis thread is null", __func__);
            break;
        default:
            break;
    }
}

}  // namespace kyv
