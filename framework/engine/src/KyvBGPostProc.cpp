// KyvBGPostProc: background algorithm runs: waiting for the frame cache, reading cached frames back, failure clean-up.
#include "KyvBGPostProc.h"

#include <cinttypes>
#include <map>
#include <string>

#include "KyvBGSnapshotProcessThread.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvReprocessThread.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

#define LOG_TAG "KyvBGPostProc"
#include "KyvLog.h"

namespace kyv {

KyvBGPostProc::KyvBGPostProc(KyvEngine* engine, KyvBGSnapshotProcessThread* thread)
    : KyvPostProc(engine, nullptr), mBGThread(thread) {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Starting KyvBGPostProc Manager", "KyvBGPostProc");
}

KyvBGPostProc::~KyvBGPostProc() {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Deleting KyvBGPostProc Manager", "~KyvBGPostProc");
}

int32_t KyvBGPostProc::processStateMachine(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: E", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: stateMachine nullptr", __func__);
        return KYV_FAILED;
    }
    // A cancelled state machine (its job aborted too) runs nothing: it
    // neither waits for its frames' caching nor reads them back, and its run
    // ends it at once as cancelled, so that the jobs a stream close aborted
    // leave the queue without delay.
    if (!isCancelled(sm)) {
        if (sm->core().usesStreamingCache() && checkIfAllFramesCached(sm) != KYV_OK) return KYV_FAILED;
        // A failed restore leaves the state machine without candidates: the
        // frame configuration of the run then fails, an algorithm failure.
        sm->uncacheCandidateFrames();
        if (sm->core().usesStreamingCache()) sm->configCdsFromMetadata();
    }
    const int32_t status = lProcessStateMachine(sm, 0);
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: X, status=%d", __func__, status);
    return status;
}

void KyvBGPostProc::postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mBGThread == nullptr) return;
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Send BG post process done to capture manager", __func__);
    mBGThread->postToSnapshotMgr_postProcessCompleted(sm);
}

int32_t KyvBGPostProc::checkIfAllFramesCached(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: E", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: stateMachine nullptr", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<Kyv_StateMachine_config_t> section = sm->getStateMachineConfig();
    const int32_t retriesLimit = section != nullptr ? section->cacheWaitRetries : 0;
    const int64_t delayUs = section != nullptr ? section->cacheWaitTimeoutUs : 0;
    for (const sp<KyvFrameData_t>& candidate : sm->getCandidateFrames()) {
        if (candidate == nullptr) continue;
        for (const auto& entry : candidate->mFullFrames.copy()) {
            const sp<KyvPixelFrameData>& frame = entry.second;
            if (frame == nullptr) {
                KYV_LOGE("%s: [%s] fullframe is null", __func__, entry.first.c_str());
                failureCleanup(sm);
                return KYV_FAILED;
            }
            KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: [%s] check frame cache state ts=%" PRId64, __func__,
                      entry.first.c_str(), frame->getTimestamp());
            const Kyv_cacheState_e state = frame->getCacheState();
            if (state == KYV_CACHE_STATE_NONE || state == KYV_CACHE_STATE_CACHED || state == KYV_CACHE_STATE_RESTORED) {
                // Pixels in memory or complete in their file: usable.
                continue;
            }
            if (state == KYV_CACHE_STATE_CACHING) {
                const int32_t retried = sm->core().cacheWaitRetries.load();
                if (retried < retriesLimit) {
                    KYV_LOGDD(KYV_LOGDD_POST_PROC,
                              "%s: Waiting for cache done, retried=%d retriesLimit=%d delayUs=%" PRId64, __func__,
                              retried, retriesLimit, delayUs);
                    if (mBGThread != nullptr) mBGThread->postRetryForCacheWaiting(sm, delayUs);
                    return kRetryScheduled;
                }
                KYV_LOGE("%s: Waiting times out, clean up...", __func__);
                failureCleanup(sm);
                return KYV_FAILED;
            }
            KYV_LOGE("%s: [%s] unexpected caching state on frame ts=%" PRId64, __func__, entry.first.c_str(),
                     frame->getTimestamp());
            failureCleanup(sm);
            return KYV_FAILED;
        }
    }
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: X", __func__);
    return KYV_OK;
}

void KyvBGPostProc::failureCleanup(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) {
        KYV_LOGE("%s: null state machine pointer", __func__);
        return;
    }
    failStateMachine(sm);
    sm->core().clearAlgorithms();
    postToSnapshotMgr_postProcessCompleted(sm);
}

}  // namespace kyv
