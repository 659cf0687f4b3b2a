// KyvSnapshotProcessThread: the foreground thread on which state machines run their algorithm chains.
#pragma once

#include <cstdint>
#include <mutex>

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
// threshold. Posting and the count may be used from any thread; the count
// is guarded by mInFlightLock, a leaf lock.
class KyvSnapshotProcessThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatProcessStateMachine = KyvFourCC("prst");

    // engine: borrowed, outlives the thread.
    KyvSnapshotProcessThread(KyvEngine* engine, int32_t priority);
    ~KyvSnapshotProcessThread() override;

    // Any thread. Posts 'prst' with the state machine.
    void postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm);
    // This thread. One state machine less in flight, then 'ppcp' to the
    // snapshot management thread; nothing for an empty reference.
    void postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm);
    // Any thread. Hands the state machine to the reprocess thread.
    void postToReProcess_processStateMachine(const sp<KyvStateMachineBase>& sm);
    // Any thread.
    int32_t getInFlightCount() const;
    void DEBUG_logInfo() const;

    void onMessageReceived(const sp<KyvMessage>& msg) override;

protected:
    KyvSnapshotProcessThread(KyvEngine* engine, const char* name, int32_t priority);
    // Set once by the constructor of the most derived thread.
    void setPostProc(const sp<KyvPostProc>& postProc);
    void postStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
    void decrementInFlight();
    KyvEngine* engine() const { return mEngine; }

private:
    KyvEngine* const mEngine;  // borrowed
    const char* const mLogTag;  // the thread's name, a literal
    sp<KyvPostProc> mPostProc;
    mutable std::mutex mInFlightLock;
    int32_t mInFlight = 0;  // under mInFlightLock
};

}  // namespace kyv
