// KyvPixelProcessField: per-frame record of pixel operations asked for and done.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace kyv {

// Each pixel frame carries one. A producer records what a later stage must
// still do to the frame's pixels (addRequest); the stage that does it marks it
// done. All functions: any thread (guarded by the field's own mutex, a leaf
// lock).
class KyvPixelProcessField {
public:
    enum processType_e : int32_t {
        KYV_PIXEL_PROCESS_CROP = 0,
        KYV_PIXEL_PROCESS_SCALE = 1,
        KYV_PIXEL_PROCESS_ROTATE = 2,
    };

    KyvPixelProcessField() = default;
    KyvPixelProcessField(const KyvPixelProcessField&) = delete;
    KyvPixelProcessField& operator=(const KyvPixelProcessField&) = delete;

    // Inserts (requested, not done) when type has no entry; an existing entry
    // does not change.
    void addRequest(int32_t type) {
        std::lock_guard<std::mutex> lock(mLock);
        mEntries.emplace(type, std::make_pair(true, false));
    }
    // Marks type done (and requested).
    void setDone(int32_t type) {
        std::lock_guard<std::mutex> lock(mLock);
        mEntries[type] = std::make_pair(true, true);
    }
    bool isRequested(int32_t type) const {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mEntries.find(type);
        return it != mEntries.end() && it->second.first;
    }
    bool isDone(int32_t type) const {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mEntries.find(type);
        return it != mEntries.end() && it->second.second;
    }
    // True when some request is not done yet.
    bool hasPending() const {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& entry : mEntries) {
            if (entry.second.first && !entry.second.second) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mLock);
        mEntries.clear();
    }
    // Replaces this field's entries by a copy of other's.
    void copyFrom(const KyvPixelProcessField& other) {
        if (&other == this) return;
        std::unordered_map<int32_t, std::pair<bool, bool>> copy;
        {
            std::lock_guard<std::mutex> lock(other.mLock);
            copy = other.mEntries;
        }
        std::lock_guard<std::mutex> lock(mLock);
        mEntries = std::move(copy);
    }

private:
    mutable std::mutex mLock;
    std::unordered_map<int32_t, std::pair<bool, bool>> mEntries;  // type -> (requested, done)
};

}  // namespace kyv
