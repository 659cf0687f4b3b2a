// KyvDataCollector: the engine's bounded, time-ordered history of per-frame analysis records.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvAnalysisData_t.h"
#include "KyvAnalysisDataReader.h"

namespace kyv {

// Filled by the ring-buffer thread with one record per analysed preview
// frame while best-shot video is on; read by the long-term analysis (the
// best-shot-video adapter) and by the scene classifier's ZodArize test.
// Records are copied in and out under mLock, so no reader shares a record
// with the queue; the last-added timestamp is an atomic, read without the
// lock. Any thread may call every operation.
class KyvDataCollector : public KyvAnalysisDataReader {
public:
    static constexpr int32_t kDefaultQueueSize = 450;

    KyvDataCollector() = default;
    ~KyvDataCollector() override;
    KyvDataCollector(const KyvDataCollector&) = delete;
    KyvDataCollector& operator=(const KyvDataCollector&) = delete;

    // Appends a copy of data; when the queue then holds more than the queue
    // size, the oldest record goes (one per addition). A null input is
    // logged and ignored.
    void addNewAnalysisData(const KyvAnalysisData_t* data);
    // out := copies of the records with t0 <= timestamp <= t1, oldest first.
    void getAnalysisDataQueue(int64_t t0, int64_t t1, std::vector<KyvAnalysisData_t>& out);
    // Drops every record (engine stop); the last-added timestamp stays.
    void freeQueue();
    // Takes n only when n > 0. A size below the current count is reached one
    // record per later addition.
    void setQueueSize(int32_t n);
    int32_t getQueueSize() const;
    size_t getCount() const;

    // KyvAnalysisDataReader.
    std::vector<KyvAnalysisData_t> getAnalysisDataQueue(int64_t t0, int64_t t1) override;
    int64_t getLatestTimestamp() const override { return mLatestTimestamp.load(); }

private:
    mutable std::mutex mLock;  // leaf lock over mQueue and mQueueSize
    std::vector<std::shared_ptr<KyvAnalysisData_t>> mQueue;  // oldest first
    int32_t mQueueSize = kDefaultQueueSize;
    std::atomic<int64_t> mLatestTimestamp{0};
};

}  // namespace kyv
