// KyvJoinableThread: runs one function on a thread of its own, with a chosen stack size, until joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kyv {

// Used like std::thread, with two differences: the stack size can be chosen
// (code that must run within a small stack is tested on one), and starting
// answers a status instead of throwing. The destructor joins a thread that
// was started and not yet joined.
//
// The object may be destroyed from its own thread's function (an owner whose
// last reference goes on that thread, for instance). The thread cannot join
// itself then: it becomes an orphan, which keeps its function and captures
// until the function returns, and its stack until it is joined, by the next
// start() of any thread, by joinOrphans(), or at process exit. In every case
// the function and its captures are released on the thread as it returns.
class KyvJoinableThread {
public:
    KyvJoinableThread();
    ~KyvJoinableThread();
    KyvJoinableThread(const KyvJoinableThread&) = delete;
    KyvJoinableThread& operator=(const KyvJoinableThread&) = delete;

    // Any thread. Starts fn on a new thread named name (at most 15 characters
    // are kept) with a stack of exactly stackSize bytes rounded up to whole
    // pages, below which lies a guard page (0: the system's default stack).
    // Returns 0, -22 when a thread was already started and not joined or fn is
    // empty, or a negative errno from the system (then nothing runs).
    int start(std::function<void()> fn, size_t stackSize = 0, const char* name = nullptr);
    // Any thread. Waits until fn has returned. Returns 0, -22 when no thread
    // is started or it was joined already, or -35 (EDEADLK) when called from
    // the started thread itself.
    int join();
    // Any thread. True from a successful start to its join.
    bool joinable() const;
    // Any thread. The started thread's id, the number currentId() answers on
    // that thread; 0 when no thread is started. Unique among the threads
    // that run or are not yet joined.
    uint64_t id() const;
    // Any thread. The calling thread's id.
    static uint64_t currentId();

    // Any thread. Waits until every orphaned thread but the caller's own has
    // ended, and joins it.
    static void joinOrphans();

private:
    class Stack;
    struct State;
    class Orphans;
    static void* entry(void* arg);

    mutable std::mutex mLock;
    std::unique_ptr<State> mState;  // set while joinable
};

}  // namespace kyv
