// KyvSequenceQueue: the live capture jobs of the capture manager, in creation order.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KyvSequence.h"
#include "KyvSequenceParams.h"
#include "StrongPointer.h"

namespace kyv {

class KyvCaptureManagerIntf;

// Any thread: every operation takes mQueueMutex for the time it reads or
// changes the list, and never holds it while a sequence reports to the host,
// cancels a state machine or posts a message.
class KyvSequenceQueue {
public:
    // captureManager: may be null; borrowed. factory: passed to every sequence.
    explicit KyvSequenceQueue(KyvCaptureManagerIntf* captureManager, KyvSequence::Factory factory = nullptr);
    KyvSequenceQueue(const KyvSequenceQueue&) = delete;
    KyvSequenceQueue& operator=(const KyvSequenceQueue&) = delete;
    ~KyvSequenceQueue();

    // Runs on the new sequence before other threads can see it.
    using Preparation = std::function<void(KyvSequence&)>;

    // Snapshot management thread. Creates the job's sequence, reports its
    // start event, runs prepare on it (when given: building its state
    // machines) and only then adds it to the queue, so that a thread that
    // walks the queue (a stream close aborting the jobs) never meets a
    // sequence still being built. The new sequence (a job id the queue holds
    // already gets a sequence of its own all the same).
    sp<KyvSequence> addSequence(const Kyv_sequenceParams_t& params, const Preparation& prepare = nullptr);
    uint32_t getNumSequences() const;
    bool isEmpty() const;
    // The first sequence of the job, or null.
    sp<KyvSequence> getSequence(int32_t jobId) const;
    // Every sequence of the job, or of every job, in queue order.
    std::vector<sp<KyvSequence>> getSequences(int32_t jobId) const;
    std::vector<sp<KyvSequence>> getAllSequences() const;
    bool hasSequence(const sp<KyvSequence>& sequence) const;
    sp<KyvSequence> getOldestSequence() const;
    sp<KyvSequence> getRecentSequence() const;
    std::vector<sp<KyvSequence>> getSequenceVec(Kyv_priority_e priority) const;
    // KYV_OK, or KYV_FAILED when there is no match.
    int32_t removeSequence(int32_t jobId);
    int32_t removeSequence(const sp<KyvSequence>& sequence);
    // As above; lastAbortedGone tells whether the sequence was aborted and no
    // other queued one is (a stream close waiting for the jobs it aborted may
    // go on). Read with the removal, under the mutex abortSequences marks
    // under: an abort racing the removal either marks the sequence before it
    // goes or never sees it.
    int32_t removeSequence(const sp<KyvSequence>& sequence, bool& lastAbortedGone);
    // An output frame from the capture manager; null without one.
    sp<KyvPixelFrameData> getAvailableOutputFrame(const std::string& cameraId,
                                                  const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry,
                                                  bool& fromHost);
    // Marks every incomplete sequence still queued and not aborted before
    // aborted and posts a cancel snapshot event for its job; true when there
    // was one.
    bool abortSequences();
    // The factory of the sequences added from now on (the feature table when empty).
    void setFactory(KyvSequence::Factory factory);

private:
    KyvCaptureManagerIntf* const mCaptureManager;
    mutable std::mutex mQueueMutex;  // guards the three members below
    KyvSequence::Factory mFactory;
    uint32_t mNextInstanceId = 0;
    std::vector<sp<KyvSequence>> mSequences;
};

}  // namespace kyv
