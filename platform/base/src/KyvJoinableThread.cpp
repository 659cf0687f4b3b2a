// KyvJoinableThread: a joinable pthread running one std::function, on a stack of its own when sized.
#include "KyvJoinableThread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kyv {

namespace {

// A thread handle as a number: the handle itself where it is an integer,
// its address where it is a pointer.
uint64_t numberOf(pthread_t thread) {
    if constexpr (std::is_pointer_v<pthread_t>) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(thread));
    } else {
        return static_cast<uint64_t>(thread);
    }
}

}  // namespace

// A stack mapped for one thread, with an inaccessible guard page below it.
// The C library may hand a new thread a cached stack up to four times larger
// than the size asked for; a stack of our own has exactly that size.
class KyvJoinableThread::Stack {
public:
    Stack() = default;
    ~Stack() {
        if (mBase != MAP_FAILED) munmap(mBase, mLength);
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // 0, or a negative errno. size is rounded up to whole pages.
    int map(size_t size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mUsable = (size + page - 1) / page * page;
        mLength = mUsable + page;
        mBase = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mBase == MAP_FAILED) return -errno;
        if (mprotect(mBase, page, PROT_NONE) != 0) return -errno;
        mTop = static_cast<char*>(mBase) + page;
        return 0;
    }
    void* lowest() const { return mTop; }
    size_t size() const { return mUsable; }

private:
    void* mBase = MAP_FAILED;
    size_t mLength = 0;
    void* mTop = nullptr;  // lowest usable address, above the guard page
    size_t mUsable = 0;
};

struct KyvJoinableThread::State {
    std::function<void()> fn;
    std::string name;
    pthread_t thread{};
    Stack stack;  // unused when the system's default stack is taken
    // Set by the thread once fn has returned and been released; the thread
    // touches nothing of the state after it.
    std::atomic<bool> ended{false};
};

// The states of threads whose object was destroyed from their own function.
// Such a thread still runs on its stack and in its function, so neither may
// be freed before it is joined here.
class KyvJoinableThread::Orphans {
public:
    // Made at the first start() and never destroyed, so that a thread still
    // running while the process exits can always be orphaned; an exit handler
    // joins the orphans left.
    static Orphans& get() {
        static union Storage {
            Storage() : orphans() {}
            ~Storage() {}
            Orphans orphans;
        } storage;
        [[maybe_unused]] static const int atExit = std::atexit([] { storage.orphans.join(false); });
        return storage.orphans;
    }

    void adopt(std::unique_ptr<State> state) {
        std::lock_guard<std::mutex> guard(mLock);
        mStates.push_back(std::move(state));
    }
    // Joins the orphans whose function has returned (endedOnly) or every
    // orphan, never the caller's own thread, and frees their states.
    void join(bool endedOnly) {
        std::vector<std::unique_ptr<State>> joining;
        {
            std::lock_guard<std::mutex> guard(mLock);
            for (auto it = mStates.begin(); it != mStates.end();) {
                const State& state = **it;
                if (pthread_equal(state.thread, pthread_self()) ||
                    (endedOnly && !state.ended.load(std::memory_order_acquire))) {
                    ++it;
                    continue;
                }
                joining.push_back(std::move(*it));
                it = mStates.erase(it);
            }
        }
        for (const auto& state : joining) pthread_join(state->thread, nullptr);
    }

private:
    std::mutex mLock;
    std::vector<std::unique_ptr<State>> mStates;
};

void* KyvJoinableThread::entry(void* arg) {
    auto* state = static_cast<State*>(arg);
    if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    state->fn();
    // What the function captured is released here, on its thread, as it
    // returns: an orphan's owner is gone by then and its join may come late.
    state->fn = nullptr;
    state->ended.store(true, std::memory_order_release);
    return nullptr;
}

KyvJoinableThread::KyvJoinableThread() = default;

KyvJoinableThread::~KyvJoinableThread() {
    std::unique_ptr<State> own;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mState && pthread_equal(mState->thread, pthread_self())) own = std::move(mState);
    }
    if (own) {
        // Destroyed from its own function: joined once that function returns.
        Orphans::get().adopt(std::move(own));
        return;
    }
    (void)join();
}

void KyvJoinableThread::joinOrphans() {
    Orphans::get().join(false);
}

int KyvJoinableThread::start(std::function<void()> fn, size_t stackSize, const char* name) {
    Orphans::get().join(true);
    std::lock_guard<std::mutex> guard(mLock);
    if (mState || !fn) return -EINVAL;
    auto state = std::make_unique<State>();
    state->fn = std::move(fn);
    state->name = name != nullptr ? name : "";

    if (stackSize > 0) {
        const int mapped = state->stack.map(stackSize);
        if (mapped != 0) return mapped;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = stackSize > 0 ? pthread_attr_setstack(&attr, state->stack.lowest(), state->stack.size()) : 0;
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

uint64_t KyvJoinableThread::id() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mState ? numberOf(mState->thread) : 0;
}

uint64_t KyvJoinableThread::currentId() { return numberOf(pthread_self()); }

}  // namespace kyv
