// KyvSnapshotProcessThread: 'prst', the in-flight count and the hand-over of finished state machines.
#include "KyvSnapshotProcessThread.h"

#include <unistd.h>

#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvMessage.h"
#include "KyvPostProc.h"
#include "KyvReprocessThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineBase.h"
#include "utils/AndroidThreads.h"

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
    if (sm == nullptr) {
        msg->post(delayUs);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mInFlightLock);
        ++mQueued[sm.get()];
    }
    if (msg->post(delayUs) != 0) {
        // Not queued (the thread has stopped): nothing waits.
        takeQueued(sm.get());
        return;
    }
    // A cancel that came while this post was on its way found nothing to
    // withdraw here; the state machine leaves the queue now instead of
    // waiting behind every step ahead of it.
    if (sm->core().getState() == KYV_SM_STATE_CANCEL) withdrawStateMachine(sm);
}

bool KyvSnapshotProcessThread::takeQueuedLocked(const KyvStateMachineBase* sm) {
    const auto queued = mQueued.find(sm);
    if (queued == mQueued.end()) return false;
    if (--queued->second == 0) mQueued.erase(queued);
    return true;
}

bool KyvSnapshotProcessThread::takeQueued(const KyvStateMachineBase* sm) {
    std::lock_guard<std::mutex> lock(mInFlightLock);
    return takeQueuedLocked(sm);
}

bool KyvSnapshotProcessThread::takeQueuedToRun(const KyvStateMachineBase* sm) {
    std::lock_guard<std::mutex> lock(mInFlightLock);
    if (!takeQueuedLocked(sm)) return false;
    mRunning = sm;
    mRunningTid = gettid();
    return true;
}

void KyvSnapshotProcessThread::doneRunning() {
    std::lock_guard<std::mutex> lock(mInFlightLock);
    // Back to the priority it runs at: its own, or a stop's.
    if (mRaised) restorePriority();
    mRunning = nullptr;
    mRunningTid = 0;
    mRaised = false;
}

bool KyvSnapshotProcessThread::raiseWhileRunning(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return false;
    const int32_t priority = androidGetThreadPriority(0);
    // Held while the priority is set: the handler cannot finish with the
    // state machine meanwhile, so the raise never outlasts it.
    std::lock_guard<std::mutex> lock(mInFlightLock);
    if (mRunning != sm.get() || mRunningTid == 0) return false;
    // Android priorities: a lower value runs first. A thread already above
    // the priority keeps its own.
    if (androidGetThreadPriority(mRunningTid) > priority && androidSetThreadPriority(mRunningTid, priority) == 0) {
        mRaised = true;
        KYV_LOGD("%s: [%s] jobId=0x%X runs on at priority %d", __func__, sm->getName().c_str(),
                 sm->getJobIdFromParent(), priority);
    }
    return true;
}

bool KyvSnapshotProcessThread::withdrawStateMachine(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr || !takeQueued(sm.get())) return false;
    KYV_LOGD("%s: [%s] jobId=0x%X withdrawn from the queue", __func__, sm->getName().c_str(),
             sm->getJobIdFromParent());
    // Out of every queue now, it runs nothing more: a state another thread
    // stored over the cancel meanwhile (a dispatch of the job's waiting
    // state machines) gives way to the cancel again, so that its clean-up
    // ends it as cancelled.
    sm->setCancelState();
    const sp<KyvSnapshotManagementThread> manager = mEngine != nullptr ? mEngine->getSnapshotManagementThread() : nullptr;
    if (manager == nullptr) {
        KYV_LOGE("%s: [%s] snapshot management thread missing", __func__, sm->getName().c_str());
        return true;
    }
    manager->postkWhatPostProcessCompleted(sm);
    return true;
}

int KyvSnapshotProcessThread::deinit() {
    const int rc = KyvProcessThread::deinit();
    std::lock_guard<std::mutex> lock(mInFlightLock);
    mQueued.clear();
    return rc;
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
    const uint32_t what = msg->what();
    if (what != kWhatProcessStateMachine) {
        checkCleanupAndAbort(msg);
        return;
    }
    const sp<KyvStateMachineBase> sm = msg->findObjectAs<KyvStateMachineBase>(kSnapshotProcessThreadStateMachineKey);
    // A withdrawn state machine has ended elsewhere: its message runs nothing.
    if (sm != nullptr && !takeQueuedToRun(sm.get())) {
        KYV_LOGD("%s: [%s] withdrawn, nothing to run", __func__, sm->getName().c_str());
        return;
    }
    if (checkCleanupAndAbort(msg) || sm == nullptr || mPostProc == nullptr) {
        if (sm != nullptr) doneRunning();
        return;
    }
    KYV_LOGD("%s: Message %c%c%c%c", __func__, KyvFourCCChar(what, 0), KyvFourCCChar(what, 1), KyvFourCCChar(what, 2),
             KyvFourCCChar(what, 3));
    {
        std::lock_guard<std::mutex> lock(mInFlightLock);
        ++mInFlight;
        KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: post-proc count#:%d", "DEBUG_logInfo", mInFlight);
    }
    mPostProc->processStateMachine(sm);
    doneRunning();
}

}  // namespace kyv
