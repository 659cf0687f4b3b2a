// KyvQueueBase: a bounded queue of values kept newest first, the base of the analysis history queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kyv {

// Index 0 holds the newest value. The queue mutex guards the values; it is a
// leaf within the queue: a derived queue that has its own outer lock takes
// that one first. Any thread.
template <typename T>
class KyvQueueBase {
public:
    // maxSize: the most values kept; 0 or less keeps none.
    explicit KyvQueueBase(int32_t maxSize) : mMaxSize(maxSize) {
        if (maxSize > 0) mQueue.reserve(static_cast<size_t>(maxSize));
    }
    virtual ~KyvQueueBase() = default;
    KyvQueueBase(const KyvQueueBase&) = delete;
    KyvQueueBase& operator=(const KyvQueueBase&) = delete;

    // Puts value in front; drops the oldest value when the queue then holds
    // more than its maximum.
    virtual void insert(T value) {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mQueue.insert(mQueue.begin(), std::move(value));
        while (!mQueue.empty() && mQueue.size() > maxSize()) mQueue.pop_back();
    }
    // Removes the newest value that matches value by the queue's key.
    virtual void remove(const T& value) = 0;
    // Whether a value with value's key is held.
    virtual bool isExist(const T& value) = 0;
    // Logs the values (each queue decides when).
    virtual void printQueue() = 0;

    // Empties the queue.
    void flush() {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mQueue.clear();
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mQueueLock);
        return mQueue.size();
    }
    int32_t getMaxSize() const { return mMaxSize; }

protected:
    size_t maxSize() const { return mMaxSize > 0 ? static_cast<size_t>(mMaxSize) : 0; }

    const int32_t mMaxSize;
    mutable std::mutex mQueueLock;  // guards mQueue
    std::vector<T> mQueue;          // newest first
};

}  // namespace kyv
