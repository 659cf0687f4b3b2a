// KyvCacheThread: one caching pass per start, its wait and the dirty marks of cached records.
#include "KyvCacheThread.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStatus.h"

// Runs one caching pass at a time on a thread of its own. start claims the busy flag, stores the
// frames, identifier and callback, marks the records as pending and launches threadLoop, which
// hands the frames to cacheFrames, reports through the callback and only then goes idle. The mutex
// guards the busy and cached flags and the stored pass data, while the stop request is an atomic
// that the pass polls between records. waitForCacheFrames sleeps on the condition variable until
// the busy flag falls, so code that clears that flag has to notify.
#define LOG_TAG "KyvCacheFrames"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr const char* kClockCacheFrames = "cacheFrames";
}  // namespace

KyvCacheThread::KyvCacheThread(KyvEngine* engine) : mEngine(engine) { KYV_LOGD("%s: constructor", "KyvCacheThread"); }

KyvCacheThread::~KyvCacheThread() {
    KYV_LOGD("%s: destructor", "~KyvCacheThread");
    // Swapped into locals so that the last references are dropped after the mutex is released;
    // destroying a record or the identifier under it would run foreign code with the lock held.
    std::vector<sp<KyvFrameData_t>> frames;
    std::shared_ptr<KyvInstanceIdentifierBase> identifier;
    {
        std::lock_guard<std::mutex> lock(mLock);
        frames.swap(mFrames);
        identifier.swap(mIdentifier);
    }
}

int32_t KyvCacheThread::start(const std::vector<sp<KyvFrameData_t>>& frames,
                              const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, Callback callback) {
    KYV_LOGD("%s: Start caching", __func__);
    const std::string text = identifier != nullptr ? identifier->toString() : std::string();
    std::vector<sp<KyvFrameData_t>> previousFrames;
    Callback previousCallback;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mBusy) {
            KYV_LOGE("%s: Caching already started", __func__);
            return KYV_FAILED;
        }
        mBusy = true;
        mCached = false;
        mStopRequested.store(false);
        // The leftovers of the previous pass move into locals declared before the lock, so they
        // are destroyed after it is released. The stop request is cleared in the same locked step
        // that sets the busy flag, so a withdraw that follows is not lost.
        previousFrames.swap(mFrames);
        previousCallback.swap(mCallback);
        mFrames = frames;
        mIdentifier = identifier;
        mCallback = std::move(callback);
    }
    // The marks are set before the thread exists, so the pass cannot finish or clear a mark ahead
    // of this loop.
    for (const sp<KyvFrameData_t>& record : frames) {
        if (record != nullptr) record->markCachePending(true);
    }
    // The previous pass has ended; its thread may still be on its way out.
    join();
    const int rc = runThread("FrameCaching-" + text);
    if (rc != 0) {
        KYV_LOGE("%s: Unable to start up frame caching thread: %s (%d)", __func__, std::strerror(-rc), rc);
        // Undoes what was set up above: the marks go, the busy flag falls and the waiters are
        // woken, so a later start is accepted. The callback is dropped without being called; the
        // caller learns of the failure from the return value.
        for (const sp<KyvFrameData_t>& record : frames) {
            if (record != nullptr) record->markCachePending(false);
        }
        // No pass runs: the thread is idle again.
        Callback dropped;
        std::vector<sp<KyvFrameData_t>> droppedFrames;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mBusy = false;
            dropped.swap(mCallback);
            droppedFrames.swap(mFrames);
            mIdentifier.reset();
        }
        mDone.notify_all();
        return KYV_FAILED;
    }
    return KYV_OK;
}

int KyvCacheThread::runThread(const std::string& name) { return run(name.c_str(), 0, 0); }

bool KyvCacheThread::threadLoop() {
    std::vector<sp<KyvFrameData_t>> frames;
    std::shared_ptr<KyvInstanceIdentifierBase> identifier;
    {
        std::lock_guard<std::mutex> lock(mLock);
        frames = mFrames;
        identifier = mIdentifier;
    }
    const int32_t rc = cacheFrames(frames, identifier);
    if (rc != KYV_OK) KYV_LOGE("%s: caching failed", __func__);
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mCached = rc == KYV_OK;
        // Taken only now: a pass withdrawn meanwhile has none left to call.
        callback.swap(mCallback);
    }
    // Called without the mutex, so the callback may use isCached or isBusy. The busy flag is still
    // set here, so a start from inside the callback is refused with KYV_FAILED.
    if (callback) callback(rc == KYV_OK);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mBusy = false;
        // Dropped below, outside the lock.
        frames.insert(frames.end(), mFrames.begin(), mFrames.end());
        mFrames.clear();
        mIdentifier.reset();
    }
    mDone.notify_all();
    // Ends the loop after a single pass; the next start launches the thread again.
    return false;
}

