// Thread: detached pthread holding a strong reference to its object until it ends.
#include "Thread.h"

#include <pthread.h>

#include <cerrno>
#include <memory>

#include "utils/AndroidThreads.h"

namespace kyv {

namespace {
// Runs an object's loop on a detached pthread. run() passes a strong reference through a heap
// block to entry(), which calls readyToRun() once and then threadLoop() until it returns false or
// an exit is requested. A detached thread cannot be joined by pthread_join, so join() waits on
// mExited until entry() clears mRunning. mLock guards the running, exit and id fields.
struct StartBlock {
    sp<Thread> self;
};
}  // namespace

Thread::~Thread() = default;

int Thread::run(const char* name, int32_t priority, size_t stackSize) {
    std::unique_lock<std::mutex> guard(mLock);
    if (mRunning) return -EINVAL;
    mName = name != nullptr ? name : "";
    mPriority = priority;
    mExitPending = false;
    mRunning = true;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) pthread_attr_setstacksize(&attr, stackSize);
    // The new thread owns one strong reference until it ends.
    auto block = std::make_unique<StartBlock>(StartBlock{sp<Thread>(this)});
    pthread_t tid;
    const int err = pthread_create(&tid, &attr, &Thread::entry, block.get());
    pthread_attr_destroy(&attr);
    if (err != 0) {
        mRunning = false;
        // Dropping the block may destroy the object and its mutex, so the guard must let go first.
        guard.unlock();
        block.reset();  // may drop the last reference
        return -err;
    }
    block.release();  // now owned by the new thread
    mThreadId = static_cast<unsigned long>(tid);
    return 0;
}

void* Thread::entry(void* arg) {
    sp<Thread> self = std::move(std::unique_ptr<StartBlock>(static_cast<StartBlock*>(arg))->self);
    std::string name;
    {
        // run() holds mLock until it has stored mThreadId, so this waits for it; otherwise a
        // short-lived thread could clear the id before run() writes it.
        std::lock_guard<std::mutex> guard(self->mLock);
        name = self->mName;
    }
    // Linux takes at most 15 characters plus the terminator and refuses a longer name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    androidSetThreadPriority(0, self->mPriority);

    bool again = self->readyToRun() == 0;
    while (again) {
        if (self->exitPending()) break;
        again = self->threadLoop();
    }
    {
        std::lock_guard<std::mutex> guard(self->mLock);
        self->mRunning = false;
        self->mThreadId = 0;
        self->mExited.notify_all();
    }
    self.clear();  // may destroy the object on this thread
    return nullptr;
}

void Thread::requestExit() {
    std::lock_guard<std::mutex> guard(mLock);
    mExitPending = true;
}

int Thread::requestExitAndWait() {
    requestExit();
    return join();
}

int Thread::join() {
    std::unique_lock<std::mutex> guard(mLock);
    // The thread would wait for its own end here, so it gets an error; after requestExitAndWait()
    // the exit request still stands.
    if (mRunning && mThreadId == static_cast<unsigned long>(pthread_self())) return -EDEADLK;
    mExited.wait(guard, [this] { return !mRunning; });
    return 0;
}

bool Thread::exitPending() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mExitPending;
}

bool Thread::isRunning() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRunning;
}

int Thread::readyToRun() { return 0; }

}  // namespace kyv
