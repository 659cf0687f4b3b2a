// KyvDataCollector: adding with trim, window queries, flush and size of the analysis record history.
// The collector's lines carry no tag.
#define LOG_TAG nullptr

#include "KyvDataCollector.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "KyvDebugGlobals.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Per-algorithm debug flag of best-shot video.
constexpr int kBsvDebugIndex = 20;

}  // namespace

KyvDataCollector::~KyvDataCollector() {
    freeQueue();
    KYV_LOGAD(kBsvDebugIndex, "%s: Remove DataCollector", __func__);
}

void KyvDataCollector::addNewAnalysisData(const KyvAnalysisData_t* data) {
    if (data == nullptr) {
        KYV_LOGE("%s: input/alloc null", __func__);
        return;
    }
    // A full queue drops its oldest record and takes the new one in the
    // same storage (records never leave the queue: readers get copies); only
    // a queue still filling makes a record, outside the lock. What the
    // dropped record shared is released outside the lock.
    // A size made smaller than the queue takes effect at the next addition:
    // the surplus oldest records go first.
    KyvAnalysisData_t dropped;
    std::shared_ptr<KyvAnalysisData_t> fresh;
    std::vector<std::shared_ptr<KyvAnalysisData_t>> surplus;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            const size_t size = static_cast<size_t>(mQueueSize);
            if (mQueue.size() > size) {
                const auto end = mQueue.begin() + static_cast<std::ptrdiff_t>(mQueue.size() - size);
                surplus.assign(std::make_move_iterator(mQueue.begin()), std::make_move_iterator(end));
                mQueue.erase(mQueue.begin(), end);
            }
            if (!mQueue.empty() && mQueue.size() >= size) {
                std::rotate(mQueue.begin(), mQueue.begin() + 1, mQueue.end());
                KyvAnalysisData_t& slot = *mQueue.back();
                dropped = std::move(slot);
                slot = *data;
                mLatestTimestamp.store(data->timestamp);
                return;
            }
            if (fresh != nullptr) {
                mQueue.push_back(std::move(fresh));
                mLatestTimestamp.store(data->timestamp);
                return;
            }
        }
        fresh = std::make_shared<KyvAnalysisData_t>(*data);
    }
}

void KyvDataCollector::getAnalysisDataQueue(int64_t t0, int64_t t1, std::vector<KyvAnalysisData_t>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(mLock);
    for (const std::shared_ptr<KyvAnalysisData_t>& record : mQueue) {
        if (record->timestamp < t0) continue;
        if (record->timestamp > t1) break;
        out.push_back(*record);
    }
}

std::vector<KyvAnalysisData_t> KyvDataCollector::getAnalysisDataQueue(int64_t t0, int64_t t1) {
    std::vector<KyvAnalysisData_t> out;
    getAnalysisDataQueue(t0, t1, out);
    return out;
}

void KyvDataCollector::freeQueue() {
    std::vector<std::shared_ptr<KyvAnalysisData_t>> dropped;
    std::lock_guard<std::mutex> lock(mLock);
    dropped.swap(mQueue);
}

void KyvDataCollector::setQueueSize(int32_t n) {
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    mQueueSize = n;
}

int32_t KyvDataCollector::getQueueSize() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mQueueSize;
}

size_t KyvDataCollector::getCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mQueue.size();
}

}  // namespace kyv
