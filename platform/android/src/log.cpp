// Log service: formats a line and hands it to the hook and to stderr.
#include "android/log.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "kyv_android/LogHook.h"

namespace kyv::android {
namespace {

struct LogState {
    std::mutex lock;
    std::condition_variable hookIdle;  // signalled when hookCalls drops to 0
    LogHook hook;
    int hookCalls = 0;  // hook calls running now, on any thread
    // Read without the lock by every line: whether a hook is set, and the
    // lowest priority written to stderr. Written under the lock.
    std::atomic<bool> hooked{false};
    std::atomic<int> minPriority{initialMinPriority()};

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

// The process and thread ids a line carries, asked of the kernel once (per
// thread for the thread id). A forked child asks again: it inherits the
// values of the thread that forked.
std::atomic<int> gProcessId{0};
thread_local long tThreadId = 0;

void forgetIds() {
    gProcessId.store(0, std::memory_order_relaxed);
    tThreadId = 0;
}

int processId() {
    static const int registered = pthread_atfork(nullptr, nullptr, forgetIds);
    (void)registered;
    int pid = gProcessId.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<int>(getpid());
        gProcessId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

long threadId() {
    if (tThreadId == 0) tThreadId = static_cast<long>(syscall(SYS_gettid));
    return tThreadId;
}

// Whether a line of this priority goes anywhere: a hook takes every line.
bool wanted(int prio) {
    return state().hooked.load(std::memory_order_acquire) || prio >= state().minPriority.load(std::memory_order_relaxed);
}

// Writes head, text and a newline to stderr with one system call when the
// descriptor takes them whole (stderr is unbuffered: fprintf costs as much
// again in stream locking and formatting); the rest of a short write follows.
void writeLine(const char* head, size_t headLength, const char* text, size_t length) {
    static const char kNewline = '\n';
    iovec parts[3] = {{const_cast<char*>(head), headLength},
                      {const_cast<char*>(text), length},
                      {const_cast<char*>(&kNewline), 1}};
    iovec* next = parts;
    int left = 3;
    while (left > 0) {
        const ssize_t written = writev(STDERR_FILENO, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_t done = static_cast<size_t>(written);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

// text holds length bytes (no terminator needed). A line is copied into a
// string only for a hook: printing one allocates nothing.
int emit(int prio, const char* tag, const char* text, size_t length) {
    const char* safeTag = tag != nullptr ? tag : "";
    if (state().hooked.load(std::memory_order_acquire)) {
        LogHook hook;
        {
            std::lock_guard<std::mutex> guard(state().lock);
            hook = state().hook;
            if (hook) ++state().hookCalls;
        }
        if (hook) {
            hook(prio, safeTag, std::string(text, length));
            std::lock_guard<std::mutex> guard(state().lock);
            if (--state().hookCalls == 0) state().hookIdle.notify_all();
        }
    }
    if (prio >= state().minPriority.load(std::memory_order_relaxed)) {
        char head[320];
        const int headLength = std::snprintf(head, sizeof(head), "%c/%s(%d:%ld): ", priorityLetter(prio), safeTag,
                                             processId(), threadId());
        if (headLength > 0 && static_cast<size_t>(headLength) < sizeof(head)) {
            writeLine(head, static_cast<size_t>(headLength), text, length);
        } else {  // a tag too long for the head's buffer
            std::fprintf(stderr, "%c/%s(%d:%ld): %.*s\n", priorityLetter(prio), safeTag, processId(), threadId(),
                         static_cast<int>(length), text);
        }
    }
    return static_cast<int>(length);
}

}  // namespace

LogHook setLogHook(LogHook hook) {
    std::unique_lock<std::mutex> guard(state().lock);
    LogHook previous = std::move(state().hook);
    state().hook = std::move(hook);
    state().hooked.store(static_cast<bool>(state().hook), std::memory_order_release);
    // Calls of the previous hook that other threads started are finished
    // before the caller may destroy what that hook refers to.
    state().hookIdle.wait(guard, [] { return state().hookCalls == 0; });
    return previous;
}

void setStderrMinPriority(int prio) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().minPriority.store(prio, std::memory_order_relaxed);
}

int stderrMinPriority() { return state().minPriority.load(std::memory_order_relaxed); }

}  // namespace kyv::android

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (fmt == nullptr) return -EINVAL;
    // A line that goes nowhere is not formatted.
    if (!kyv::android::wanted(prio)) return 0;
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
