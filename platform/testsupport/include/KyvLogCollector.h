// LogCollector: records the lines logged while it is alive (tests).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "kyv_android/LogHook.h"

namespace kyv {
namespace test {

// Installs a log hook for its lifetime and restores the previous hook when it
// goes. Keeps the lines of minPriority and above, and only those of one tag
// when a tag is given. Any thread may log while it is alive; the accessors may
// be called from any thread.
class LogCollector {
public:
    struct Entry {
        int priority;
        std::string tag;
        std::string message;
    };

    explicit LogCollector(int minPriority = 0, std::string tag = std::string());
    ~LogCollector();
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;

    // Every kept line as "tag: message", in logging order.
    std::vector<std::string> lines();
    // Every kept line with its priority and tag.
    std::vector<Entry> entries();
    // The messages alone (useful with a tag filter).
    std::vector<std::string> messages();
    // The messages kept so far, which are then forgotten.
    std::vector<std::string> takeMessages();

    // Lines equal to "tag: message" text.
    size_t count(const std::string& line);
    bool contains(const std::string& line) { return count(line) > 0; }
    // Lines whose "tag: message" form contains text.
    size_t countContaining(const std::string& text);

private:
    std::mutex mLock;  // leaf lock
    std::vector<Entry> mEntries;
    android::LogHook mPrevious;
};

}  // namespace test
}  // namespace kyv
