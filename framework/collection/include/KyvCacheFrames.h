// KyvCacheFrames: the caching front of a state machine or a request: caches frame records on its thread and reads them back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvCacheThread.h"
#include "KyvProfiler.h"
#include "StrongPointer.h"

namespace kyv {

class KyvEngine;
class KyvInstanceIdentifierBase;
struct KyvFrameData_t;

// Owned by one state machine (its own front, or one per frame cached while
// it is collected). Destroying the front ends a running pass first (the pass
// then reads back what it had cached); destroying it from the pass's own
// callback does not wait.
//
// Threads: startCache on the thread that drives the owner (snapshot
// management or ring buffer thread), unCacheFrames on the thread that uses
// the frames (background snapshot process thread); not both at once on the
// same records.
class KyvCacheFrames {
public:
    // engine: borrowed, may be null.
    explicit KyvCacheFrames(KyvEngine* engine);
    virtual ~KyvCacheFrames();
    KyvCacheFrames(const KyvCacheFrames&) = delete;
    KyvCacheFrames& operator=(const KyvCacheFrames&) = delete;

    // Starts a caching pass over frames; callback (may be empty) gets the
    // result on the caching thread. 0, or KYV_FAILED when a pass runs already
    // or the thread cannot start.
    int32_t startCache(const std::vector<sp<KyvFrameData_t>>& frames,
                       const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                       KyvCacheThread::Callback callback);
    // Reads every record's cached frames back, in order. 0, or the first
    // failure (later records stay cached).
    int32_t unCacheFrames(const std::vector<sp<KyvFrameData_t>>& frames,
                          const std::shared_ptr<KyvInstanceIdentifierBase>& identifier);

    const sp<KyvCacheThread>& getThread() const { return mThread; }

private:
    KyvProfiler mProfiler;
    const sp<KyvCacheThread> mThread;
};

}  // namespace kyv
