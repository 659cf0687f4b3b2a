// KyvProcessThread: a named message thread that handles its messages one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KyvHandler.h"
#include "KyvMessage.h"

namespace kyv {

// A message is due at its post time plus its delay, read on the process
// clock. Messages run in due-time order: the earliest due time first; at
// equal due time the higher priority; then post order, LIFO posts ahead of
// the others and the latest of them first. Handlers run without any lock of
// the thread held.
//
// Lifetime: the looper holds the object strongly only while it has work,
// from the first message of a run until it finds nothing due (after watching
// for new posts a few microseconds, while posts have mostly come that soon);
// an owner's last release may therefore run the destructor on the looper. deinit() (or the destructor) stops the
// looper after the running message, drops the pending messages and releases
// their payloads outside the lock.
// The object is aligned to a cache line and fills its last one: every poster
// reads it (its queue pointer), and a subclass's fields, which its handlers
// write on the looper's core, start on a line of their own.
class alignas(64) KyvProcessThread : public KyvHandler {
public:
    KyvProcessThread(const char* name, int32_t priority);
    ~KyvProcessThread() override;

    KyvProcessThread(const KyvProcessThread&) = delete;
    KyvProcessThread& operator=(const KyvProcessThread&) = delete;

    // Any thread but this one. Starts the looper with the thread's name and
    // Android priority. Returns 0, or -22 when it already runs. A thread may be
    // started again after deinit().
    virtual int init();
    // Any thread. Stops after the running message; pending messages are
    // dropped. Returns 0, or -38 when not running. Called from this thread's
    // own handler, it returns without waiting for that handler to end.
    virtual int deinit();

    // This thread. True when msg must be dropped because the thread stops.
    bool checkCleanupAndAbort(const sp<KyvMessage>& msg) const;

    const std::string& getName() const { return mName; }
    int32_t getPriority() const { return mPriority; }
    // Any thread. From now until this run of the looper ends (deinit), the
    // looper runs at least at priority (Android priorities: a lower value
    // runs first); a looper already above keeps its own. For a stop that
    // waits for the running message and for the looper's end: a thread of
    // the lowest priority would keep it waiting for seconds beside a busy
    // processor. The next init() starts at the thread's own priority again.
    void raiseUntilStopped(int32_t priority);
    // This thread (a handler). Sets the looper back to the priority it runs
    // at: its own, or that of raiseUntilStopped.
    void restorePriority() const;
    // Any thread.
    bool isRunning() const;
    size_t pendingCount() const;

    // Any thread but this one (tests). Returns once no message is running, no
    // message is due and the looper holds no reference to this object, or the
    // thread is not running.
    void waitForIdle() const;

private:
    struct Loop;

    int queueMessage(sp<KyvMessage>&& msg, int64_t delayUs, int32_t priority, bool lifo) override;
    static void threadMain(std::shared_ptr<Loop> loop, wp<KyvProcessThread> self, std::string name,
                           int32_t priority, uint64_t generation);

    // Queue and looper state; shared with the looper thread, which may
    // outlive this object by the end of one handler.
    const std::shared_ptr<Loop> mLoop;
    const std::string mName;
    const int32_t mPriority;
    // Serialises init() and deinit(). Lock order: mStartLock, then the loop's
    // lock (never held while a handler runs).
    mutable std::mutex mStartLock;
};

}  // namespace kyv
