// KyvCacheThread: the one-shot thread that writes the full frames of frame records to files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvProfiler.h"
#include "StrongPointer.h"
#include "Thread.h"

namespace kyv {

class KyvEngine;
class KyvInstanceIdentifierBase;
struct KyvFrameData_t;

// One caching pass per start: every record of the pass writes its full
// frames into the engine's cache directory (files named after the
// identifier's text), then the callback learns whether every record was
// cached. The records keep the cached forms until they are read back
// (KyvCacheFrames::unCacheFrames). A pass that fails, or is asked to end by
// stop, reads back what it had cached: it leaves the records as they were
// and no file behind.
//
// Threads: start, waitForCacheFrames, isBusy, isCached and cleanUp on any
// thread but the pass's own; the pass and the callback on this thread. mLock
// guards every member below it; it is a leaf lock, never held while files are
// written or the callback runs.
class KyvCacheThread : public Thread {
public:
    using Callback = std::function<void(bool cached)>;

    // engine: borrowed, gives the cache directory; may be null (every pass fails).
    explicit KyvCacheThread(KyvEngine* engine);
    ~KyvCacheThread() override;

    // Starts a pass over frames. 0 when it runs; KYV_FAILED while a pass runs
    // or when the thread cannot start (the callback is then never called).
    // Each record's frames show KYV_CACHE_STATE_CACHING from now until the
    // pass has written them.
    int32_t start(const std::vector<sp<KyvFrameData_t>>& frames,
                  const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, Callback callback);
    // The pass's work, on the calling thread: 0, 8 without engine, else the
    // failure (the records already cached are read back).
    int32_t cacheFrames(const std::vector<sp<KyvFrameData_t>>& frames,
                        const std::shared_ptr<KyvInstanceIdentifierBase>& identifier);
    // Waits up to timeoutNs for a running pass. 0 when the last pass cached
    // every record, else KYV_FAILED (also when none was ever started).
    int32_t waitForCacheFrames(const std::vector<sp<KyvFrameData_t>>& frames, int64_t timeoutNs);
    bool isBusy();
    bool isCached();
    // Marks the thread idle and wakes the waiters.
    void cleanUp();
    // Any thread. A running pass (or the next cacheFrames) stops before its
    // next record; waits for the pass's thread to end, except on that thread.
    // The next start clears the request.
    void stop();
    // Any thread. Withdraws the running pass's result: its callback is
    // dropped unless the pass has taken it already, and the pass stops before
    // its next record (leaving the records as they were). Does not wait.
    // True when the callback was dropped: whoever waited for it goes on
    // without it.
    bool withdraw();
    // Sets or clears instanceId's dirty mark on every full frame of the records.
    static void dirtyCandidates(const std::vector<sp<KyvFrameData_t>>& frames, int32_t instanceId, bool dirty);

protected:
    bool threadLoop() override;
    // Starts the operating-system thread; 0 or a negative errno.
    virtual int runThread(const std::string& name);

private:
    KyvEngine* const mEngine;  // borrowed
    KyvProfiler mProfiler;
    std::atomic<bool> mStopRequested{false};

    std::mutex mLock;
    std::condition_variable mDone;
    bool mBusy = false;
    bool mCached = false;
    Callback mCallback;
    std::vector<sp<KyvFrameData_t>> mFrames;
    std::shared_ptr<KyvInstanceIdentifierBase> mIdentifier;
};

}  // namespace kyv
