// KyvCaptureManager: touches, snapshots into sequences, cancellation, abort, completion and clean-up.
#include "KyvCaptureManager.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "KyvAutoCaptureParameters.h"
#include "KyvCacheFrames.h"
#include "KyvCaptureEngineIntf.h"
#include "KyvClock.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSaturatedMath.h"
#include "KyvSceneModeDecision.h"
#include "KyvSequenceQueue.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvTouchQueue.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_StateMachine_config_t.h"

#define LOG_TAG "KyvCaptureManager"
#include "KyvLog.h"

namespace kyv {

namespace {

bool isPromotingFailure(uint32_t event) {
    return event == KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT ||
           event == KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT ||
           event == KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT || event == KYV_CAPTURE_MGR_REPROCESS_FAILURE_EVENT;
}

// A phase's start with its two possible ends.
constexpr uint32_t kCollectionEvents = KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT |
                                       KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT |
                                       KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT;
constexpr uint32_t kReprocessEvents =
        KYV_CAPTURE_MGR_REPROCESS_START_EVENT | KYV_CAPTURE_MGR_REPROCESS_DONE_EVENT | KYV_CAPTURE_MGR_REPROCESS_FAILURE_EVENT;
constexpr uint32_t kAlgorithmEvents =
        KYV_CAPTURE_MGR_ALGORITHM_START_EVENT | KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT | KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT;

}  // namespace

KyvCaptureManager::KyvCaptureManager(KyvCaptureEngineIntf* engine, KyvSnapshotManagementThread* thread,
                                     KyvSequence::Factory factory)
    : mEngine(engine), mSnapshotMgmtThread(thread),
      mSequenceQueue(std::make_unique<KyvSequenceQueue>(this, std::move(factory))),
      mTouchQueue(std::make_unique<KyvTouchQueue>(kTouchQueueCapacity)),
      mFrameHistogram(std::make_shared<KyvCaptureFrameHistogram>()) {
    KYV_LOGD("%s: Starting Capture Manager", "KyvCaptureManager");
}

KyvCaptureManager::~KyvCaptureManager() {
    KYV_LOGD("%s: Deleting Capture Manager", "~KyvCaptureManager");
    KYV_LOGD("mSequenceQueue NumSeqs = %u", mSequenceQueue->getNumSequences());
}

KyvEngine* KyvCaptureManager::getEngine() { return dynamic_cast<KyvEngine*>(mEngine); }

std::shared_ptr<KyvConfig> KyvCaptureManager::getConfig() {
    return mEngine != nullptr ? mEngine->getConfig() : nullptr;
}

void KyvCaptureManager::processTouchEvents(const Kyv_TEvent_t& event) {
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR,
              "%s: Processing touch event: %d at time = %" PRId64 ", duration = %" PRId64
              ", rValid=%d, x=%d, y=%d xSize=%d, ySize=%d",
              __func__, event.touch, event.timestamp, event.duration, event.region ? 1 : 0, event.x, event.y,
              event.xSize, event.ySize);
    std::lock_guard<std::mutex> lock(mTouchLock);
    KYV_LOGD("%s: Processing touch event: %d at time = %" PRId64 ", duration = %" PRId64, __func__, event.touch,
             event.timestamp, event.duration);
    mTouchQueue->insertTouchEvent(event);
}

void KyvCaptureManager::updatePseudoBurst(int64_t touchUpTimeNs) {
    // The times are the app's: a gap beyond the int64 range is held at its
    // limit (far outside the window) instead of wrapping into it.
    const int64_t gap = touchUpTimeNs > mLastSnapshotTimeNs ? kyvSubSaturated(touchUpTimeNs, mLastSnapshotTimeNs)
                                                            : kyvSubSaturated(mLastSnapshotTimeNs, touchUpTimeNs);
    if (mLastSnapshotTimeNs != 0 && gap != 0 && gap < kPseudoBurstWindowNs) {
        ++mPseudoBurstCount;
    } else {
        mPseudoBurstCount = 0;
    }
    mLastSnapshotTimeNs = touchUpTimeNs;
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Pseudo Burst count %d", __func__, mPseudoBurstCount);
}

