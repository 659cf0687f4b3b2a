// Thread priorities over setpriority() on the kernel thread id.
#include "utils/AndroidThreads.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

id_t resolveTid(pid_t tid) {
    return static_cast<id_t>(tid == 0 ? static_cast<pid_t>(syscall(SYS_gettid)) : tid);
}

}  // namespace

extern "C" int androidSetThreadPriority(pid_t tid, int prio) {
    if (prio < -20) prio = -20;
    if (prio > 19) prio = 19;
    if (setpriority(PRIO_PROCESS, resolveTid(tid), prio) != 0) {
        const int err = errno;
        // Raising a priority needs privileges this process may lack; the
        // thread keeps its current priority and the caller goes on.
        if (err == EPERM || err == EACCES) return 0;
        return -err;
    }
    return 0;
}

extern "C" int androidGetThreadPriority(pid_t tid) {
    errno = 0;
    const int prio = getpriority(PRIO_PROCESS, resolveTid(tid));
    return (prio == -1 && errno != 0) ? 0 : prio;
}
