// KyvProfiler: named stopwatches on the monotonic clock, logged in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "KyvSyncMap.h"
#include "KyvTime.h"
#include "android/log.h"

namespace kyv {

// One named timing; stop and elapsed stay 0 until the clock is stopped.
struct KyvStopWatchEntry {
    KyvStopWatchEntry(std::string entryName, int64_t startNs)
        : name(std::move(entryName)), start(startNs) {}

    const std::string name;
    const int64_t start;
    std::atomic<int64_t> stop{0};
    std::atomic<int64_t> elapsed{0};
};

// Each owner holds its own profiler and starts and stops its clocks on the
// thread that runs the timed phase; logStopWatch may run on any thread.
// Header-only, so that plug-ins, which never link the main library, can time
// their phases too.
class KyvProfiler {
public:
    KyvProfiler() = default;
    ~KyvProfiler() { mStopWatches.clear(); }

    KyvProfiler(const KyvProfiler&) = delete;
    KyvProfiler& operator=(const KyvProfiler&) = delete;

    // Starts (or restarts, dropping the previous timing) the clock of name.
    void startClock(const char* name) {
        if (name == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s: missing clock name", __func__);
            return;
        }
        std::string key(name);
        mStopWatches.set(key, std::make_shared<KyvStopWatchEntry>(key, systemTime(SYSTEM_TIME_MONOTONIC)));
    }

    // Stops the clock of name; a name that was never started changes nothing.
    void stopClock(const char* name) {
        const int64_t now = systemTime(SYSTEM_TIME_MONOTONIC);
        if (name == nullptr) return;
        std::shared_ptr<KyvStopWatchEntry> entry;
        if (!mStopWatches.find(name, entry)) return;
        entry->stop.store(now, std::memory_order_relaxed);
        entry->elapsed.store(now - entry->start, std::memory_order_relaxed);
    }

    // Logs one line per clock, in the map's order; clocks are kept. Every
    // owner's timings are written under the metadata-history writer's tag.
    void logStopWatch() const {
        for (const auto& item : mStopWatches.copy()) {
            const int64_t elapsedMs = item.second->elapsed.load(std::memory_order_relaxed) / 1000000;
            __android_log_print(ANDROID_LOG_DEBUG, kStopWatchTag, "%s: Profiler time = %ld ms",
                                item.second->name.c_str(), static_cast<long>(elapsedMs));
        }
    }

private:
    static constexpr const char* kLogTag = "KyvProfiler";
    static constexpr const char* kStopWatchTag = "KyvMetaHistoryMetablock";

    KyvSyncMap<std::string, std::shared_ptr<KyvStopWatchEntry>> mStopWatches;
};

}  // namespace kyv
