// Log service: formats a line and hands it to the hook and to stderr.
#include "android/log.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kyv_android/LogHook.h"

namespace kyv::android {
namespace {

void onForkChild();

struct LogState {
    std::mutex lock;
    std::condition_variable hookIdle;  // signalled when hookCalls drops to 0
    LogHook hook;
    int hookCalls = 0;  // hook calls running now, on any thread
    // Read by every line without the lock.
    std::atomic<bool> hookInstalled{false};
    std::atomic<int> minPriority{initialMinPriority()};

    LogState() { pthread_atfork(nullptr, nullptr, onForkChild); }

    static int initialMinPriority() {
        const char* env = std::getenv("KYV_LOG_LEVEL");
        if (env == nullptr || *env == '\0') return ANDROID_LOG_DEBUG;
        const int v = std::atoi(env);
        return (v < 0 || v > ANDROID_LOG_SILENT) ? ANDROID_LOG_DEBUG : v;
    }
};

LogState& state() {
    static LogState s;
    return s;
}

// The process and thread ids of the line prefix are asked of the kernel once
// per process and per thread (each is a system call, dearer than the rest of
// a line); a forked child asks again. Registered with the log state, which
// every line builds first, so no id is kept from before the registration.
std::atomic<int> gProcessId{0};  // 0: not asked yet
std::atomic<unsigned> gForkGeneration{0};

void onForkChild() {
    gProcessId.store(0, std::memory_order_relaxed);
    gForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

int processId() {
    int pid = gProcessId.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<int>(getpid());
        gProcessId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

long threadId() {
    thread_local unsigned generation = ~0u;
    thread_local long tid = 0;
    const unsigned current = gForkGeneration.load(std::memory_order_relaxed);
    if (generation != current) {
        tid = static_cast<long>(syscall(SYS_gettid));
        generation = current;
    }
    return tid;
}

// Whether a line of this priority goes anywhere: to a hook or to stderr. A
// line nobody takes is not even formatted.
bool lineWanted(int prio) {
    LogState& s = state();
    return s.hookInstalled.load(std::memory_order_acquire) || prio >= s.minPriority.load(std::memory_order_relaxed);
}

char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

// text holds length bytes (no terminator needed). A line is copied into a
// string only for a hook: printing one allocates nothing.
int emit(int prio, const char* tag, const char* text, size_t length) {
    const char* safeTag = tag != nullptr ? tag : "";
    LogState& s = state();
    if (s.hookInstalled.load(std::memory_order_acquire)) {
        LogHook hook;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            hook = s.hook;
            if (hook) ++s.hookCalls;
        }
        if (hook) {
            hook(prio, safeTag, std::string(text, length));
            std::lock_guard<std::mutex> guard(s.lock);
            if (--s.hookCalls == 0) s.hookIdle.notify_all();
        }
    }
    if (prio >= s.minPriority.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "%c/%s(%d:%ld): %.*s\n", priorityLetter(prio), safeTag, processId(), threadId(),
                     static_cast<int>(length), text);
    }
    return static_cast<int>(length);
}

}  // namespace

LogHook setLogHook(LogHook hook) {
    std::unique_lock<std::mutex> guard(state().lock);
    LogHook previous = std::move(state().hook);
    state().hook = std::move(hook);
    state().hookInstalled.store(static_cast<bool>(state().hook), std::memory_order_release);
    // Calls of the previous hook that other threads started are finished
    // before the caller may destroy what that hook refers to.
    state().hookIdle.wait(guard, [] { return state().hookCalls == 0; });
    return previous;
}

void setStderrMinPriority(int prio) { state().minPriority.store(prio, std::memory_order_relaxed); }

int stderrMinPriority() { return state().minPriority.load(std::memory_order_relaxed); }

}  // namespace kyv::android

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (fmt == nullptr) return -EINVAL;
    if (!kyv::android::lineWanted(prio)) return 0;
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) return -EINVAL;
    if (static_cast<size_t>(n) < sizeof(small)) return kyv::android::emit(prio, tag, small, static_cast<size_t>(n));
    std::string msg(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(msg.data(), msg.size(), fmt, ap);
    return kyv::android::emit(prio, tag, msg.data(), static_cast<size_t>(n));
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    const char* line = text != nullptr ? text : "";
    if (!kyv::android::lineWanted(prio)) return 0;
    return kyv::android::emit(prio, tag, line, std::strlen(line));
}
