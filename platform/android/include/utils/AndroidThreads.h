// Thread priorities of this platform layer, in Android's nice scale
// (-20 highest .. 19 lowest).
#pragma once

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Any thread. tid 0 means the calling thread. Returns 0 on success, or a
// negative errno value; a refused raise (EPERM/EACCES) is tolerated and
// reported as 0 so that unprivileged processes keep running.
int androidSetThreadPriority(pid_t tid, int prio);

// Any thread. tid 0 means the calling thread. Returns the nice value.
int androidGetThreadPriority(pid_t tid);

#ifdef __cplusplus
}
#endif
