// KyvSnapshotProcessThread: 'prst', the in-flight count and the hand-over of finished state machines.
#include "KyvSnapshotProcessThread.h"

#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvMessage.h"
#include "KyvPostProc.h"
#include "KyvReprocessThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineBase.h"

// Each thread writes under its own name: "KyvSnapshotProcessThread" or
// "KyvBGSnapshotProcessThread".
#define LOG_TAG mLogTag
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kSnapshotProcessThreadStateMachineKey = "state_machine";

}  // namespace

KyvSnapshotProcessThread::KyvSnapshotProcessThread(KyvEngine* engine, int32_t priority)
    : KyvSnapshotProcessThread(engine, "KyvSnapshotProcessThread", priority) {
    setPostProc(sp<KyvPostProc>::make(engine, this));
}

KyvSnapshotProcessThread::KyvSnapshotProcessThread(KyvEngine* engine, const char* name, int32_t priority)
    : KyvProcessThread(name, priority), mEngine(engine), mLogTag(name) {}

KyvSnapshotProcessThread::~KyvSnapshotProcessThread() = default;

void KyvSnapshotProcessThread::setPostProc(const sp<KyvPostProc>& postProc) { mPostProc = postProc; }

void KyvSnapshotProcessThread::postStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs) {
    const uint32_t what = kWhatProcessStateMachine;
    KYV_LOGD("%s: Message %c%c%c%c, [sm=%s, jobId=0x%X]", "postkWhatProcessStateMachine", KyvFourCCChar(what, 0),
             KyvFourCCChar(what, 1), KyvFourCCChar(what, 2), KyvFourCCChar(what, 3),
             sm != nullptr ? sm->getName().c_str() : "unknown sm", sm != nullptr ? sm->getJobIdFromParent() : 0u);
    sp<KyvMessage> msg = sp<KyvMessage>::make(what, sp<KyvSnapshotProcessThread>(this));
    msg->setObject(kSnapshotProcessThreadStateMachineKey, sm);
    msg->post(delayUs);
}

void KyvSnapshotProcessThread::postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm) {
    postStateMachine(sm, 0);
}

void KyvSnapshotProcessThread::decrementInFlight() {
    std::lock_guard<std::mutex> lock(mInFlightLock);
    --mInFlight;
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: post-proc count#:%d", "DEBUG_logInfo", mInFlight);
}

void KyvSnapshotProcessThread::postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    decrementInFlight();
    const sp<KyvSnapshotManagementThread> manager = mEngine != nullptr ? mEngine->getSnapshotManagementThread() : nullptr;
    if (manager == nullptr) {
        KYV_LOGE("%s: [%s] snapshot management thread missing", __func__, sm->getName().c_str());
        return;
    }
    manager->postkWhatPostProcessCompleted(sm);
}

void KyvSnapshotProcessThread::postToReProcess_processStateMachine(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    const sp<KyvReprocessThread> reprocess = mEngine != nullptr ? mEngine->getReprocessThread() : nullptr;
    if (reprocess != nullptr) reprocess->postkWhatProcessStateMachine(sm);
}

int32_t KyvSnapshotProcessThread::getInFlightCount() const {
    std::lock_guard<std::mutex> lock(mInFlightLock);
    return mInFlight;
}

void KyvSnapshotProcessThread::DEBUG_logInfo() const {
    KYV_LOGD("%s: post-proc count#:%d", __func__, getInFlightCount());
}

void KyvSnapshotProcessThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    const uint32_t what = msg->what();
    if (what != kWhatProcessStateMachine) return;
    KYV_LOGD("%s: Message %c%c%c%c", __func__, KyvFourCCChar(what, 0), KyvFourCCChar(what, 1), KyvFourCCChar(what, 2),
             KyvFourCCChar(what, 3));
    const sp<KyvStateMachineBase> sm = msg->findObjectAs<KyvStateMachineBase>(kSnapshotProcessThreadStateMachineKey);
    if (sm == nullptr || mPostProc == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mInFlightLock);
        ++mInFlight;
        KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: post-proc count#:%d", "DEBUG_logInfo", mInFlight);
    }
    mPostProc->processStateMachine(sm);
}

}  // namespace kyv