void KyvCaptureManager::finalizeSceneMode(const Kyv_snapshotEvent_t& event, Kyv_sequenceParams_t& params) {
    const std::shared_ptr<KyvConfig> config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing config", __func__);
        return;
    }
    KyvSceneModeInputs inputs;
    if (const auto debug = config->getDebugParamsConfig()) {
        if (debug->isEnabled()) inputs.debugMask1 = debug->getDebugParamMask(1);
    }
    inputs.dualCapable = config->isDualCapable();
    inputs.zslStreamMode = config->isZSLStreamMode();
    if (const auto sm = config->getStateMachineConfig()) {
        inputs.lowlightFusionEnabled = sm->lowlightFusionConfig.enable;
        inputs.pscsFusionEnabled = sm->pscsFusionConfig.enable;
        inputs.displayFlashEnabled = sm->displayFlashConfig.enable;
        inputs.zodarizeEnabled = sm->zodArizeConfig.enable;
    }
    inputs.zodarizeUserModeOn = config->getZodArizeMode() == KYV_MODE_ON;
    if (mEngine != nullptr) {
        inputs.zodarizeScene = [this, &event] { return mEngine->isZodarizeScene(event.touchUp.timestamp); };
    }
    inputs.pseudoBurst = isPseudoBurst();
    // The auto-capture parameters are asked for only by a shot that auto
    // capture took in ZSL streaming: an imager without them logs its line
    // for that shot alone.
    const bool autoCaptured =
            event.autoCaptureType != 0 && event.autoCaptureRefTimestampNs != -1 && inputs.zslStreamMode;
    if (const auto autoCapture = autoCaptured ? config->getAutoCaptureParams() : nullptr) {
        if (event.autoCaptureType == 1 && autoCapture->smile.enable) {
            inputs.autoCaptureUserMode = autoCapture->smile.userMode.load();
        } else if (event.autoCaptureType == 2 && autoCapture->gesture.enable) {
            inputs.autoCaptureUserMode = autoCapture->gesture.userMode.load();
        }
    }
    KyvSceneModeShot shot;
    shot.appSceneMode = params.sceneModeParams.sceneType;
    shot.zoomRatio = event.zoomRatio;
    shot.autoCaptureType = event.autoCaptureType;
    shot.autoCaptureRefTimestampNs = event.autoCaptureRefTimestampNs;
    params.sceneModeParams.sceneType = kyvFinalizeSceneMode(shot, inputs);
}

int KyvCaptureManager::processSnapshotEvent(const Kyv_snapshotEvent_t& event) { return startJob(event, false); }

void KyvCaptureManager::refuseSnapshotEvent(const Kyv_snapshotEvent_t& event) { (void)startJob(event, true); }

int KyvCaptureManager::startJob(const Kyv_snapshotEvent_t& event, bool stopping) {
    static const char* const kOperation = "processSnapshotEvent";
    KYV_LOGD("%s: Processing Snapshot event: jobId=0x%X at time = %" PRId64 ", sceneMode = 0x%x", kOperation,
             static_cast<uint32_t>(event.jobId), event.touchUp.timestamp, static_cast<uint32_t>(event.sceneMode));
    mFrameHistogram->markSnapshot();
    if (mEngine == nullptr) {
        KYV_LOGE("%s mEngine is nullptr", kOperation);
        return KYV_FAILED;
    }

    const Kyv_TEvent_t& touchUp = event.touchUp;
    Kyv_TEvent_t touchDown;
    mTouchQueue->printQueue();
    const bool touchDownFound = mTouchQueue->getTouchDownEvent(touchUp, touchDown);
    if (!touchDownFound) {
        KYV_LOGD("%s SnapShot request without touchDown, treating as capture via keycode-camera", kOperation);
        touchDown = touchUp;
    }
    updatePseudoBurst(touchUp.timestamp);

    Kyv_sequenceParams_t params;
    params.priority = KYV_PRIORITY_NORMAL;
    params.jobId = static_cast<uint32_t>(event.jobId);
    params.sceneModeParams.sceneType = static_cast<Kyv_scene_type_features_e>(event.sceneMode);
    params.sceneModeParams.origSceneType = static_cast<Kyv_scene_type_features_e>(event.origSceneMode);
    params.sceneModeParams.faceAttribute = mEngine->getSceneFaceAttribute();
    params.touchDown = touchDown;
    params.touchUp = touchUp;
    params.zoomRatio = event.zoomRatio;
    params.params3a.useManualFocus = event.useManualFocus;
    params.params3a.expValid = event.expValid;
    params.params3a.expTime = event.expTime;
    params.params3a.sensitivity = event.sensitivity;
    params.params3a.boost = event.boost;
    params.params3a.focusDistance = event.focusDistance;
    params.startTime = systemTime(SYSTEM_TIME_MONOTONIC);
    params.autoCaptureType = event.autoCaptureType;
    params.autoCaptureRefTimestampNs = event.autoCaptureRefTimestampNs;
    params.orientation = event.orientation;
    params.logicalCameraId = event.logicalCameraId;
    params.bgServiceEnabled = event.bgServiceEnabled;

    finalizeSceneMode(event, params);

    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Get Action mode", kOperation);
    if (const std::shared_ptr<KyvConfig> config = getConfig()) {
        Kyv_StateMachine_external_criteria_t criteria;
        criteria.zoomRatio = event.zoomRatio;
        config->getCaptureActionMode(params.sceneModeParams.sceneType, params.sceneModeParams, criteria);
    }

    if (touchDownFound) mTouchQueue->setJobId(touchDown, event.jobId);
    mTouchQueue->setJobId(touchUp, event.jobId);

    // The app numbers its jobs; a number still running is its fault. The new
    // job runs apart from the old one: each is ended and reported as its own
    // sequence (the host gets a start and a done for each).
    if (getSequence(event.jobId) != nullptr) {
        KYV_LOGW("%s: jobId=0x%X is already running; the new job runs apart from it", kOperation,
                 static_cast<uint32_t>(event.jobId));
    }
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Add new sequence", kOperation);
    // The state machines are built before the sequence joins the queue: a
    // stream close on the host's thread walks the queued sequences' state
    // machines, and a sequence without them yet would count as complete.
    const sp<KyvSequence> sequence = mSequenceQueue->addSequence(params, [&params](KyvSequence& added) {
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Init state machines[jobId=0x%X]", kOperation, params.jobId);
        added.initStateMachines();
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Init APP6 metadata", kOperation);
        added.initApp6Metadata();
    });
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: sequence count %u", kOperation, mSequenceQueue->getNumSequences());
    if (sequence == nullptr) {
        KYV_LOGE("%s: Error was not able to start new sequence", kOperation);
        return KYV_FAILED;
    }

    // Without a camera stream nothing can be collected: the request filters
    // were made for no camera. Once the engine stops nothing runs it any
    // more. Either way the job ends at once, each state machine reporting its
    // failure.
    const std::shared_ptr<KyvConfig> config = getConfig();
    const bool streaming = config != nullptr && !config->getKeyStream().empty();
    const bool refused = stopping || !streaming;
    if (stopping) {
        KYV_LOGI("%s: jobId=0x%X refused: the engine stopped before it started", kOperation,
                 static_cast<uint32_t>(event.jobId));
    } else if (!streaming) {
        KYV_LOGE("%s: jobId=0x%X refused: no camera stream is open", kOperation, static_cast<uint32_t>(event.jobId));
    }
    for (const auto& sm : sequence->getStateMachines()) {
        if (sm->core().getState() == KYV_SM_STATE_DONE) continue;
        if (refused) {
            cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
            continue;
        }
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s start processing state machine: %s", kOperation, sm->getName().c_str());
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Send JNI: start frame collection", kOperation);
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT);
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Set frame collection state", kOperation);
        sm->setFrameCollectionState();
        keepForStop(sm);
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Post request to ring manager", kOperation);
        if (mSnapshotMgmtThread == nullptr || !mSnapshotMgmtThread->postToRingMgr_sendRequestFilters(sm, 0)) {
            // Nothing collects frames for this state machine: it ends here.
            cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        }
    }
    cleanUpSequence(sequence);
    return refused ? KYV_FAILED : KYV_OK;
}

