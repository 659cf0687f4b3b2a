// KyvSnapshotProcessThread: the foreground thread on which state machines run their algorithm chains.
#pragma once

#include <cstdint>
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
// step ahead of it. Posting, withdrawing and the count may be used from any
// thread; the count and the waiting state machines are guarded by
// mInFlightLock, a leaf lock.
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
    KyvEngine* engine() const { return mEngine; }

private:
    KyvEngine* const mEngine;  // borrowed
    const char* const mLogTag;  // the thread's name, a literal
    sp<KyvPostProc> mPostProc;
    mutable std::mutex mInFlightLock;
    int32_t mInFlight = 0;  // under mInFlightLock
    // 'prst' messages in the queue per state machine, under mInFlightLock.
    // A state machine stays alive while one is counted: its message holds it.
    std::unordered_map<const KyvStateMachineBase*, int32_t> mQueued;
};

}  // namespace kyv
