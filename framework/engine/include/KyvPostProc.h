// KyvPostProc: runs a state machine's algorithm chain on the foreground snapshot process thread and reports the outcome.
#pragma once

#include <cstdint>
#include <mutex>

#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvEngine;
class KyvSnapshotProcessThread;
class KyvStateMachineBase;

// Owned by its snapshot process thread, on which every operation runs. The
// engine and the thread are borrowed: the thread owns this object and the
// engine outlives the thread.
class KyvPostProc : public RefBase {
public:
    static constexpr int32_t kForegroundBoostMs = 7000;

    KyvPostProc(KyvEngine* engine, KyvSnapshotProcessThread* thread);
    KyvPostProc(const KyvPostProc&) = delete;
    KyvPostProc& operator=(const KyvPostProc&) = delete;
    ~KyvPostProc() override;

    // Runs the chain with the foreground boost; the run's status.
    virtual int32_t processStateMachine(const sp<KyvStateMachineBase>& sm);
    // Reports the end of post-processing through the owning thread; nothing without one.
    virtual void postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm);

    // Configures the adapters' frames, raises the algorithm events around the
    // chain, ends a failed state machine, clears the chain and reports the
    // end. 0 or 9 after a successful chain; 10 when the state machine was
    // cancelled (before or while its chain ran: no failure event then), or
    // its job aborted; the configuration's failure (no algorithm event); else
    // the chain's failure (0x400, 0x100, output buffers dropped, state
    // machine cancelled).
    int32_t lProcessStateMachine(const sp<KyvStateMachineBase>& sm, int32_t boostMs);

protected:
    // Whether sm is cancelled. A state machine of a job that a stream close
    // aborted is cancelled here, ahead of the job's cancel on the snapshot
    // management thread: it runs nothing and leaves the thread at once.
    static bool isCancelled(const sp<KyvStateMachineBase>& sm);
    // Raises 0x400 and 0x100, has the reprocess thread drop the output buffers
    // and cancels the state machine.
    void failStateMachine(const sp<KyvStateMachineBase>& sm);
    KyvEngine* engine() const { return mEngine; }

private:
    std::mutex mLock;
    KyvEngine* const mEngine;                  // borrowed
    KyvSnapshotProcessThread* const mThread;   // borrowed, null in a background post-processor
};

}  // namespace kyv
