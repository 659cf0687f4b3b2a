// KyvCaptureManager: turns touches and snapshots into capture jobs and ends them.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvCaptureManagerIntf.h"
#include "Kyv_Analysis_t.h"
#include "KyvSequence.h"
#include "KyvSnapshotEvent.h"
#include "Kyv_TEvent_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvCaptureEngineIntf;
class KyvFrameData;
class KyvSequenceQueue;
class KyvSnapshotManagementThread;
class KyvRequestFilterBase;
class KyvTouchQueue;

// The histogram of the first preview frame analysed after the latest
// snapshot, shared by the capture manager (which raises both flags at every
// snapshot) and the foreground analysis (which fills the bins and clears
// updatePending). Any thread: the flags are atomics that readers may load
// alone; every change of them and the bins happens under mLock, so a
// snapshot that comes while a frame exchanges its histogram is kept for the
// next frame.
class KyvCaptureFrameHistogram {
public:
    std::atomic<bool> valid{false};
    std::atomic<bool> updatePending{false};

    // Snapshot management thread: the next analysed frame's histogram becomes the reference.
    void markSnapshot() {
        std::lock_guard<std::mutex> lock(mLock);
        valid.store(true);
        updatePending.store(true);
    }
    // Any thread (HDR switched on): frames get no valid reference until the next snapshot.
    void invalidate() {
        std::lock_guard<std::mutex> lock(mLock);
        valid.store(false);
    }
    // Foreground analysis, once per analysed frame. current: the frame's
    // luma histogram of binCount bins (at most KYV_HISTOGRAM_MAX_BINS are
    // read or written). With an update pending, keeps current's bins, clears
    // the mark and hands current's bins back as the frame's reference;
    // otherwise hands the kept bins back. reference.valid follows valid;
    // bins past the count are left as they were. True when the bins were kept.
    bool exchange(const std::array<int32_t, KYV_HISTOGRAM_MAX_BINS>& current, uint32_t binCount,
                  Kyv_frameHistogram_t& reference) {
        const size_t count = binCount < KYV_HISTOGRAM_MAX_BINS ? binCount : KYV_HISTOGRAM_MAX_BINS;
        std::lock_guard<std::mutex> lock(mLock);
        reference.valid = valid.load() ? 1 : 0;
        const bool pending = updatePending.load();
        if (pending) {
            std::copy(current.begin(), current.begin() + count, mBins.begin());
            updatePending.store(false);
        }
        std::copy(mBins.begin(), mBins.begin() + count, reference.bins.begin());
        return pending;
    }
    // Foreground analysis: keeps the bins of the first frame analysed after
    // a snapshot. True when an update was pending (the mark is then cleared).
    bool updateIfPending(const std::array<int32_t, KYV_HISTOGRAM_MAX_BINS>& bins) {
        std::lock_guard<std::mutex> lock(mLock);
        if (!updatePending.load()) return false;
        mBins = bins;
        updatePending.store(false);
        return true;
    }
    Kyv_frameHistogram_t get() const {
        Kyv_frameHistogram_t copy;
        std::lock_guard<std::mutex> lock(mLock);
        copy.valid = valid.load() ? 1 : 0;
        copy.updatePending = updatePending.load() ? 1 : 0;
        copy.bins = mBins;
        return copy;
    }

private:
    mutable std::mutex mLock;  // leaf lock over the flags' changes and mBins
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> mBins{};
};

// Lives inside the snapshot management thread, on which every operation runs
// unless its comment says otherwise; it needs no lock of its own for its
// sequences (the queue guards itself). mTouchLock is held only while a touch
// is inserted.
class KyvCaptureManager : public RefBase, public KyvCaptureManagerIntf {
public:
    static constexpr int64_t kPseudoBurstWindowNs = 532000000;
    static constexpr int32_t kPseudoBurstThreshold = 1;
    static constexpr int32_t kTouchQueueCapacity = 64;

    // engine, thread: borrowed; the thread owns this manager. factory: the
    // sequences' feature table (the default when empty).
    KyvCaptureManager(KyvCaptureEngineIntf* engine, KyvSnapshotManagementThread* thread,
                      KyvSequence::Factory factory = nullptr);
    KyvCaptureManager(const KyvCaptureManager&) = delete;
    KyvCaptureManager& operator=(const KyvCaptureManager&) = delete;
    ~KyvCaptureManager() override;