int KyvCaptureManager::processTouchDownEvent(const Kyv_TEvent_t& /*event*/) { return KYV_OK; }

int KyvCaptureManager::processCancelSnapshotEvent(const Kyv_snapshotEvent_t& event) {
    KYV_LOGD("%s: Processing Cancel Snapshot event: jobId=0x%X", __func__, static_cast<uint32_t>(event.jobId));
    if (mEngine == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    if (!mEngine->hasRingBufferThread()) {
        KYV_LOGE("%s missing ringbuffer", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Every job of that number (the app may have reused it while one ran).
    for (const sp<KyvSequence>& sequence : mSequenceQueue->getSequences(event.jobId)) cancelSequence(sequence);
    return KYV_OK;
}

void KyvCaptureManager::cancelSequence(const sp<KyvSequence>& sequence) {
    for (const auto& sm : sequence->getStateMachines()) {
        // Checked and set in one step: one that ended or failed meanwhile
        // keeps its end, and nothing is withdrawn for it.
        const Kyv_smState_e before = sm->setCancelState();
        if (before == KYV_SM_STATE_DONE) continue;
        withdrawWaiting(sequence, sm);
        raiseWhereRunning(sm);
        // Withdrawn filters make the ring report the collection complete; the
        // completion then finds the cancel state and cleans the state machine up.
        if (mSnapshotMgmtThread == nullptr) continue;
        if (before == KYV_SM_STATE_REPROCESS) {
            mSnapshotMgmtThread->postToRingMgr_removeReprocessFilters(sm);
        } else if (before == KYV_SM_STATE_FRAME_COLLECTION) {
            mSnapshotMgmtThread->postToRingMgr_removeRequestFilters(sm);
        } else if (before == KYV_SM_STATE_REPROCESS_FINAL) {
            // Its pass still waiting in the reprocess thread's queue (behind
            // other jobs' final pictures) is withdrawn and completed now.
            const sp<KyvReprocessThread> reprocess = mEngine != nullptr ? mEngine->getReprocessThread() : nullptr;
            if (reprocess != nullptr && reprocess->withdrawStateMachine(sm)) continue;
            // Nothing may be left to end it: a slave waits on the reprocess
            // thread for its master to finish it, which a cancelled master
            // does not do. The reprocess thread gets it again, finds it
            // cancelled and reports its final step complete, and that
            // completion ends it (a second one for a state machine already
            // ended reports nothing).
            mSnapshotMgmtThread->postToReprocess_processStateMachine(sm);
        }
    }
}

void KyvCaptureManager::withdrawWaiting(const sp<KyvSequence>& sequence, const sp<KyvStateMachineBase>& sm) {
    if (mEngine == nullptr) return;
    // The snapshot process threads report the end of a state machine they
    // give back themselves.
    if (const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread()) {
        if (background->withdrawStateMachine(sm)) return;
    }
    if (const sp<KyvSnapshotProcessThread> foreground = mEngine->getSnapshotProcessThread()) {
        if (foreground->withdrawStateMachine(sm)) return;
    }
    bool withdrawn = sequence->withdrawPending(sm);
    if (!withdrawn) {
        // The caching pass leaves its records as they were, on its own thread.
        KyvCacheFrames* const front = sm->core().getCacheFrames();
        withdrawn = front != nullptr && front->getThread()->withdraw();
    }
    if (!withdrawn) return;
    KYV_LOGD("%s: [%s] jobId=0x%X withdrawn", __func__, sm->getName().c_str(), sequence->getJobId());
    postPostProcessCompleted(sm);
}

void KyvCaptureManager::raiseWhereRunning(const sp<KyvStateMachineBase>& sm) {
    if (mEngine == nullptr) return;
    // The background thread runs at the lowest priority: beside a busy
    // processor a cancelled step would reach its next cancel check only
    // seconds later. It runs the rest of this one at this thread's priority.
    if (const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread()) {
        if (background->raiseWhileRunning(sm)) return;
    }
    if (const sp<KyvSnapshotProcessThread> foreground = mEngine->getSnapshotProcessThread()) {
        foreground->raiseWhileRunning(sm);
    }
}

int KyvCaptureManager::cacheReserveFrames(const std::vector<sp<KyvFrameData>>& frames) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    const sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
    if (ring == nullptr) {
        KYV_LOGE("%s: missing ringbuffer", __func__);
        return KYV_OBJECT_MISSING;
    }
    const int32_t rc = ring->cacheReserveFrames(frames);
    if (rc != 0) {
        KYV_LOGE("%s: reserve cache failure: %d", __func__, rc);
        return KYV_RESERVE_CACHE_FAILED;
    }
    return KYV_OK;
}

bool KyvCaptureManager::abortSequences() { return mSequenceQueue->abortSequences(); }

void KyvCaptureManager::cancelSequencesOnStop() {
    const std::vector<sp<KyvSequence>> open = mSequenceQueue->getAllSequences();
    // Every job is marked before the first cancel, as a stream close marks
    // them: a state machine that a process thread takes up from its queue
    // while the jobs are cancelled one by one finds its job aborted and runs
    // nothing.
    for (const sp<KyvSequence>& sequence : open) sequence->setAborted();
    for (const sp<KyvSequence>& sequence : open) {
        KYV_LOGD("%s: jobId=0x%X still open, cancelling it", __func__, sequence->getJobId());
        cancelSequence(sequence);
    }
}

size_t KyvCaptureManager::endSequencesOnStop() {
    const std::vector<sp<KyvSequence>> open = mSequenceQueue->getAllSequences();
    for (const sp<KyvSequence>& sequence : open) {
        KYV_LOGD("%s: jobId=0x%X still open, aborting it", __func__, sequence->getJobId());
        sequence->setAborted();
        for (const sp<KyvStateMachineBase>& sm : sequence->getStateMachines()) {
            if (sm->core().getState() == KYV_SM_STATE_DONE) continue;
            if (sm->setCancelState() == KYV_SM_STATE_DONE) {
                // Failed, its teardown not run yet: it ends without a report.
                cleanUpStateMachine(sm, KYV_CAPTURE_MGR_NO_EVENT);
                continue;
            }
            // A collection or reprocessing it still waited for ends as a
            // cancel's would (its completion message went with the threads).
            const uint32_t sent = sm->core().getSentEvents();
            if ((sent & kCollectionEvents) == KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT) {
                sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT);
            }
            if ((sent & kReprocessEvents) == KYV_CAPTURE_MGR_REPROCESS_START_EVENT) {
                sm->PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_DONE_EVENT);
            }
            // Algorithms stopped halfway did not do their work.
            if ((sent & kAlgorithmEvents) == KYV_CAPTURE_MGR_ALGORITHM_START_EVENT) {
                sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT);
            }
            cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
        }
        // A job whose state machines had all ended already ends here too.
        cleanUpSequence(sequence);
        if (mSequenceQueue->hasSequence(sequence)) {
            KYV_LOGE("%s: jobId=0x%X did not complete, reported done", __func__, sequence->getJobId());
            sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);
            mSequenceQueue->removeSequence(sequence);
        }
    }
    return open.size();
}

