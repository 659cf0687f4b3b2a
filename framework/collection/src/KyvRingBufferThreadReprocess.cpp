// KyvRingBufferThread: state machines registering for and leaving the wait for their reprocessed frames.
#define LOG_TAG "KyvRingBufferThread"

#include <algorithm>
#include <memory>

#include "KyvDebugGlobals.h"
#include "KyvLog.h"
#include "KyvRingBufferThread.h"
#include "KyvSmReprocessItem.h"
#include "KyvTraceSection.h"

namespace kyv {

// Keeps the list of state machines waiting for reprocessed frames, guarded by mStreamMutex. Adding
// runs on the caller's own thread, so the item is already queued when the call returns, while
// removal goes through a posted message. The message handler unpacks both kinds of request and
// ends in the same two handle methods. A state machine that is already cancelled, or that is
// removed, is reported to mEngine as completed.
int32_t KyvRingBufferThread::addSmReprocess(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_RING, "addSmReprocess");
    // At once: the state machine's requests leave for the host right after.
    return handleSmReprocessRequest(sm);
}

// Returning 0 only means the message was posted; the item stays pending until
// handleRmSmReprocessRequest runs.
int32_t KyvRingBufferThread::rmSmReprocess(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_RING, "rmSmReprocess");
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatRmSmReprocess, sp<KyvHandler>(this));
    // The key must match the one recvSmReprocessRequest looks up.
    msg->setObject("statemachine", sp<RefBase>(sm));
    msg->post();
    return 0;
}

void KyvRingBufferThread::recvSmReprocessRequest(const sp<KyvMessage>& msg) {
    // Every message code other than kWhatSmReprocess is treated as a removal.
    const bool add = msg->what() == kWhatSmReprocess;
    KyvTraceSection trace(add ? "recvSmReprocessRequest" : "recvRmSmReprocessRequest");
    const sp<KyvStateMachineBase> sm = msg->findObjectAs<KyvStateMachineBase>("statemachine");
    if (sm == nullptr) {
        if (add) {
            KYV_LOGE("%s: Cannot find state machine!", "recvSmReprocessRequest");
        } else {
            KYV_LOGE("%s: Cannot find statemachine!", "recvRmSmReprocessRequest");
        }
        return;
    }
    if (add) {
        handleSmReprocessRequest(sm);
    } else {
        handleRmSmReprocessRequest(sm);
    }
}

void KyvRingBufferThread::postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) {
    if (mEngine != nullptr) mEngine->postReprocessCollectionCompleted(sm);
}

int32_t KyvRingBufferThread::handleSmReprocessRequest(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return 0;
    }
    // A cancelled state machine is reported as completed and never queued, yet the result is 0
    // just as for a queued one.
    if (sm->core().getState() == KYV_SM_STATE_CANCEL) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: SM in cancel", __func__);
        postReprocessCollectionCompleted(sm);
        return 0;
    }
    std::lock_guard<std::mutex> lock(mStreamMutex);
    KYV_LOGDD(KYV_LOGDD_RING, "%s: SM request queueing for reprocess frames", __func__);
    // The callback captures a bare this, so the item must not call it after this object is gone.
    // Duplicates are not filtered: adding twice queues two items.
    mPendingReprocessItems.push_back(std::make_shared<KyvSmReprocessItem>(
            sm, [this](const sp<KyvStateMachineBase>& done) { postReprocessCollectionCompleted(done); }));
    KYV_LOGDD(KYV_LOGDD_RING, "%s: X", __func__);
    return 0;
}

int32_t KyvRingBufferThread::handleRmSmReprocessRequest(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: E", __func__);
    if (sm == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return 0;
    }
    std::lock_guard<std::mutex> lock(mStreamMutex);
    for (auto it = mPendingReprocessItems.begin(); it != mPendingReprocessItems.end();) {
        const auto item = std::dynamic_pointer_cast<KyvSmReprocessItem>(*it);
        // Items of another type are skipped, and the match uses the state machines' own operator==
        // rather than pointer identity.
        if (item == nullptr || item->getStateMachine() == nullptr || !(*item->getStateMachine() == *sm)) {
            ++it;
            continue;
        }
        KYV_LOGDD(KYV_LOGDD_RING, "%s: removing SM(%d)", __func__, sm->getType());
        // Runs with mStreamMutex held, and std::mutex is not recursive, so the engine call must
        // not come back into a method here that locks it.
        postReprocessCollectionCompleted(sm);
        // erase returns the next item and the walk goes on, so a state machine queued twice loses
        // both items and is reported twice.
        it = mPendingReprocessItems.erase(it);
    }
    return 0;
}

size_t KyvRingBufferThread::getPendingReprocessCount() {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    return mPendingReprocessItems.size();
}

}  // namespace kyv
