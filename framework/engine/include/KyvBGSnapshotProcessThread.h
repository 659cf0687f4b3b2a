// KyvBGSnapshotProcessThread: the background thread (priority 19, no boost) on which state machines run their algorithm chains.
#pragma once

#include <cstdint>

#include "KyvSnapshotProcessThread.h"

namespace kyv {

// As the foreground thread, with the background post-processor; posts may be
// delayed (waits for the frame cache).
class KyvBGSnapshotProcessThread : public KyvSnapshotProcessThread {
public:
    KyvBGSnapshotProcessThread(KyvEngine* engine, int32_t priority);
    ~KyvBGSnapshotProcessThread() override;

    // Any thread. Posts 'prst' after delayUs.
    void postkWhatProcessStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
    // This thread. Takes the state machine off the thread, counts one more
    // cache wait and posts it again after delayUs.
    void postRetryForCacheWaiting(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
};

}  // namespace kyv
