// KyvPostProc: the algorithm run of one state machine with its events, failure handling and completion.
#include "KyvPostProc.h"

#include "KyvCaptureMgrEvents.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvReprocessThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Runs the algorithms of one state machine from start to end and reports how it went.
// processStateMachine passes the work to lProcessStateMachine, which checks for a cancel, wires
// the frames, runs the algorithms and fetches the results, posting capture events along the way.
// Whatever the outcome, a non-null state machine then has its algorithms cleared and is handed
// back to the snapshot process thread as completed. mLock lets one state machine through at a
// time.
#define LOG_TAG "KyvPostProc"
#include "KyvLog.h"

namespace kyv {

KyvPostProc::KyvPostProc(KyvEngine* engine, KyvSnapshotProcessThread* thread) : mEngine(engine), mThread(thread) {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Starting KyvPostProc Manager", "KyvPostProc");
}

KyvPostProc::~KyvPostProc() {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Deleting KyvPostProc Manager", "~KyvPostProc");
}

int32_t KyvPostProc::processStateMachine(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: E", __func__);
    const int32_t status = lProcessStateMachine(sm, kForegroundBoostMs);
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: X, status=%d", __func__, status);
    return status;
}

void KyvPostProc::postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    // Without a thread the completion is dropped silently, and the returned status is then the
    // caller's sign that the run ended.
    if (mThread == nullptr) return;
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Send post process done to capture manager", __func__);
    mThread->postToSnapshotMgr_postProcessCompleted(sm);
}

// Both failure events go out before the cancel, the algorithm's first and then the state
// machine's. The reprocess thread, if there is one, is told to cancel the output buffers before
// the state machine itself is cancelled.
void KyvPostProc::failStateMachine(const sp<KyvStateMachineBase>& sm) {
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
    const sp<KyvReprocessThread> reprocess = mEngine != nullptr ? mEngine->getReprocessThread() : nullptr;
    if (reprocess != nullptr) reprocess->cancelOutputbuffersFrame(sm);
    sm->cancelStateMachine();
}

// This query can change state: when the sequence was aborted, the state machine is moved to cancel
// here, before any algorithm is started for it.
bool KyvPostProc::isCancelled(const sp<KyvStateMachineBase>& sm) {
    if (sm->core().getState() == KYV_SM_STATE_CANCEL) return true;
    const sp<KyvSequence> sequence = sm->getSequence();
    if (sequence == nullptr || !sequence->isAborted()) return false;
    KYV_LOGD("%s: [%s] jobId=0x%X aborted, cancelling", __func__, sm->getName().c_str(), sequence->getJobId());
    sm->setCancelState();
    // The state is read back instead of returning true, so the answer is right even if
    // setCancelState() did not lead to the cancel state.
    return sm->core().getState() == KYV_SM_STATE_CANCEL;
}

int32_t KyvPostProc::lProcessStateMachine(const sp<KyvStateMachineBase>& sm, int32_t boostMs) {
    if (sm == nullptr) {
        KYV_LOGE("%s: stateMachine nullptr", __func__);
        // This is the one exit that posts no completion, as there is no state machine to complete.
        return KYV_FAILED;
    }
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: E Process Target=%d Thresh=%d", __func__,
              static_cast<int32_t>(sm->getBgProcessTarget()), static_cast<int32_t>(sm->core().getBgProcessThreshold()));
    int32_t status = KYV_OK;
    if (isCancelled(sm)) {
        KYV_LOGD("%s: SM in cancel", __func__);
        status = KYV_CANCELED;
    } else {
        KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Configure input/output buffer", __func__);
        status = sm->configAlgorithmFrames();
        if (status != KYV_OK) {
            // Frames left over from another path would become the picture:
            // a chain that cannot be wired fails like one that ran and failed.
            KYV_LOGE("%s: Configure input/output buffer failed", __func__);
            failStateMachine(sm);
        } else {
            sm->core().DEBUG_algorithms(__func__);
            KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Send algorithm start event to JNI", __func__);
            sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_START_EVENT);
            status = sm->processAlgorithms(boostMs);
            // Results are fetched for KYV_OK alone. A run that ends in KYV_ALG_WARNING skips this
            // step but still posts the done event below.
            if (status == KYV_OK) {
                KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Get algorithm results", __func__);
                sm->getAlgResults();
            }
            KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Send algorithm done event to JNI", __func__);
            // The state is looked at again because a cancel can arrive during processAlgorithms().
            // An error in the cancel state becomes KYV_CANCELED and posts neither a failure nor a
            // done event; the same error in another state goes through failStateMachine() and is
            // returned as it is.
            if (status != KYV_OK && status != KYV_ALG_WARNING && sm->core().getState() == KYV_SM_STATE_CANCEL) {
                // A plug-in stopped by the cancel: the capture manager ends
                // the state machine as cancelled, not as failed.
                KYV_LOGD("%s: SM cancelled while its algorithms ran, status=%d", __func__, status);
                status = KYV_CANCELED;
            } else if (status != KYV_OK && status != KYV_ALG_WARNING) {
                failStateMachine(sm);
            } else {
                sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT);
            }
        }
    }
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Clearing algorithms", __func__);
    // Cancelled, failed and finished runs meet here. The algorithms are cleared before the
    // completion is posted, so that the receiver does not get a state machine still holding those
    // of this run.
    sm->core().clearAlgorithms();
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: Send post process done to capture manager", __func__);
    postToSnapshotMgr_postProcessCompleted(sm);
    KYV_LOGDD(KYV_LOGDD_POST_PROC, "%s: X Process Target=%d", __func__, static_cast<int32_t>(sm->getBgProcessTarget()));
    return status;
}

}  // namespace kyv
