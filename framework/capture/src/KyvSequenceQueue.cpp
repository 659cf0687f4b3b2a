// KyvSequenceQueue: creation, lookup, removal and abort of the live capture jobs.
#include "KyvSequenceQueue.h"

#include <algorithm>
#include <utility>

#include "KyvCaptureManagerIntf.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvSequenceQueue"
#include "KyvLog.h"

namespace kyv {

namespace {

// Takes the first sequence that matches out of sequences under mutex; the
// sequence is released after the lock.
template <typename Match>
int32_t removeFirst(std::mutex& mutex, std::vector<sp<KyvSequence>>& sequences, Match match) {
    sp<KyvSequence> removed;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = std::find_if(sequences.begin(), sequences.end(), match);
    if (it == sequences.end()) return KYV_FAILED;
    removed = *it;
    sequences.erase(it);
    return KYV_OK;
}

}  // namespace

KyvSequenceQueue::KyvSequenceQueue(KyvCaptureManagerIntf* captureManager, KyvSequence::Factory factory)
    : mCaptureManager(captureManager), mFactory(std::move(factory)) {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE_QUEUE, "%s Starting KyvSequenceQueue", __func__);
}

KyvSequenceQueue::~KyvSequenceQueue() {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE_QUEUE, "%s Stopping KyvSequenceQueue", __func__);
    std::vector<sp<KyvSequence>> dropped;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        dropped.swap(mSequences);
    }
}

sp<KyvSequence> KyvSequenceQueue::addSequence(const Kyv_sequenceParams_t& params, const Preparation& prepare) {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE_QUEUE, "%s", __func__);
    uint32_t instanceId = 0;
    KyvSequence::Factory factory;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        instanceId = mNextInstanceId++;
        factory = mFactory;
    }
    sp<KyvSequence> sequence = sp<KyvSequence>::make(mCaptureManager, params, instanceId, std::move(factory));
    KYV_LOGDD(KYV_LOGDD_SEQUENCE_QUEUE, "%s: Send sequence start event", __func__);
    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_START_EVENT);
    if (prepare) prepare(*sequence);
    KYV_LOGDD(KYV_LOGDD_SEQUENCE_QUEUE, "%s: Adding new sequence", __func__);
    std::lock_guard<std::mutex> lock(mQueueMutex);
    mSequences.push_back(sequence);
    return sequence;
}

void KyvSequenceQueue::setFactory(KyvSequence::Factory factory) {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    mFactory = std::move(factory);
}

uint32_t KyvSequenceQueue::getNumSequences() const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return static_cast<uint32_t>(mSequences.size());
}

bool KyvSequenceQueue::isEmpty() const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return mSequences.empty();
}

sp<KyvSequence> KyvSequenceQueue::getSequence(int32_t jobId) const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    for (const auto& sequence : mSequences) {
        if (sequence->getJobId() == static_cast<uint32_t>(jobId)) return sequence;
    }
    return nullptr;
}

std::vector<sp<KyvSequence>> KyvSequenceQueue::getSequences(int32_t jobId) const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    std::vector<sp<KyvSequence>> result;
    for (const auto& sequence : mSequences) {
        if (sequence->getJobId() == static_cast<uint32_t>(jobId)) result.push_back(sequence);
    }
    return result;
}

std::vector<sp<KyvSequence>> KyvSequenceQueue::getAllSequences() const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return mSequences;
}

bool KyvSequenceQueue::hasSequence(const sp<KyvSequence>& sequence) const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return std::find(mSequences.begin(), mSequences.end(), sequence) != mSequences.end();
}

sp<KyvSequence> KyvSequenceQueue::getOldestSequence() const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    sp<KyvSequence> found;
    for (const auto& sequence : mSequences) {
        if (found == nullptr || sequence->getInstanceId() <= found->getInstanceId()) found = sequence;
    }
    return found;
}

sp<KyvSequence> KyvSequenceQueue::getRecentSequence() const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    sp<KyvSequence> found;
    for (const auto& sequence : mSequences) {
        if (found == nullptr || sequence->getInstanceId() >= found->getInstanceId()) found = sequence;
    }
    return found;
}

std::vector<sp<KyvSequence>> KyvSequenceQueue::getSequenceVec(Kyv_priority_e priority) const {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    std::vector<sp<KyvSequence>> result;
    for (const auto& sequence : mSequences) {
        if (sequence->getParams().priority == priority) result.push_back(sequence);
    }
    return result;
}

int32_t KyvSequenceQueue::removeSequence(int32_t jobId) {
    return removeFirst(mQueueMutex, mSequences, [jobId](const sp<KyvSequence>& sequence) {
        return sequence->getJobId() == static_cast<uint32_t>(jobId);
    });
}

int32_t KyvSequenceQueue::removeSequence(const sp<KyvSequence>& sequence) {
    return removeFirst(mQueueMutex, mSequences, [&sequence](const sp<KyvSequence>& held) { return held == sequence; });
}

int32_t KyvSequenceQueue::removeSequence(const sp<KyvSequence>& sequence, bool& lastAbortedGone) {
    lastAbortedGone = false;
    sp<KyvSequence> removed;  // dropped after the lock
    std::lock_guard<std::mutex> lock(mQueueMutex);
    const auto it = std::find(mSequences.begin(), mSequences.end(), sequence);
    if (it == mSequences.end()) return KYV_FAILED;
    removed = std::move(*it);
    mSequences.erase(it);
    lastAbortedGone = removed->isAborted() &&
                      std::none_of(mSequences.begin(), mSequences.end(),
                                   [](const sp<KyvSequence>& held) { return held->isAborted(); });
    return KYV_OK;
}

sp<KyvPixelFrameData> KyvSequenceQueue::getAvailableOutputFrame(
        const std::string& cameraId, const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry, bool& fromHost) {
    if (mCaptureManager == nullptr) return nullptr;
    return mCaptureManager->getAvailableOutputFrame(cameraId, geometry, fromHost);
}

bool KyvSequenceQueue::abortSequences() {
    std::vector<sp<KyvSequence>> sequences;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        sequences = mSequences;
    }
    // The completion test may cancel hanging state machines, which report to
    // the host: it runs without the queue mutex.
    std::vector<sp<KyvSequence>> aborted;
    for (const auto& sequence : sequences) {
        // A job aborted before has its cancel on the way and a close that
        // waited for it: the close of a second stream does not wait again.
        if (sequence->isAborted() || sequence->isCompleted()) continue;
        {
            // Marked only while still queued, under the mutex its removal
            // takes: a job that ended meanwhile is not waited for. Marked
            // once: of two closes at the same time one aborts the job.
            std::lock_guard<std::mutex> lock(mQueueMutex);
            if (sequence->isAborted()) continue;
            if (std::find(mSequences.begin(), mSequences.end(), sequence) == mSequences.end()) continue;
            sequence->setAborted();
        }
        aborted.push_back(sequence);
    }
    // Every job is marked before the first cancel goes: a state machine that
    // a snapshot process thread takes up while the cancels are handled one
    // by one finds its job aborted already.
    if (mCaptureManager != nullptr) {
        for (const auto& sequence : aborted) mCaptureManager->postCancelSnapshot(sequence->getJobId());
    }
    return !aborted.empty();
}

}  // namespace kyv
