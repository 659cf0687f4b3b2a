// KyvJoinableThread: a joinable pthread running one std::function.
#include "KyvJoinableThread.h"

#include <pthread.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kyv {

struct KyvJoinableThread::State {
    std::function<void()> fn;
    std::string name;
    pthread_t thread{};
};

void* KyvJoinableThread::entry(void* arg) {
    auto* state = static_cast<State*>(arg);
    if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    state->fn();
    return nullptr;
}

KyvJoinableThread::KyvJoinableThread() = default;

KyvJoinableThread::~KyvJoinableThread() {
    (void)join();
}

int KyvJoinableThread::start(std::function<void()> fn, size_t stackSize, const char* name) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mState || !fn) return -EINVAL;
    auto state = std::make_unique<State>();
    state->fn = std::move(fn);
    state->name = name != nullptr ? name : "";

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = stackSize > 0 ? pthread_attr_setstacksize(&attr, stackSize) : 0;
    if (err == 0) err = pthread_create(&state->thread, &attr, &KyvJoinableThread::entry, state.get());
    pthread_attr_destroy(&attr);
    if (err != 0) return -err;
    mState = std::move(state);
    return 0;
}

int KyvJoinableThread::join() {
    std::unique_ptr<State> state;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mState) return -EINVAL;
        if (pthread_equal(mState->thread, pthread_self())) return -EDEADLK;
        state = std::move(mState);
    }
    pthread_join(state->thread, nullptr);
    return 0;
}

bool KyvJoinableThread::joinable() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mState != nullptr;
}

}  // namespace kyv