void KyvCaptureManager::keepForStop(const sp<KyvStateMachineBase>& sm) {
    std::vector<sp<KyvStateMachineBase>> checked;  // dropped after the lock
    std::lock_guard<std::mutex> lock(mPassOwnersLock);
    // The state machines gone meanwhile run no pass any more; sm goes to
    // the end, once.
    auto gone = [&checked, &sm](const wp<KyvStateMachineBase>& owner) {
        sp<KyvStateMachineBase> alive = owner.promote();
        if (alive == nullptr || alive == sm) return true;
        checked.push_back(std::move(alive));
        return false;
    };
    mPassOwners.erase(std::remove_if(mPassOwners.begin(), mPassOwners.end(), gone), mPassOwners.end());
    mPassOwners.push_back(sm);
}

void KyvCaptureManager::stopPasses() {
    std::vector<wp<KyvStateMachineBase>> owners;
    {
        std::lock_guard<std::mutex> lock(mPassOwnersLock);
        owners.swap(mPassOwners);
    }
    for (const wp<KyvStateMachineBase>& owner : owners) {
        // The reference may be the last one: it goes here, outside any lock.
        if (const sp<KyvStateMachineBase> sm = owner.promote()) sm->core().stopBackgroundPasses();
    }
}

void KyvCaptureManager::setStateMachineFactory(KyvSequence::Factory factory) {
    mSequenceQueue->setFactory(std::move(factory));
}

