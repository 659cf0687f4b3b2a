// KyvSnapshotManagementThread: messages of the capture manager, forwarders and the host reports.
#include "KyvSnapshotManagementThread.h"

#include <algorithm>
#include <cinttypes>

#include "KyvAbstractServicesIntf.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvCaptureEngineIntf.h"
#include "KyvCaptureManager.h"
#include "KyvCaptureResponse.h"
#include "KyvClock.h"
#include "KyvDebugGlobals.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvMessage.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSequence.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStateMachineBase.h"
#include "KyvTouchEventObject.h"

// Serves as the mailbox of the capture manager: snapshots, touches and finished stages are posted
// as messages, and onMessageReceived passes them to mCaptureManager on this thread. In the other
// direction, forwarders hand state machines to the ring buffer, process and reprocess threads, and
// the response methods call the host directly. Shutter presses are counted under mUnhandledLock so
// that their number can be limited. A press moves from mReservedPresses to mUnhandledSnapshots to
// mPressesInHand, and whoever takes it off the list must deal with it.
#define LOG_TAG "KyvSnapshotManagementThread"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kSnapshotManagementThreadStateMachineKey = "state_machine";

// The ZSL variant is an internal choice of scene; the host is told KYV_SCENE_DEPTH for both.
int32_t reportedScene(int32_t scene) { return scene == KYV_SCENE_ZSL_DEPTH ? KYV_SCENE_DEPTH : scene; }

}  // namespace

