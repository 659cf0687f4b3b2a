// KyvBGSnapshotProcessThread: delayed 'prst' posts and the cache-wait retry.
#include "KyvBGSnapshotProcessThread.h"

#include "KyvBGPostProc.h"
#include "KyvStateMachineBase.h"

// Queues background state machines with a delay, and requeues one whose frames are still being
// cached, taking it out of the in-flight count until its next run.
#define LOG_TAG "KyvBGSnapshotProcessThread"
#include "KyvLog.h"

namespace kyv {

KyvBGSnapshotProcessThread::KyvBGSnapshotProcessThread(KyvEngine* engine, int32_t priority)
    : KyvSnapshotProcessThread(engine, "KyvBGSnapshotProcessThread", priority) {
    setPostProc(sp<KyvBGPostProc>::make(engine, this));
}

KyvBGSnapshotProcessThread::~KyvBGSnapshotProcessThread() = default;

void KyvBGSnapshotProcessThread::postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs) {
    postStateMachine(sm, delayUs);
}

void KyvBGSnapshotProcessThread::postRetryForCacheWaiting(const sp<KyvStateMachineBase>& sm, int64_t delayUs) {
    if (sm == nullptr) return;
    // Gives back the count this run took, since the next run takes its own. The retry is added
    // before the repost so that the next cache check already sees it against its limit.
    decrementInFlight();
    sm->core().cacheWaitRetries.fetch_add(1);
    sm->postToBGPostProcess_processStateMachine(delayUs);
}

}  // namespace kyv
