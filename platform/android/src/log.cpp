// Log service: formats a line and hands it to the hook and to stderr.
#include "android/log.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "kyv_android/LogHook.h"

namespace kyv::android {
namespace {

struct LogState {
    std::mutex lock;
    std::condition_variable hookIdle;  // signalled when hookCalls drops to 0
    LogHook hook;
    int hookCalls = 0;  // hook calls running now, on any thread
    int minPriority = initialMinPriority();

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

char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

// text holds length bytes (no terminator needed). A line is copied into a
// string only for a hook: printing one allocates nothing.
int emit(int prio, const char* tag, const char* text, size_t length) {
    const char* safeTag = tag != nullptr ? tag : "";
    LogHook hook;
    int minPriority;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        hook = state().hook;
        minPriority = state().minPriority;
        if (hook) ++state().hookCalls;
    }
    if (hook) {
        hook(prio, safeTag, std::string(text, length));
        std::lock_guard<std::mutex> guard(state().lock);
        if (--state().hookCalls == 0) state().hookIdle.notify_all();
    }
    if (prio >= minPriority) {
        std::fprintf(stderr, "%c/%s(%d:%ld): %.*s\n", priorityLetter(prio), safeTag,
                     static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)),
                     static_cast<int>(length), text);
    }
    return static_cast<int>(length);
}

}  // namespace

LogHook setLogHook(LogHook hook) {
    std::unique_lock<std::mutex> guard(state().lock);
    LogHook previous = std::move(state().hook);
    state().hook = std::move(hook);
    // Calls of the previous hook that other threads started are finished
    // before the caller may destroy what that hook refers to.
    state().hookIdle.wait(guard, [] { return state().hookCalls == 0; });
    return previous;
}

void setStderrMinPriority(int prio) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().minPriority = prio;
}

int stderrMinPriority() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().minPriority;
}

}  // namespace kyv::android

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (fmt == nullptr) return -EINVAL;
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
    return kyv::android::emit(prio, tag, line, std::strlen(line));
}