KyvSnapshotManagementThread::KyvSnapshotManagementThread(KyvCaptureEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvSnapshotManagementThread", priority), mEngine(engine),
      mCaptureManager(sp<KyvCaptureManager>::make(engine, this)) {}

KyvSnapshotManagementThread::~KyvSnapshotManagementThread() = default;

int KyvSnapshotManagementThread::postkWhatSignalSnapShot(const Kyv_snapshotEvent_t& event) {
    const uint32_t what = kWhatSignalSnapShot;
    KYV_LOGD("%s: Message %c%c%c%c, jobId=0x%X", __func__, KyvFourCCChar(what, 0), KyvFourCCChar(what, 1),
             KyvFourCCChar(what, 2), KyvFourCCChar(what, 3), static_cast<uint32_t>(event.jobId));
    KYV_LOGD("%s: Sequence interval = %dms", __func__, event.snapshotInterval);
    sp<KyvMessage> msg = sp<KyvMessage>::make(what, sp<KyvSnapshotManagementThread>(this));
    const auto object = sp<KyvSnapshotEventObject>::make(event);
    msg->setObject("snapshot_event", object);
    if (event.isShutterPress()) {
        // The press leaves the reservation and enters the list under one lock, so a
        // reserveShutterPresses() call at that moment counts it once. A press without a
        // reservation is accepted too, hence the test against zero.
        std::lock_guard<std::mutex> lock(mUnhandledLock);
        if (mReservedPresses != 0) --mReservedPresses;
        // Listed before the post, since the thread may handle the message before post() returns
        // and would otherwise find nothing to claim.
        mUnhandledSnapshots.push_back(object);
    }
    const int rc = msg->post(event.delayUs());
    // A failed claim means that takeUnhandledSnapshots() already has the press. A successful one
    // raised mPressesInHand, which pressHandled() takes back so that the place is free again.
    if (rc != 0 && claimSnapshot(object)) pressHandled();  // refused: nobody handles it
    return rc;
}

// Grants as many of the wanted presses as fit and returns that number, which may be 0. Places that
// will not be used go back through releaseShutterPresses().
size_t KyvSnapshotManagementThread::reserveShutterPresses(size_t wanted) {
    std::lock_guard<std::mutex> lock(mUnhandledLock);
    // A press counts wherever it stands: reserved, queued, in hand or already a sequence. With a
    // limit of 10, say, 1 reserved, 2 queued, 1 in hand and 4 sequences make 8, so a request for 5
    // is granted 2.
    const size_t pending =
            mReservedPresses + mUnhandledSnapshots.size() + mPressesInHand + mCaptureManager->getNumSequences();
    // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
    // room.
    const size_t room = pending < kMaxPendingSnapshots ? kMaxPendingSnapshots - pending : 0;
    const size_t taken = std::min(wanted, room);
    mReservedPresses += taken;
    return taken;
}

void KyvSnapshotManagementThread::releaseShutterPresses(size_t count) {
    std::lock_guard<std::mutex> lock(mUnhandledLock);
    mReservedPresses -= std::min(count, mReservedPresses);
}

// Settles who owns a queued press. The message handler, a refused post and
// takeUnhandledSnapshots() may compete for it; the object is found by identity, so two presses
// with equal contents stay apart, and a second claim of the same one returns false.
bool KyvSnapshotManagementThread::claimSnapshot(const sp<KyvSnapshotEventObject>& event) {
    sp<KyvSnapshotEventObject> claimed;  // released after the lock
    std::lock_guard<std::mutex> lock(mUnhandledLock);
    const auto it = std::find(mUnhandledSnapshots.begin(), mUnhandledSnapshots.end(), event);
    if (it == mUnhandledSnapshots.end()) return false;
    claimed = *it;
    mUnhandledSnapshots.erase(it);
    // Raised under the same lock as the erase, so the press does not drop out of the pending count
    // while it changes hands. A true result must be followed by one pressHandled().
    ++mPressesInHand;
    return true;
}

void KyvSnapshotManagementThread::pressHandled() {
    std::lock_guard<std::mutex> lock(mUnhandledLock);
    if (mPressesInHand != 0) --mPressesInHand;
}

// Empties the list in one step and returns the events in the order they were listed. Messages
// already queued for them stay there, but claimSnapshot() no longer finds their objects, so the
// thread passes them over. mPressesInHand is not raised, so no pressHandled() is due.
std::vector<Kyv_snapshotEvent_t> KyvSnapshotManagementThread::takeUnhandledSnapshots() {
    std::vector<sp<KyvSnapshotEventObject>> taken;
    {
        std::lock_guard<std::mutex> lock(mUnhandledLock);
        taken.swap(mUnhandledSnapshots);
    }
    std::vector<Kyv_snapshotEvent_t> events;
    events.reserve(taken.size());
    for (const auto& object : taken) events.push_back(object->event());
    return events;
}

int KyvSnapshotManagementThread::postkWhatProcessTouchEvent(const Kyv_TEvent_t& event) {
    const uint32_t what = kWhatProcessTouchEvent;
    KYV_LOGD("%s: Message %c%c%c%c", __func__, KyvFourCCChar(what, 0), KyvFourCCChar(what, 1), KyvFourCCChar(what, 2),
             KyvFourCCChar(what, 3));
    sp<KyvMessage> msg = sp<KyvMessage>::make(what, sp<KyvSnapshotManagementThread>(this));
    msg->setObject("touch_event", sp<KyvTouchEventObject>::make(event));
    return msg->post();
}

// Common path of the four completion messages. The caller's name is passed in so that the log
// shows the public method, and a null state machine is posted all the same.
void KyvSnapshotManagementThread::postStateMachine(const char* caller, uint32_t what,
                                                   const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    KYV_LOGD("%s: Message %c%c%c%c, [sm=%s, jobId=0x%X]", caller, KyvFourCCChar(what, 0),
             KyvFourCCChar(what, 1), KyvFourCCChar(what, 2), KyvFourCCChar(what, 3),
             sm != nullptr ? sm->getName().c_str() : "unknown sm", sm != nullptr ? sm->getJobIdFromParent() : 0u);
    sp<KyvMessage> msg = sp<KyvMessage>::make(what, sp<KyvSnapshotManagementThread>(this));
    msg->setObject(kSnapshotManagementThreadStateMachineKey, sm);
    // The key is left out when false; the receiver starts from 0, so a missing key reads as not
    // forced.
    if (forceComplete) msg->setInt32("forceComplete", 1);
    msg->post();
}

// Posts the completion of the given state machine and, if it has a slave that is neither
// collecting nor complete, one for the slave too. The slave's message is not forced, even when the
// master's was.
void KyvSnapshotManagementThread::postkWhatFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm,
                                                                    bool forceComplete) {
    postStateMachine(__func__, kWhatFrameCollectionCompleted, sm, forceComplete);
    if (sm == nullptr) return;
    const sp<KyvStateMachineBase> slave = sm->core().getSlaveSm();
    if (slave == nullptr || slave->core().activeFrameCollection.load() || slave->core().collectionComplete.load())
        return;
    KYV_LOGD("%s Trigger slave best effort[activeFrameCollection=%d, collectionComplete=%d]", __func__, 0, 0);
    // Set before the recursive call, so a later completion of the same master finds the slave
    // active and does not post it again. The recursion also covers a slave of the slave.
    slave->core().activeFrameCollection.store(true);
    postkWhatFrameCollectionCompleted(slave, false);
}