int32_t KyvCacheThread::cacheFrames(const std::vector<sp<KyvFrameData_t>>& frames,
                                    const std::shared_ptr<KyvInstanceIdentifierBase>& identifier) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        // Nothing was cached yet, so clearing the marks set by start is the whole clean-up.
        for (const sp<KyvFrameData_t>& record : frames) {
            if (record != nullptr) record->markCachePending(false);
        }
        return KYV_OBJECT_MISSING;
    }
    const std::string directory = mEngine->getCacheDir();
    const std::string text = identifier != nullptr ? identifier->toString() : std::string();
    mProfiler.startClock(kClockCacheFrames);
    int32_t result = KYV_OK;
    size_t cached = 0;
    for (; cached < frames.size(); ++cached) {
        const sp<KyvFrameData_t>& record = frames[cached];
        if (record == nullptr) continue;
        // Polled once per record, so a stop request takes effect before the next record and not in
        // the middle of one.
        if (mStopRequested.load()) {
            KYV_LOGW("%s: caching stopped", __func__);
            result = KYV_CANCELED;
            break;
        }
        KYV_LOGD("%s: cache candidate ts=%" PRId64 " alt-ts=%" PRId64, __func__, record->mTimestamp.load(),
                 record->mAltTimestamp.load());
        if (record->cacheBuffers(directory, text)) {
            result = KYV_FAILED;
            break;
        }
    }
    if (result != KYV_OK) {
        // The records get back what they had: the ones cached read their
        // files back (the files go), the others lose their mark.
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i] == nullptr) continue;
            // A pass is all or nothing. If the third of five records fails, cached is 2: records 0
            // and 1 are read back, and all five lose their mark.
            if (i < cached) frames[i]->uncacheBuffers();
            frames[i]->markCachePending(false);
        }
    }
    mProfiler.stopClock(kClockCacheFrames);
    if ((gKyvLogDD.load() & KYV_LOGDD_STOPWATCH) != 0) mProfiler.logStopWatch();
    return result;
}

// The frames are not looked at: the answer concerns the current or last pass as a whole. A
// timeout, a failed pass and a thread that never ran a pass to success all give KYV_FAILED, and an
// idle thread answers at once.
int32_t KyvCacheThread::waitForCacheFrames(const std::vector<sp<KyvFrameData_t>>& /*frames*/, int64_t timeoutNs) {
    KYV_LOGD("%s: Waiting for caching to be done", __func__);
    bool success = false;
    {
        std::unique_lock<std::mutex> lock(mLock);
        if (mBusy) {
            const bool ended =
                    mDone.wait_for(lock, std::chrono::nanoseconds(timeoutNs), [this] { return !mBusy; });
            success = ended && mCached;
        } else {
            success = mCached;
        }
    }
    KYV_LOGD("%s: frames cached success = %d", __func__, success ? 1 : 0);
    return success ? KYV_OK : KYV_FAILED;
}

bool KyvCacheThread::isBusy() {
    KYV_LOGD("%s: is caching busy", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    return mBusy;
}

bool KyvCacheThread::isCached() {
    std::lock_guard<std::mutex> lock(mLock);
    return mCached;
}

void KyvCacheThread::cleanUp() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mBusy = false;
    }
    mDone.notify_all();
}

void KyvCacheThread::stop() {
    // Set before the join, so a running pass ends at its next record instead of caching the rest
    // while the caller waits.
    mStopRequested.store(true);
    join();
}

bool KyvCacheThread::withdraw() {
    Callback dropped;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Whoever swaps the callback out under the mutex owns the outcome. True means the callback
        // will not be called; false means there is no pass, or threadLoop has already taken the
        // callback and may be calling it.
        if (!mBusy || !mCallback) return false;
        dropped.swap(mCallback);
        mStopRequested.store(true);
    }
    KYV_LOGD("%s: caching result withdrawn", __func__);
    return true;
}

void KyvCacheThread::dirtyCandidates(const std::vector<sp<KyvFrameData_t>>& frames, int32_t instanceId, bool dirty) {
    for (const sp<KyvFrameData_t>& record : frames) {
        if (record == nullptr) continue;
        // Iterates over a copy of the map, in which a camera's entry may be null.
        for (const auto& item : record->mFullFrames.copy()) {
            if (item.second != nullptr) item.second->setDirty(dirty, instanceId);
        }
    }
}

}  // namespace kyv