sp<KyvSequence> KyvCaptureManager::getSequence(int32_t jobId) const { return mSequenceQueue->getSequence(jobId); }

size_t KyvCaptureManager::getNumSequences() const { return mSequenceQueue->getNumSequences(); }

int KyvCaptureManager::retryBestEffort(const sp<KyvStateMachineBase>& sm) {
    if (sm->core().checkBestEffortTimeOut()) {
        KYV_LOGE("%s: [%s] Best effort retry required timeout, aborting", "processFrameCollectionComplete",
                 sm->getName().c_str());
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT);
        return KYV_FAILED;
    }
    // Retries stay within the collection's time limit: without frames a
    // retry window may wait for frames that never come.
    if (sm->core().isCollectionTimeLimitPassed()) {
        KYV_LOGE("%s: [%s] Best effort retry required after the frame collection time limit, aborting",
                 "processFrameCollectionComplete", sm->getName().c_str());
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT);
        return KYV_FAILED;
    }
    KYV_LOGE("%s: [%s] Best effort retry required ...", "processFrameCollectionComplete", sm->getName().c_str());
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Prepare best effort request filter", "processFrameCollectionComplete");
    sm->prepareBestEffortRequestFilters();
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Post best effort request to ring manager", "processFrameCollectionComplete");
    int64_t delayUs = 0;
    if (sm->core().bestEffortDelayed.exchange(false)) {
        const std::shared_ptr<KyvConfig> config = getConfig();
        const auto smConfig = config ? config->getStateMachineConfig() : nullptr;
        delayUs = smConfig ? smConfig->reqFilterRetriesDelayUs : 0;
        KYV_LOGW("%s: post a %" PRId64 "us delayed best effort msg", "processFrameCollectionComplete", delayUs);
    }
    if (mSnapshotMgmtThread == nullptr || !mSnapshotMgmtThread->postToRingMgr_sendRequestFilters(sm, delayUs)) {
        // Nothing collects the retry's frames: the state machine ends here.
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        return KYV_FAILED;
    }
    return KYV_OK;
}

int KyvCaptureManager::processFrameCollectionComplete(const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Process frame collection completed", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: state machine nullptr", __func__);
        return KYV_FAILED;
    }
    KYV_LOGD("%s: for SM(%d)", __func__, sm->getType());
    if (sm->core().getState() == KYV_SM_STATE_CANCEL) {
        KYV_LOGD("%s: SM in cancel", __func__);
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
        return KYV_OK;
    }
    if (!forceComplete && sm->bestEffortRequestRequired()) return retryBestEffort(sm);
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Send to JNI: frame collection done", __func__);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT);
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Process frames", __func__);
    const int32_t rc = sm->processFrames();
    sm->SendPostViewFrame();
    Kyv_sequenceParams_t params;
    if (sm->core().isMaster() && sm->getSeqParams(params) && params.autoCaptureType != 0 && mEngine != nullptr) {
        const std::shared_ptr<KyvConfig> config = getConfig();
        if (config != nullptr) mEngine->postLastAutoCaptureTimestampNs(config->getCurrentTimeNanos());
    }
    if (rc != KYV_OK) {
        KYV_LOGE("%s: [%s] SM processFrames failed, aborting", __func__, sm->getName().c_str());
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        return rc;
    }
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Set state machine process frames state", __func__);
    if (!sm->setFrameProcessState()) {
        endOutsideFlow(sm, __func__);
        return KYV_OK;
    }

    if (!sm->getReprocessFilters().empty()) {
        KYV_LOGD("%s: [%s] Forward to Reprocessing...", __func__, sm->getName().c_str());
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Send JNI: start reprocess", __func__);
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_START_EVENT);
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: state machine requires reprocess", __func__);
        if (!sm->setReprocessState()) {
            endOutsideFlow(sm, __func__);
            return KYV_OK;
        }
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Post reprocess filter to ring manager", __func__);
        if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postToRingMgr_sendReprocessFilters(sm);
        KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Initiate reprocess", __func__);
        if (mSnapshotMgmtThread == nullptr || !mSnapshotMgmtThread->postToReprocess_processStateMachine(sm)) {
            // Nothing sends the reprocess requests: the state machine ends here.
            if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postToRingMgr_removeReprocessFilters(sm);
            cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
            return KYV_FAILED;
        }
        return KYV_OK;
    }

    sm->PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_START_EVENT);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_DONE_EVENT);
    const Kyv_BgProcessTarget_e target = sm->getBgProcessTarget();
    if (!sm->core().hasAlgorithms() && target != KYV_BG_PROCESS_BG_SERVICE) {
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_START_EVENT);
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT);
        KYV_LOGD("%s: [%s] Forward to Reprocessing-Final...", __func__, sm->getName().c_str());
        return forwardToReprocessFinal(sm, __func__);
    }
    return forwardToAlgorithms(sm, true, __func__);
}