void KyvSnapshotManagementThread::postkWhatReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) {
    postStateMachine(__func__, kWhatReprocessCollectionCompleted, sm, false);
}

void KyvSnapshotManagementThread::postkWhatPostProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    postStateMachine(__func__, kWhatPostProcessCompleted, sm, false);
}

void KyvSnapshotManagementThread::postkWhatReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    postStateMachine(__func__, kWhatReprocessFinalCompleted, sm, false);
}

namespace {

void logReceived(const char* receiver, uint32_t what) {
    KYV_LOGD("%s: Message %c%c%c%c", receiver, KyvFourCCChar(what, 0), KyvFourCCChar(what, 1), KyvFourCCChar(what, 2),
             KyvFourCCChar(what, 3));
}

}  // namespace

void KyvSnapshotManagementThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (checkCleanupAndAbort(msg)) return;
    const uint32_t what = msg->what();
    switch (what) {
        case kWhatSignalSnapShot: {
            logReceived("recvkWhatSignalSnapShot", what);
            const sp<KyvSnapshotEventObject> event = msg->findObjectAs<KyvSnapshotEventObject>("snapshot_event");
            if (event == nullptr) break;
            // A cancel is not kept in the list, so it is handled without a claim.
            if (!event->event().isShutterPress()) {
                handleSignalSnapshot(event->event());
            } else if (claimSnapshot(event)) {  // else the stop took it and refuses it there
                // Counted as pending until the capture manager holds its job.
                handleSignalSnapshot(event->event());
                // Called after the capture manager returns: for a moment the press may count
                // twice, in hand and as a sequence, which can make the room look smaller but not
                // larger.
                pressHandled();
            }
            break;
        }
        case kWhatProcessTouchEvent: {
            logReceived("recvkWhatProcessTouchEvent", what);
            const sp<KyvTouchEventObject> event = msg->findObjectAs<KyvTouchEventObject>("touch_event");
            if (event != nullptr) handleTouchEvents(event->event());
            break;
        }
        case kWhatFrameCollectionCompleted: {
            logReceived("recvkWhatFrameCollectionCompleted", what);
            int32_t force = 0;
            msg->findInt32("forceComplete", &force);
            handleFrameCollectionCompleted(msg->findObjectAs<KyvStateMachineBase>(kSnapshotManagementThreadStateMachineKey),
                                           force == 1);
            break;
        }
        case kWhatReprocessCollectionCompleted:
            logReceived("recvkWhatReprocessCollectionCompleted", what);
            handleReprocessCollectionCompleted(
                    msg->findObjectAs<KyvStateMachineBase>(kSnapshotManagementThreadStateMachineKey));
            break;
        case kWhatPostProcessCompleted:
            logReceived("recvkWhatPostProcessCompleted", what);
            handlePostProcessCompleted(msg->findObjectAs<KyvStateMachineBase>(kSnapshotManagementThreadStateMachineKey));
            break;
        case kWhatReprocessFinalCompleted:
            logReceived("recvkWhatReprocessFinalCompleted", what);
            handleReprocessFinalCompleted(
                    msg->findObjectAs<KyvStateMachineBase>(kSnapshotManagementThreadStateMachineKey));
            break;
        default:
            break;
    }
}

