// KyvSyncMap: a hash map with its own mutex, read by copying under the mutex.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "KyvPoolAllocator.h"

namespace kyv {

// Every operation may be called from any thread. Values that leave the map
// (replaced, erased, cleared) are destroyed after the mutex is released, so a
// value's destructor may take other locks. Nodes, buckets and copies come
// from the small-block pool: a map set and copied once a frame allocates
// nothing after warm-up.
template <typename K, typename V>
class KyvSyncMap {
public:
    using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, KyvPoolAllocator<std::pair<const K, V>>>;

    KyvSyncMap() = default;
    KyvSyncMap(const KyvSyncMap&) = delete;
    KyvSyncMap& operator=(const KyvSyncMap&) = delete;

    // Inserts or replaces the value of key.
    void set(const K& key, V value) {
        [[maybe_unused]] V previous{};
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mMap.find(key);
            if (it == mMap.end()) {
                mMap.emplace(key, std::move(value));
                return;
            }
            previous = std::exchange(it->second, std::move(value));
        }
    }

    // Copies the value of key into out; false (out untouched) when absent.
    bool find(const K& key, V& out) const {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mMap.find(key);
        if (it == mMap.end()) return false;
        out = it->second;
        return true;
    }

    // Calls fn with the value of key under the mutex, which is a leaf lock:
    // fn reads the value and takes no lock. False when key is absent.
    template <typename Fn>
    bool visit(const K& key, Fn&& fn) const {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mMap.find(key);
        if (it == mMap.end()) return false;
        fn(it->second);
        return true;
    }

    bool contains(const K& key) const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMap.find(key) != mMap.end();
    }

    // Removes key; false when it was absent.
    bool erase(const K& key) {
        [[maybe_unused]] V previous{};
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mMap.find(key);
            if (it == mMap.end()) return false;
            previous = std::move(it->second);
            mMap.erase(it);
        }
        return true;
    }

    // A copy of the whole map, to walk without the mutex.
    Map copy() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMap;
    }

    void clear() {
        Map old;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            old.swap(mMap);
        }
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMap.size();
    }

    bool empty() const { return size() == 0; }

private:
    mutable std::mutex mMutex;  // leaf lock
    Map mMap;
};

}  // namespace kyv
