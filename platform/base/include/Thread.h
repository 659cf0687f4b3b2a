// Thread: a one-shot or looping worker that keeps itself alive while it runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "RefBase.h"

namespace kyv {

class Thread : public RefBase {
public:
    Thread() = default;
    ~Thread() override;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Any thread. Starts the thread: readyToRun(), then threadLoop() until it
    // returns false or exit is requested. stackSize 0 uses the default. Returns
    // 0, -22 when already running, or a negative errno from the system.
    int run(const char* name, int32_t priority = 0, size_t stackSize = 0);
    // Any thread. Asks the loop to end after the current threadLoop().
    void requestExit();
    // Any thread but this one. requestExit() and wait for the end. Returns 0,
    // or -35 (EDEADLK) when called from the thread itself.
    int requestExitAndWait();
    // Any thread but this one. Waits for the end without asking for it.
    int join();

    bool exitPending() const;
    bool isRunning() const;

protected:
    // This thread, once before the first threadLoop(); non-zero ends the thread.
    virtual int readyToRun();
    // This thread. Return true to be called again.
    virtual bool threadLoop() = 0;

private:
    static void* entry(void* arg);

    mutable std::mutex mLock;
    std::condition_variable mExited;
    bool mRunning = false;
    bool mExitPending = false;
    std::string mName;
    int32_t mPriority = 0;
    unsigned long mThreadId = 0;  // pthread_t of the running thread
};

}  // namespace kyv
