// KyvBGPostProc: runs a state machine's algorithm chain on the background snapshot process thread, after its frames are back from the cache.
#pragma once

#include <cstdint>

#include "KyvPostProc.h"

namespace kyv {

class KyvBGSnapshotProcessThread;

// Owned by its background thread, on which every operation runs; engine and
// thread are borrowed as in KyvPostProc.
class KyvBGPostProc : public KyvPostProc {
public:
    KyvBGPostProc(KyvEngine* engine, KyvBGSnapshotProcessThread* thread);
    ~KyvBGPostProc() override;

    // With the streaming cache, waits for frames still being cached; reads
    // cached candidates back; runs the chain without boost. A cancelled
    // state machine skips the wait and the read and ends cancelled at once.
    // KYV_FAILED for a missing state machine, a scheduled retry or a failure
    // clean-up.
    int32_t processStateMachine(const sp<KyvStateMachineBase>& sm) override;
    void postToSnapshotMgr_postProcessCompleted(const sp<KyvStateMachineBase>& sm) override;

    // What checkIfAllFramesCached answers when it re-posted the state machine.
    static constexpr int32_t kRetryScheduled = 15;

    // 0 when every candidate full frame is usable; kRetryScheduled when a
    // frame is still waiting for its caching pass and the state machine's
    // retries ("cache-wait-retries", each "cache-wait-timeout-us" later) are
    // not used up; KYV_FAILED after a failure clean-up (retries used up, an
    // empty or unexpected frame).
    int32_t checkIfAllFramesCached(const sp<KyvStateMachineBase>& sm);
    // 0x400 and 0x100, output buffers dropped, state machine cancelled and
    // its chain cleared, end of post-processing reported.
    void failureCleanup(const sp<KyvStateMachineBase>& sm);

private:
    KyvBGSnapshotProcessThread* const mBGThread;  // borrowed
};

}  // namespace kyv
