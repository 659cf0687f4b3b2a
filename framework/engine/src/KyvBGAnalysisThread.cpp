// KyvBGAnalysisThread: start, stop and scheduling messages of the background analysis.
#include "KyvBGAnalysisThread.h"

#include "KyvAlgConfigBase.h"
#include "KyvAnalysisEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"

// Runs start, stop and schedule requests for the background analysis as messages posted to this
// thread, so the three kinds of work go through one handler. The post methods return the result of
// the post, not of the work, which happens later in onMessageReceived. Enabling, disabling and
// reading results skip the queue and call the KyvBgAnalysis object directly on the caller's
// thread. That object comes from a maker given to the constructor and may be null, so each use
// checks for it first.
#define LOG_TAG "KYV_BG_ANALYSIS_THREAD"
#include "KyvLog.h"

namespace kyv {

namespace {
sp<KyvBgAnalysis> makeAnalysis(KyvEngine* engine, KyvBGAnalysisThread* thread) {
    return sp<KyvBgAnalysis>::make(engine, thread);
}
}  // namespace

// Passes the same engine twice, once as the analysis interface and once as the full engine that
// the maker receives; the interface-only constructors below pass null for the second.
KyvBGAnalysisThread::KyvBGAnalysisThread(KyvEngine* engine, int32_t priority)
    : KyvBGAnalysisThread(static_cast<KyvAnalysisEngineIntf*>(engine), priority, engine, makeAnalysis) {}

KyvBGAnalysisThread::KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority)
    : KyvBGAnalysisThread(engine, priority, nullptr, makeAnalysis) {}

KyvBGAnalysisThread::KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, const AnalysisMaker& maker)
    : KyvBGAnalysisThread(engine, priority, nullptr, maker) {}

// The maker is handed this thread while it is still being constructed, so it can keep the pointer
// but cannot count on a finished object yet.
KyvBGAnalysisThread::KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, KyvEngine* fullEngine,
                                         const AnalysisMaker& maker)
    : KyvProcessThread("KyvBGAnalysisThread", priority), mEngine(engine), mAnalysis(maker(fullEngine, this)) {}

KyvBGAnalysisThread::~KyvBGAnalysisThread() = default;

// The message's target is a strong reference made from this, so the thread must already be owned
// by a strong pointer when a post method is called.
int KyvBGAnalysisThread::postkWhatStartProcess() {
    return sp<KyvMessage>::make(kWhatStartProcess, sp<KyvBGAnalysisThread>(this))->post();
}

int KyvBGAnalysisThread::postkWhatStopProcess() {
    return sp<KyvMessage>::make(kWhatStopProcess, sp<KyvBGAnalysisThread>(this))->post();
}

int KyvBGAnalysisThread::postkWhatScheduleAlg(const sp<RefBase>& adapter, int64_t delayUs) {
    auto msg = sp<KyvMessage>::make(kWhatScheduleAlg, sp<KyvBGAnalysisThread>(this));
    // The key has to match the one onMessageReceived looks up; under another name the handler
    // would get no algorithm and only log an error.
    msg->setObject("algorithm", adapter);
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Message %s with delay %lld us", __func__,
              KyvMessage::whatToString(kWhatScheduleAlg).c_str(), static_cast<long long>(delayUs));
    return msg->post(delayUs);
}

bool KyvBGAnalysisThread::enableAlgorithmAnalysis(Kyv_algorithms_e id) {
    if (mAnalysis == nullptr) return false;
    mAnalysis->enableAlgorithm(id);
    return true;
}

bool KyvBGAnalysisThread::disableAlgorithmAnalysis(Kyv_algorithms_e id) {
    if (mAnalysis == nullptr) return false;
    mAnalysis->disableAlgorithm(id);
    return true;
}

bool KyvBGAnalysisThread::isAlgorithmEnabled(Kyv_algorithms_e id) {
    return mAnalysis != nullptr && mAnalysis->isAlgorithmEnabled(id);
}

std::shared_ptr<KyvAlgResultsBase> KyvBGAnalysisThread::getAlgResult(Kyv_algorithms_e id) {
    return mAnalysis != nullptr ? mAnalysis->getAlgResultsObj(id) : nullptr;
}

bool KyvBGAnalysisThread::readAlgResult(Kyv_algorithms_e id, const KyvBgAnalysis::ResultReader& reader) {
    return mAnalysis != nullptr && mAnalysis->readResult(id, reader);
}

sp<KyvAlgConfigBase> KyvBGAnalysisThread::getAlgorithm(Kyv_algorithms_e id) {
    return mAnalysis != nullptr ? mAnalysis->getAlgorithm(id) : nullptr;
}

// Keeps a fixed order: the parameters are collected before init, then handed to prepare, and start
// comes last. Without an analysis object the message does nothing.
void KyvBGAnalysisThread::handleStartProcess() {
    if (mAnalysis == nullptr) return;
    KYV_LOGD("%s: Starting BG Algorithm Processing", __func__);
    KyvBgAnalysis::ParameterList parameters;
    mAnalysis->getParameters(parameters);
    mAnalysis->init();
    mAnalysis->prepare(parameters);
    mAnalysis->start();
}

void KyvBGAnalysisThread::handleScheduleAlgorithm(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) {
        KYV_LOGE("%s: algorithm NULL", __func__);
        return;
    }
    if (mAnalysis == nullptr) {
        KYV_LOGE("%s: BG Analysis is not properly configured", __func__);
        return;
    }
    // The status can only be logged, because the poster got its return value when the message was
    // queued.
    const int32_t status = mAnalysis->scheduleAlgorithm(adapter);
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Scheduled algorithm: name=%s, version=%s status=%d", __func__,
              adapter->getName().c_str(), adapter->getVersion().c_str(), status);
}

void KyvBGAnalysisThread::onMessageReceived(const sp<KyvMessage>& msg) {
    // Comes before the switch so that a message refused here never reaches the analysis.
    if (checkCleanupAndAbort(msg)) return;
    switch (msg->what()) {
        case kWhatStartProcess:
            handleStartProcess();
            break;
        case kWhatStopProcess:
            if (mAnalysis == nullptr) break;
            KYV_LOGD("%s: Stopping BG Alogorithm Processing", __func__);
            mAnalysis->stop();
            break;
        case kWhatScheduleAlg:
            handleScheduleAlgorithm(msg->findObjectAs<KyvAlgConfigBase>("algorithm"));
            break;
        default:
            break;
    }
}

}  // namespace kyv