void KyvSnapshotManagementThread::handleSignalSnapshot(const Kyv_snapshotEvent_t& event) {
    // Done before the capture manager sees the event, for cancels as well as presses.
    if (mEngine != nullptr) mEngine->setLastDynamicRangeDecision();
    if (mCaptureManager == nullptr) return;
    if (event.isShutterPress()) {
        mCaptureManager->processSnapshotEvent(event);
    } else {
        mCaptureManager->processCancelSnapshotEvent(event);
    }
}

void KyvSnapshotManagementThread::handleTouchEvents(const Kyv_TEvent_t& event) {
    if (mCaptureManager != nullptr) mCaptureManager->processTouchEvents(event);
}

void KyvSnapshotManagementThread::handleFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm,
                                                                 bool forceComplete) {
    if (mCaptureManager != nullptr) mCaptureManager->processFrameCollectionComplete(sm, forceComplete);
}

void KyvSnapshotManagementThread::handleReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mCaptureManager != nullptr) mCaptureManager->processReprocessCollectionComplete(sm);
}

void KyvSnapshotManagementThread::handlePostProcessCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mCaptureManager != nullptr) mCaptureManager->processPostProcessCompleted(sm);
}

void KyvSnapshotManagementThread::handleReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mCaptureManager != nullptr) mCaptureManager->processReprocessFinalCompleted(sm);
}

// Reports a sequence event to the host by a direct call on the caller's thread; no message is
// queued. An event that kyvIsSequenceEvent() rejects is logged and dropped.
void KyvSnapshotManagementThread::postSequenceMsg(Kyv_captureMgrEvents_e event, const sp<KyvSequence>& sequence) {
    if (sequence == nullptr) {
        KYV_LOGE("%s: Sequence is nullptr!", __func__);
        return;
    }
    Kyv_captureResponse_t response;
    response.jobId = sequence->getJobId();
    response.event = event;
    response.time = systemTime(SYSTEM_TIME_MONOTONIC);
    response.sceneType = reportedScene(sequence->getParams().sceneModeParams.sceneType);
    // The report concerns the whole sequence, so the two fields after the job id are -1: job 5
    // goes out with the identifier built from 5, -1, -1.
    response.identifier = std::make_shared<KyvInstanceIdentifierBase>(static_cast<int32_t>(response.jobId), -1, -1);
    if (!kyvIsSequenceEvent(event)) {
        KYV_LOGE("%s: Unsupported event jobId=%d event = %d", __func__, static_cast<int32_t>(response.jobId),
                 static_cast<int32_t>(event));
        return;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", __func__);
        return;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract later", __func__);
        return;
    }
    host->onCaptureResponse(response);
}

// Reports an event of one state machine, also on the caller's thread. The job id is read from the
// state machine's own identifier, so the two agree in the response.
void KyvSnapshotManagementThread::PostCaptureResponse(Kyv_captureMgrEvents_e event,
                                                      const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) {
        KYV_LOGE("%s: state machine nullptr", __func__);
        return;
    }
    Kyv_captureResponse_t response;
    response.identifier = sm->getInstanceIdentifier();
    response.jobId = static_cast<uint32_t>(response.identifier->getJobId());
    response.event = event;
    response.time = systemTime(SYSTEM_TIME_MONOTONIC);
    Kyv_sequenceParams_t params;
    // Without sequence parameters the scene type keeps the response's default and the event is
    // still sent.
    if (sm->getSeqParams(params)) response.sceneType = reportedScene(params.sceneModeParams.sceneType);
    if (!kyvIsStateMachineEvent(event)) {
        KYV_LOGE("%s: Unsupported event jobId=%d event=%d", __func__, static_cast<int32_t>(response.jobId),
                 static_cast<int32_t>(event));
        return;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", __func__);
        return;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract later", __func__);
        return;
    }
    host->onCaptureResponse(response);
}

