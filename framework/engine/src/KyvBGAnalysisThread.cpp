// KyvBGAnalysisThread: start, stop and scheduling messages of the background analysis.
#include "KyvBGAnalysisThread.h"

#include "KyvAnalysisEngineIntf.h"
#include "KyvDebugGlobals.h"

#define LOG_TAG "KYV_BG_ANALYSIS_THREAD"
#include "KyvLog.h"

namespace kyv {

KyvBGAnalysisThread::KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvBGAnalysisThread", priority), mEngine(engine) {}

KyvBGAnalysisThread::~KyvBGAnalysisThread() = default;

int KyvBGAnalysisThread::postkWhatStartProcess() {
    return sp<KyvMessage>::make(kWhatStartProcess, sp<KyvBGAnalysisThread>(this))->post();
}

int KyvBGAnalysisThread::postkWhatStopProcess() {
    return sp<KyvMessage>::make(kWhatStopProcess, sp<KyvBGAnalysisThread>(this))->post();
}

int KyvBGAnalysisThread::postkWhatScheduleAlg(const sp<RefBase>& adapter, int64_t delayUs) {
    auto msg = sp<KyvMessage>::make(kWhatScheduleAlg, sp<KyvBGAnalysisThread>(this));
    msg->setObject("algorithm", adapter);
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Message %s with delay %d us", __func__,
              KyvMessage::whatToString(kWhatScheduleAlg).c_str(), static_cast<int>(delayUs));
    return msg->post(delayUs);
}

bool KyvBGAnalysisThread::enableAlgorithmAnalysis(Kyv_algorithms_e id) {
    KYV_LOGE("%s: background analysis missing, algorithm %d not enabled", __func__, id);
    return false;
}

bool KyvBGAnalysisThread::disableAlgorithmAnalysis(Kyv_algorithms_e id) {
    KYV_LOGE("%s: background analysis missing, algorithm %d not disabled", __func__, id);
    return false;
}
bool KyvBGAnalysisThread::isAlgorithmEnabled(Kyv_algorithms_e) { return false; }

void KyvBGAnalysisThread::handleStartProcess() {
    KYV_LOGW("%s: BG Analysis is not properly configured, nothing scheduled", __func__);
}

void KyvBGAnalysisThread::handleScheduleAlgorithm(const sp<RefBase>& adapter) {
    if (adapter == nullptr) {
        KYV_LOGE("%s: algorithm NULL", __func__);
        return;
    }
    KYV_LOGE("%s: BG Analysis is not properly configured", __func__);
}

void KyvBGAnalysisThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    switch (msg->what()) {
        case kWhatStartProcess:
            handleStartProcess();
            break;
        case kWhatStopProcess:
            break;  // nothing runs without the analysis
        case kWhatScheduleAlg: {
            sp<RefBase> adapter;
            msg->findObject("algorithm", &adapter);
            handleScheduleAlgorithm(adapter);
            break;
        }
        default:
            break;
    }
}

}  // namespace kyv
