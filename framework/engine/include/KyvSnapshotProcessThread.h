// KyvSnapshotProcessThread: the foreground thread on which state machines run their algorithm chains.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <mutex>
#include <unordered_map>

#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "StrongPointer.h"

namespace kyv {

class KyvEngine;
class KyvPostProc;
class KyvStateMachineBase;

// One state machine at a time: 'prst' hands it to the post-processor, which
// reports its end to the snapshot management thread. The thread counts the
// state machines in flight (taken by the handler, not yet reported back);
// the capture manager compares that count with a state machine's background
// threshold. It also knows the state machines whose 'prst' still waits in its
// queue, so that a cancel can take one out at once rather than after every
// step ahead of it, and the one its handler runs now, so that a cancel can
// raise the thread for the rest of that one. Posting, withdrawing, raising
// and the count may be used from any thread; the count, the waiting state
// machines and the running one are guarded by mInFlightLock, a leaf lock.
class KyvSnapshotProcessThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatProcessStateMachine = KyvFourCC("prst");

    // engine: borrowed, outlives the thread.
    KyvSnapshotProcessThread(KyvEngine* engine, int32_t priority);
    ~KyvSnapshotProcessThread() override;

    // Any thread. Posts 'prst' with the state machine. A state machine
    // cancelled by the time it is queued is withdrawn again at once.
    void postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm);
    // Any thread. A cancelled state machine whose 'prst' waits in this
    // thread's queue leaves it: that message will run nothing, and the state
    // machine's end goes to the snapshot management thread now ('ppcp'),
    // which cleans it up as cancelled. False when no 'prst' of it waits here
    // (none was posted, or the handler has taken it).
    bool withdrawStateMachine(const sp<KyvStateMachineBase>& sm);
    // Any thread. When this thread's handler runs sm now, the thread runs
    // at least at the calling thread's priority until the handler is done
    // with it, then at the priority it runs at again (its own, or a stop's,
    // see raiseUntilStopped): a cancelled state machine's steps reach
    // their next cancel check and its end however busy the processor is,
    // rather than at the background thread's priority. False when the
    // handler does not run sm now.
    bool raiseWhileRunning(const sp<KyvStateMachineBase>& sm);
    // This thread. One state machine less in flight, then 'ppcp' to the
    // snapshot management thread; nothing for an empty reference.
    void postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm);
    // Any thread. Hands the state machine to the reprocess thread.
    void postToReProcess_processStateMachine(const sp<KyvStateMachineBase>& sm);
    // Any thread.
    int32_t getInFlightCount() const;
    void DEBUG_logInfo() const;

    void onMessageReceived(const sp<KyvMessage>& msg) override;
    // Any thread. As the base; the messages it drops wait for nothing any more.
    int deinit() override;

protected:
    KyvSnapshotProcessThread(KyvEngine* engine, const char* name, int32_t priority);
    // Set once by the constructor of the most derived thread.
    void setPostProc(const sp<KyvPostProc>& postProc);
    void postStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
    void decrementInFlight();
    // Any thread. Takes one waiting 'prst' of sm off the books; false when
    // none is left (withdrawn, or the thread was stopped).
    bool takeQueued(const KyvStateMachineBase* sm);
    // This thread. As takeQueued, and in the same step sm becomes the state
    // machine the handler runs (a cancel then either withdraws it or finds
    // it running); false when withdrawn.
    bool takeQueuedToRun(const KyvStateMachineBase* sm);
    // This thread. The handler is done with the state machine it ran; a
    // thread raised for it returns to its own priority.
    void doneRunning();
    KyvEngine* engine() const { return mEngine; }

private:
    // Under mInFlightLock: takeQueued's step.
    bool takeQueuedLocked(const KyvStateMachineBase* sm);

    KyvEngine* const mEngine;  // borrowed
    const char* const mLogTag;  // the thread's name, a literal
    sp<KyvPostProc> mPostProc;
    mutable std::mutex mInFlightLock;
    int32_t mInFlight = 0;  // under mInFlightLock
    // 'prst' messages in the queue per state machine, under mInFlightLock.
    // A state machine stays alive while one is counted: its message holds it.
    std::unordered_map<const KyvStateMachineBase*, int32_t> mQueued;
    // The state machine the handler runs now (its message holds it), this
    // thread's kernel id meanwhile, and whether a cancel raised the thread
    // for it; under mInFlightLock.
    const KyvStateMachineBase* mRunning = nullptr;
    pid_t mRunningTid = 0;
    bool mRaised = false;
};

}  // namespace kyv