void KyvSnapshotManagementThread::PostTransferToJMS(const std::string& text, const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) {
        KYV_LOGE("%s: state machine nullptr", __func__);
        return;
    }
    const std::shared_ptr<KyvInstanceIdentifierBase> identifier = sm->getInstanceIdentifier();
    KYV_LOGDD(KYV_LOGDD_CAPTURE_MGR, "%s: Post TransferToJMS: jobId=%d instance=%s ts=%" PRId64, __func__,
              identifier->getJobId(), identifier->toString().c_str(), systemTime(SYSTEM_TIME_MONOTONIC));
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", __func__);
        return;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract later", __func__);
        return;
    }
    host->onTransferToJMS(identifier, text);
}

// False means that the ring buffer thread is missing and no filters were added, which the caller
// has to act on. A null state machine counts as nothing to do and returns true.
bool KyvSnapshotManagementThread::postToRingMgr_sendRequestFilters(const sp<KyvStateMachineBase>& sm,
                                                                    int64_t delayUs) {
    if (sm == nullptr) return true;
    const sp<KyvRingBufferThread> ring = mEngine != nullptr ? mEngine->getRingBufferThread() : nullptr;
    if (ring == nullptr) {
        KYV_LOGE("%s: [%s] missing ringbuffer", __func__, sm->getName().c_str());
        return false;
    }
    ring->addSmFilters(sm, delayUs);
    return true;
}

void KyvSnapshotManagementThread::postToRingMgr_configFramePattern(const sp<KyvRequestFilterBase>& /*filter*/) {}

void KyvSnapshotManagementThread::postToRingMgr_sendReprocessFilters(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    const sp<KyvRingBufferThread> ring = mEngine != nullptr ? mEngine->getRingBufferThread() : nullptr;
    // This forwarder gives no result and no log: without a ring buffer thread the request is
    // dropped.
    if (ring != nullptr) ring->addSmReprocess(sm);
}

void KyvSnapshotManagementThread::postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    const sp<KyvSnapshotProcessThread> thread = mEngine != nullptr ? mEngine->getSnapshotProcessThread() : nullptr;
    if (thread != nullptr) thread->postkWhatProcessStateMachine(sm);
}

void KyvSnapshotManagementThread::postToBGPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm,
                                                                          int64_t delayUs) {
    if (sm == nullptr) return;
    const sp<KyvBGSnapshotProcessThread> thread = mEngine != nullptr ? mEngine->getBGSnapshotProcessThread() : nullptr;
    // The delay is passed on unchanged, so this thread does not wait for it.
    if (thread != nullptr) thread->postkWhatProcessStateMachine(sm, delayUs);
}

// The result tells whether the state machine was handed over, not how its reprocessing will end.
// As with the request filters, null returns true.
bool KyvSnapshotManagementThread::postToReprocess_processStateMachine(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return true;
    const sp<KyvReprocessThread> reprocess = mEngine != nullptr ? mEngine->getReprocessThread() : nullptr;
    if (reprocess == nullptr) {
        KYV_LOGE("%s: [%s] reprocess thread missing", __func__, sm->getName().c_str());
        return false;
    }
    reprocess->postkWhatProcessStateMachine(sm);
    return true;
}

// Takes back what postToRingMgr_sendRequestFilters() added, but a missing ring buffer thread shows
// up in the log alone, not in a result.
void KyvSnapshotManagementThread::postToRingMgr_removeRequestFilters(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    const sp<KyvRingBufferThread> ring = mEngine != nullptr ? mEngine->getRingBufferThread() : nullptr;
    if (ring == nullptr) {
        KYV_LOGE("%s: [%s] missing ringbuffer", __func__, sm->getName().c_str());
        return;
    }
    ring->rmSmFilters(sm, false);
}

void KyvSnapshotManagementThread::postToRingMgr_removeReprocessFilters(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    const sp<KyvRingBufferThread> ring = mEngine != nullptr ? mEngine->getRingBufferThread() : nullptr;
    if (ring == nullptr) {
        KYV_LOGE("%s: [%s] missing ringbuffer", __func__, sm->getName().c_str());
        return;
    }
    // Undoes the addSmReprocess() made by postToRingMgr_sendReprocessFilters() for the same state
    // machine.
    ring->rmSmReprocess(sm);
}

}  // namespace kyv
