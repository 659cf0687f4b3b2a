// LogCollector: records the lines logged while it is alive (tests).
#include "KyvLogCollector.h"

#include <utility>

namespace kyv {
namespace test {

// Records log lines through a hook that lives as long as the object, keeping those that pass the
// priority and tag filters. The hook appends under mLock, which the readers also take, so logging
// and reading may happen on different threads. It captures this and does not forward lines to the
// previous hook. The destructor puts that one back, so nested collectors must end in reverse order
// of creation.
LogCollector::LogCollector(int minPriority, std::string tag) {
    mPrevious = android::setLogHook(
        [this, minPriority, tag = std::move(tag)](int priority, const std::string& lineTag, const std::string& msg) {
            if (priority < minPriority) return;
            if (!tag.empty() && lineTag != tag) return;
            std::lock_guard<std::mutex> lock(mLock);
            mEntries.push_back({priority, lineTag, msg});
        });
}

LogCollector::~LogCollector() { android::setLogHook(std::move(mPrevious)); }

std::vector<std::string> LogCollector::lines() {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::string> out;
    out.reserve(mEntries.size());
    for (const auto& e : mEntries) out.push_back(e.tag + ": " + e.message);
    return out;
}

std::vector<LogCollector::Entry> LogCollector::entries() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEntries;
}

std::vector<std::string> LogCollector::messages() {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::string> out;
    out.reserve(mEntries.size());
    for (const auto& e : mEntries) out.push_back(e.message);
    return out;
}

std::vector<std::string> LogCollector::takeMessages() {
    std::vector<Entry> taken;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Swapping empties mEntries under the lock, so a line logged during the copying below
        // waits for the next call.
        taken.swap(mEntries);
    }
    std::vector<std::string> out;
    out.reserve(taken.size());
    for (auto& e : taken) out.push_back(std::move(e.message));
    return out;
}

// Compares with the "tag: message" form, so message "b" under tag "A" matches "A: b" but not "b".
size_t LogCollector::count(const std::string& line) {
    size_t n = 0;
    for (const auto& l : lines()) n += l == line ? 1 : 0;
    return n;
}

size_t LogCollector::countContaining(const std::string& text) {
    size_t n = 0;
    // A line holding the text twice still counts once.
    for (const auto& l : lines()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace test
}  // namespace kyv