    void processTouchEvents(const Kyv_TEvent_t& event);
    // A touch down needs nothing beyond its place in the touch queue: 0.
    int processTouchDownEvent(const Kyv_TEvent_t& event);
    // The snapshot becomes a job: 0; KYV_FAILED when there is no engine, when
    // the job cannot start, or when no camera stream is open (the job then ends
    // at once, each state machine reporting its failure). A job id that is
    // still running gets a job of its own, ended and reported apart.
    int processSnapshotEvent(const Kyv_snapshotEvent_t& event);
    // The engine's stop, after every worker thread stopped: a shutter press
    // whose message the stop dropped. Its job starts and ends at once, as
    // refused: the host gets its start, each state machine's failure and its
    // done, before stop returns.
    void refuseSnapshotEvent(const Kyv_snapshotEvent_t& event);
    // Cancels every running job of the event's id: 0; 8 without engine or ring buffer.
    int processCancelSnapshotEvent(const Kyv_snapshotEvent_t& event);
    void finalizeSceneMode(const Kyv_snapshotEvent_t& event, Kyv_sequenceParams_t& params);
    void updatePseudoBurst(int64_t touchUpTimeNs);
    bool isPseudoBurst() const { return mPseudoBurstCount > kPseudoBurstThreshold; }

    int processFrameCollectionComplete(const sp<KyvStateMachineBase>& sm, bool forceComplete);
    int processReprocessCollectionComplete(const sp<KyvStateMachineBase>& sm);
    int processPostProcessCompleted(const sp<KyvStateMachineBase>& sm);
    int processReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm);
    void cleanUpStateMachine(const sp<KyvStateMachineBase>& sm, uint32_t event);
    // Completes the job (the first of that id; nothing for -1) when all its
    // state machines ended: done is reported and the job leaves the queue.
    // When it was the last job a stream close aborted, that close is woken.
    void cleanUpSequence(int32_t jobId);
    void cleanUpSequence(const sp<KyvSequence>& sequence);
    // Whether the snapshot process threads are so busy that the state
    // machine goes to background processing; false without them.
    bool isBGProcessingRequired(const sp<KyvStateMachineBase>& sm) override;

    // Any thread (auto capture on the analysis threads): the ring buffer keeps
    // frames in its reserve cache. 0; 8 without engine or ring buffer; 13
    // when the ring buffer refuses.
    int cacheReserveFrames(const std::vector<sp<KyvFrameData>>& frames);

    // Any thread but a pass's own, once nothing starts passes any more (the
    // engine's stop, after its threads stopped), with no lock held that a
    // pass's callback takes. Ends and waits for the caching and transfer
    // passes of every state machine this manager handled, so that none calls
    // back into it once it is gone.
    void stopPasses();

    // Any thread.
    bool abortSequences();
    // The engine's stop, on the stopping thread, once the snapshot management
    // thread stopped and before the snapshot process threads stop: every job
    // still open is marked aborted, then cancelled as the app's cancel does
    // it. Each state machine
    // not done enters the cancel state and its adapters are asked to stop;
    // what waits to run its algorithms (a snapshot process thread's queue, its
    // caching pass, its job's reference frames) is taken out; a process thread
    // running one runs the rest of it at the stopping thread's priority, so
    // that the join does not wait for the background thread's lowest priority.
    // Reports nothing itself: the completions it posts go with the stopped
    // thread, and endSequencesOnStop reports each state machine's end once.
    void cancelSequencesOnStop();
    // The engine's stop, after every worker thread stopped and stopPasses:
    // nothing else calls this manager any more. Ends every job still open,
    // in queue order: each state machine not done reports the end of the
    // collection or reprocessing it waited for, the failure of algorithms
    // it had begun, its cancel (0x800) and its end (0x8); then the job
    // reports done (0x2). The number of jobs ended.
    size_t endSequencesOnStop();
    // The state machines of the jobs that start from now on come from factory
    // (the feature table when empty).
    void setStateMachineFactory(KyvSequence::Factory factory);
    sp<KyvSequence> getSequence(int32_t jobId) const;
    size_t getNumSequences() const;
    const std::shared_ptr<KyvCaptureFrameHistogram>& getFrameHistogram() const { return mFrameHistogram; }
    KyvTouchQueue& getTouchQueue() { return *mTouchQueue; }

    // KyvCaptureManagerIntf (any thread).
    uint32_t takeStateMachineInstance() override { return mNextStateMachineInstance.fetch_add(1); }
    std::shared_ptr<KyvConfig> getConfig() override;
    KyvEngine* getEngine() override;
    void postSequenceMsg(Kyv_captureMgrEvents_e event, const sp<KyvSequence>& sequence) override;
    void PostCaptureResponse(Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& sm) override;
    void postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm) override;
    void postCancelSnapshot(uint32_t jobId) override;
    bool isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e id, bool& threadExists) override;
    void postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete) override;
    void postPostProcessCompleted(const sp<KyvStateMachineBase>& sm) override;
    void postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) override;
    void postToBGPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs) override;
    void PostTransferToJMS(const std::string& text, const sp<KyvStateMachineBase>& sm) override;
    sp<KyvPixelFrameData> getAvailableOutputFrame(const std::string& cameraId,
                                                  const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry,
                                                  bool& fromHost) override;
    bool getRecentFramesAverageLux(float& lux, int32_t count) override;
    KyvAbstractServicesIntf* getHost() override;
    std::shared_ptr<KyvFrameHist> getFrameHist() override;

    void postToRingMgr_configFramePattern(const sp<KyvRequestFilterBase>& filter);

