// KyvThreadPriorities: this process's threads found by name in /proc/self/task, raised with setpriority().
#include "KyvThreadPriorities.h"

#include <sys/types.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "utils/AndroidThreads.h"

namespace kyv {
namespace test {

namespace {

// The kernel's thread names hold 15 characters.
constexpr size_t kKernelNameLength = 15;

}  // namespace

// Lower numbers mean higher priority. The wanted name is cut as the kernel cuts it:
// "kyv-background-worker" is compared as "kyv-background-", so every thread sharing those 15
// characters matches.
size_t raiseThreadsNamed(const std::string& name, int32_t priority) {
    const std::string wanted = name.substr(0, kKernelNameLength);
    size_t raised = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string text = entry.path().filename().string();
        pid_t tid = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), tid);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || tid <= 0) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string threadName;
        // A thread that ended during the scan has no readable name and is skipped.
        if (!std::getline(comm, threadName) || threadName != wanted) continue;
        if (androidGetThreadPriority(tid) > priority) androidSetThreadPriority(tid, priority);
        // Read back because the system may refuse the change; threads already at the priority or
        // better count too.
        if (androidGetThreadPriority(tid) <= priority) ++raised;
    }
    return raised;
}

// Tries it on a throwaway thread, so the caller's own priority stays untouched. With low 19 and
// high 0, a refused raise reads back 19 and gives false.
bool mayRaisePriority(int32_t low, int32_t high) {
    int32_t restored = low;
    std::thread probe([&] {
        androidSetThreadPriority(0, low);
        androidSetThreadPriority(0, high);
        restored = androidGetThreadPriority(0);
    });
    probe.join();
    return restored == high;
}

}  // namespace test
}  // namespace kyv