int KyvCaptureManager::forwardToReprocessFinal(const sp<KyvStateMachineBase>& sm, const char* caller) {
    // One check-and-set: a cancel or an end that comes meanwhile is not
    // overwritten by the final state.
    if (!sm->setReprocessFinalState()) {
        endOutsideFlow(sm, caller);
        return KYV_OK;
    }
    if (mSnapshotMgmtThread == nullptr || !mSnapshotMgmtThread->postToReprocess_processStateMachine(sm)) {
        // Nothing sends the final request: the state machine ends here.
        KYV_LOGE("%s: [%s] final reprocess missing, aborting", caller, sm->getName().c_str());
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        return KYV_FAILED;
    }
    return KYV_OK;
}

int KyvCaptureManager::forwardToAlgorithms(const sp<KyvStateMachineBase>& sm, bool viaSequence, const char* caller) {
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: state machine requires post processing", caller);
    if (!sm->setAlgorithmProcessState()) {
        endOutsideFlow(sm, caller);
        return KYV_OK;
    }
    keepForStop(sm);
    const Kyv_BgProcessTarget_e target = sm->getBgProcessTarget();
    switch (target) {
        case KYV_BG_PROCESS_NORMAL:
        case KYV_BG_PROCESS_BG_THREAD:
            if (target == KYV_BG_PROCESS_BG_THREAD && isBGProcessingRequired(sm)) {
                if (viaSequence && sm->core().usesStreamingCache()) {
                    // The candidates were cached while they streamed in.
                    KYV_LOGD("%s: [%s] Streaming Cache enabled, forward to BG Post-Processing, candidates=%zu...",
                             caller, sm->getName().c_str(), sm->getCandidateFrames().size());
                    sm->processPostProcCallback(true);
                    return KYV_OK;
                }
                KYV_LOGD("%s: [%s] Forward to BG Post-Processing...", caller, sm->getName().c_str());
                const int32_t rc = sm->cacheCandidateFrames();
                if (rc != KYV_OK) {
                    KYV_LOGE("%s: [%s] SM cacheCandidateFrames failed (%d), aborting", caller, sm->getName().c_str(),
                             rc);
                    cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
                    return rc;
                }
                return KYV_OK;
            }
            if (viaSequence) {
                const sp<KyvSequence> sequence = sm->getSequence();
                if (sequence != nullptr) {
                    sequence->postToPostProcessing(sm);
                    // Left waiting for reference frames after every other
                    // state machine of its job ended, it would wait for ever:
                    // the completion test ends it, and the job.
                    cleanUpSequence(sequence);
                    return KYV_OK;
                }
            }
            KYV_LOGD("%s: [%s] Forward to Post-Processing...", caller, sm->getName().c_str());
            postToPostProcess_processStateMachine(sm);
            return KYV_OK;
        case KYV_BG_PROCESS_BG_SERVICE:
            sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_START_EVENT);
            sm->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT);
            KYV_LOGD("%s: [%s] Forward to BG Service...", caller, sm->getName().c_str());
            if (const int32_t rc = sm->transferToJMS(); rc != KYV_OK) {
                // After reprocessing the candidates handed over are the reprocessed frames.
                KYV_LOGE("%s: [%s] SM %s failed (%d), aborting", caller, sm->getName().c_str(),
                         viaSequence ? "transferToJMS" : "transferCandidateFrames", rc);
                cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
                return rc;
            }
            return KYV_OK;
    }
    KYV_LOGE("%s: [%s] Unknown bgprocess target: %d", caller, sm->getName().c_str(), static_cast<int32_t>(target));
    // Nothing would ever move the state machine on: it ends here.
    cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
    return KYV_CONFIG_FAILURE;
}

