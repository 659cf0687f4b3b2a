// KyvBriefLock: a pause for busy waits, and taking a mutex held only briefly with a short spin first.
#pragma once

#include <mutex>

namespace kyv {

// One pause in a busy wait (lets the other hardware thread of the core run,
// and costs less power than a bare loop).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Takes m, which its holders keep for a few hundred nanoseconds at most:
// tries for a short while before sleeping on it. A thread that sleeps on a
// mutex must be woken by the holder's unlock (a system call on both sides,
// and on a virtual machine whose other core is idle, a wake-up of that core
// through the host), which costs far more than the wait it replaces.
inline void lockBriefly(std::mutex& m) {
    for (int i = 0; i < 200; ++i) {
        if (m.try_lock()) return;
        cpuRelax();
    }
    m.lock();
}

// m taken with lockBriefly, held by the returned guard.
inline std::unique_lock<std::mutex> briefLock(std::mutex& m) {
    lockBriefly(m);
    return std::unique_lock<std::mutex>(m, std::adopt_lock);
}

}  // namespace kyv