private:
    // processSnapshotEvent; a job refused (stopping) ends at once.
    int startJob(const Kyv_snapshotEvent_t& event, bool stopping);
    // The snapshot management thread (the app's cancel, a stream close's
    // abort), or the engine's stop once that thread stopped. Cancels each
    // state machine of the job that has not ended, withdraws what waits for
    // it (the ring's collection, a process thread's queue, its caching pass,
    // the reprocess thread's queue) and raises the thread that runs its
    // algorithms now; its completion then cleans it up.
    void cancelSequence(const sp<KyvSequence>& sequence);
    // A handler's state change was refused (the setters check and set under
    // the state mutex): a cancel or the state machine's end (done, or a
    // failure reported on another thread) came first. A cancelled one ends as
    // a cancel's completion ends it (0x800), an ended one without a report.
    void endOutsideFlow(const sp<KyvStateMachineBase>& sm, const char* caller);
    // A cancelled state machine that waits to run its algorithms (in a
    // snapshot process thread's queue, in its caching pass, or for its job's
    // reference frames) is taken out, and its end reported ('ppcp') at once
    // rather than after whatever runs ahead of it.
    void withdrawWaiting(const sp<KyvSequence>& sequence, const sp<KyvStateMachineBase>& sm);
    // A cancelled state machine whose algorithms a snapshot process thread
    // runs now: that thread runs the rest of it at this thread's priority.
    void raiseWhereRunning(const sp<KyvStateMachineBase>& sm);
    // 'fccp' of a state machine that collected nothing: the next best-effort
    // attempt, or the end of the state machine with 0x200 once they ran out
    // or its frame collection's time limit passed.
    int retryBestEffort(const sp<KyvStateMachineBase>& sm);
    // Sets the reprocess-final state and hands sm to the reprocess thread for
    // its final request. KYV_OK also when a cancel or an end came first (sm
    // ended outside the flow); KYV_FAILED, with sm ended, when nothing can
    // send the request.
    int forwardToReprocessFinal(const sp<KyvStateMachineBase>& sm, const char* caller);
    // Sets state 5 and routes sm by its background-process target (through
    // its sequence when viaSequence). 0, or the status the route ended with.
    int forwardToAlgorithms(const sp<KyvStateMachineBase>& sm, bool viaSequence, const char* caller);
    // Snapshot management thread. Remembers sm for stopPasses: it may run
    // passes from now on (streaming caching while it collects, caching or
    // transfer after).
    void keepForStop(const sp<KyvStateMachineBase>& sm);

    std::mutex mTouchLock;
    std::mutex mPassOwnersLock;  // leaf lock over mPassOwners
    std::vector<wp<KyvStateMachineBase>> mPassOwners;
    KyvCaptureEngineIntf* const mEngine;               // borrowed
    KyvSnapshotManagementThread* const mSnapshotMgmtThread;  // borrowed: it owns this manager
    std::unique_ptr<KyvSequenceQueue> mSequenceQueue;
    std::unique_ptr<KyvTouchQueue> mTouchQueue;
    const std::shared_ptr<KyvCaptureFrameHistogram> mFrameHistogram;
    std::atomic<uint32_t> mNextStateMachineInstance{1};
    int32_t mPseudoBurstCount = 0;
    int64_t mLastSnapshotTimeNs = 0;
};

}  // namespace kyv