int KyvCaptureManager::processReprocessCollectionComplete(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return KYV_FAILED;
    }
    KYV_LOGD("%s: Process reprocess collection completed for SM(%d)", __func__, sm->getType());
    if (sm->core().hasEnded()) {
        // Ended or failed while the ring still waited for its frames (a lost
        // reprocess request), also when a cancel came before the failure:
        // the ring let it go; nothing more to report.
        KYV_LOGD("%s: SM already ended", __func__);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_NO_EVENT);
        return KYV_OK;
    }
    if (sm->core().getState() == KYV_SM_STATE_CANCEL) {
        KYV_LOGD("%s: SM in cancel", __func__);
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_DONE_EVENT);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
        return KYV_OK;
    }
    const int32_t rc = sm->processReprocessFrames();
    if (rc != KYV_OK) {
        KYV_LOGE("%s: SM process reprocess frames failure %d", __func__, rc);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_REPROCESS_FAILURE_EVENT);
        return rc;
    }
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Send to JNI: reprocess done", __func__);
    sm->PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_DONE_EVENT);
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Set state machine process frames state", __func__);
    if (!sm->setFrameProcessState()) {
        endOutsideFlow(sm, __func__);
        return KYV_OK;
    }
    if (!sm->core().hasAlgorithms() && sm->getBgProcessTarget() != KYV_BG_PROCESS_BG_SERVICE) {
        KYV_LOGE("%s: SM invalid configuration, post-process not required", __func__);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        return KYV_INVALID_OPERATION;
    }
    return forwardToAlgorithms(sm, false, __func__);
}

int KyvCaptureManager::processPostProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) {
        KYV_LOGE("%s: state machine nullptr", __func__);
        return KYV_OK;
    }
    KYV_LOGD("%s: for SM(%d)", __func__, sm->getType());
    // The state machine's end, when the request cannot be sent, is its answer.
    forwardToReprocessFinal(sm, __func__);
    return KYV_OK;
}

int KyvCaptureManager::processReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) {
        KYV_LOGE("%s: state machine nullptr", __func__);
        return KYV_OK;
    }
    KYV_LOGD("%s: for SM(%d)", __func__, sm->getType());
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Reprocess Final completed", __func__);
    // A cancel that reached the state machine before the reprocess thread did
    // ends it here; the host still learns of the cancel, unless it was told
    // already (a slave cancelled by its master).
    // A failure (a lost request) ended it before or after the cancel: its
    // failure report was its last.
    if (!sm->core().hasEnded() && sm->core().getState() == KYV_SM_STATE_CANCEL &&
        (sm->core().getSentEvents() & KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT) == 0) {
        KYV_LOGD("%s: SM in cancel", __func__);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
        return KYV_OK;
    }
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: state machine is in DONE state", __func__);
    cleanUpStateMachine(sm, KYV_CAPTURE_MGR_NO_EVENT);
    return KYV_OK;
}

void KyvCaptureManager::endOutsideFlow(const sp<KyvStateMachineBase>& sm, const char* caller) {
    // A cancelled state machine that ends meanwhile refuses the cancel report.
    if (!sm->core().hasEnded() && sm->core().getState() == KYV_SM_STATE_CANCEL) {
        KYV_LOGD("%s: SM in cancel", caller);
        cleanUpStateMachine(sm, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT);
        return;
    }
    KYV_LOGD("%s: SM already cancelled", caller);
    cleanUpStateMachine(sm, KYV_CAPTURE_MGR_NO_EVENT);
}

void KyvCaptureManager::cleanUpStateMachine(const sp<KyvStateMachineBase>& sm, uint32_t event) {
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s cleanUp state machine: %s[%u]", __func__, sm->getName().c_str(), event);
    if (event != 0) {
        sm->PostCaptureResponse(event);
        const sp<KyvReprocessThread> reprocess = mEngine != nullptr ? mEngine->getReprocessThread() : nullptr;
        if (reprocess != nullptr) reprocess->cancelOutputbuffersFrame(sm);
    }
    if (sm->core().isMaster()) {
        const sp<KyvStateMachineBase> slave = sm->core().getSlaveSm();
        if (slave != nullptr && slave->core().getState() == KYV_SM_STATE_CANCEL &&
            slave->core().reachedReprocessFinal.load()) {
            slave->cancelStateMachine();
            KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Cancelling slave state machine %s", __func__,
                      slave->getName().c_str());
        }
    }
    // Reprocess filters still held: the ring may wait for the state machine's
    // reprocessed frames; it lets go of it (nothing when it does not wait).
    if (!sm->getReprocessFilters().empty() && mSnapshotMgmtThread != nullptr) {
        mSnapshotMgmtThread->postToRingMgr_removeReprocessFilters(sm);
    }
    sm->cancelStateMachine();
    // The state machine's own job (another job of the same number may run);
    // none when that job has ended already.
    cleanUpSequence(sm->getSequence());
}

void KyvCaptureManager::cleanUpSequence(int32_t jobId) {
    cleanUpSequence(jobId != -1 ? getSequence(jobId) : nullptr);
}

void KyvCaptureManager::cleanUpSequence(const sp<KyvSequence>& sequence) {
    bool lastAbortedGone = false;
    // Only a sequence still in the queue is completed: it reports done once.
    if (sequence != nullptr && mSequenceQueue->hasSequence(sequence)) {
        if (sequence->isCompleted()) {
            const uint32_t jobId = sequence->getJobId();
            KYV_LOGD("%s: Sequence is done. Tearing down", __func__);
            KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Send JNI Sequence done", __func__);
            // After the state machines' own reports, which another thread
            // may still be delivering.
            sequence->postSequenceMsgAfterReports(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);
            KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Remove sequence", __func__);
            mSequenceQueue->removeSequence(sequence, lastAbortedGone);
            KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Remove touch", __func__);
            mTouchQueue->removeTouchEvent(static_cast<int32_t>(jobId));
            KYV_LOGD("============================jobId(0x%08x)============================", jobId);
        }
    }
    if (mEngine == nullptr) return;
    // A stream close waits for the jobs it aborted: once the last of them is
    // gone it may go on, also while jobs that started since then still run
    // (it would otherwise wait out its whole timeout for them).
    if (lastAbortedGone) {
        if (const sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread()) ring->postAbortSequenceCompleted();
    }
    if (!mSequenceQueue->isEmpty()) return;
    // The last job is gone: the frame history counts its dual instances anew.
    if (const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist()) history->flushDualInstances();
}

void KyvCaptureManager::postSequenceMsg(Kyv_captureMgrEvents_e event, const sp<KyvSequence>& sequence) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postSequenceMsg(event, sequence);
}

void KyvCaptureManager::PostCaptureResponse(Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& sm) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->PostCaptureResponse(event, sm);
    if (sm == nullptr || !isPromotingFailure(event) || !sm->core().isMaster()) return;
    const sp<KyvStateMachineBase> slave = sm->core().getSlaveSm();
    if (slave == nullptr || slave->core().isMaster()) return;
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: trigger other state machine to send reproc by: %s", __func__,
              sm->getName().c_str());
    slave->core().setMasterRole(true);
    slave->core().setStatusMetaFromOther(sm->core().getStatusMeta());
    if (const std::shared_ptr<KyvVendorData> failure = sm->getFailureData()) {
        if (const std::shared_ptr<KyvVendorData> own = slave->getVendorData()) {
            own->add(failure);
        } else {
            slave->setVendorData(failure);
        }
    }
    if (slave->core().getState() >= KYV_SM_STATE_REPROCESS && mSnapshotMgmtThread != nullptr) {
        mSnapshotMgmtThread->postToReprocess_processStateMachine(slave);
    }
}

bool KyvCaptureManager::isBGProcessingRequired(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr || mEngine == nullptr) return false;
    const sp<KyvSnapshotProcessThread> foreground = mEngine->getSnapshotProcessThread();
    const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread();
    if (foreground == nullptr || background == nullptr) return false;
    const int64_t inFlight = int64_t{foreground->getInFlightCount()} + background->getInFlightCount();
    return inFlight >= int64_t{sm->core().getBgProcessThreshold()};
}

sp<KyvPixelFrameData> KyvCaptureManager::getAvailableOutputFrame(
        const std::string& cameraId, const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry, bool& fromHost) {
    const sp<KyvReprocessThread> reprocess = mEngine != nullptr ? mEngine->getReprocessThread() : nullptr;
    if (reprocess == nullptr) return nullptr;
    return reprocess->getAvailableFrame(cameraId, geometry, fromHost);
}

bool KyvCaptureManager::getRecentFramesAverageLux(float& lux, int32_t count) {
    return mEngine != nullptr && mEngine->getRecentFramesAverageLux(lux, count);
}

KyvAbstractServicesIntf* KyvCaptureManager::getHost() { return mEngine != nullptr ? mEngine->getHost() : nullptr; }

std::shared_ptr<KyvFrameHist> KyvCaptureManager::getFrameHist() {
    return mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
}

void KyvCaptureManager::postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postkWhatFrameCollectionCompleted(sm, forceComplete);
}

void KyvCaptureManager::postPostProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postkWhatPostProcessCompleted(sm);
}

void KyvCaptureManager::postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postkWhatReprocessFinalCompleted(sm);
}

void KyvCaptureManager::postToBGPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postToBGPostProcess_processStateMachine(sm, delayUs);
}

void KyvCaptureManager::PostTransferToJMS(const std::string& text, const sp<KyvStateMachineBase>& sm) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->PostTransferToJMS(text, sm);
}

void KyvCaptureManager::postToRingMgr_configFramePattern(const sp<KyvRequestFilterBase>& filter) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postToRingMgr_configFramePattern(filter);
}

void KyvCaptureManager::postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm) {
    if (mSnapshotMgmtThread != nullptr) mSnapshotMgmtThread->postToPostProcess_processStateMachine(sm);
}

bool KyvCaptureManager::isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e id, bool& threadExists) {
    threadExists = false;
    return mEngine != nullptr && mEngine->isFgAnalysisAlgorithmEnabled(id, threadExists);
}

void KyvCaptureManager::postCancelSnapshot(uint32_t jobId) {
    if (mSnapshotMgmtThread == nullptr) return;
    Kyv_snapshotEvent_t cancel;
    cancel.jobId = static_cast<int32_t>(jobId);
    cancel.touchUp.touch = KYV_TOUCH_CANCEL;
    cancel.autoCaptureRefTimestampNs = -1;
    mSnapshotMgmtThread->postkWhatSignalSnapShot(cancel);
}

}  // namespace kyv
