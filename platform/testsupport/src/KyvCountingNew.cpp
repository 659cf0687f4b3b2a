// KyvCountingNew: the replaced operator new and delete of programs that count allocations.
#include "KyvCountingNew.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Replaces the program's global operator new and delete so that calls to new can be counted. Each
// form of new goes through countedAllocate, which picks one of two counters by the calling
// thread's pause flag, while the deletes only free. Nothing resets the counters, so a test
// compares readings taken before and after the code it measures.
std::atomic<bool> gCounting{true};
std::atomic<uint64_t> gCalls{0};
std::atomic<uint64_t> gPausedCalls{0};
thread_local bool tPaused = false;

// The call is counted before memory is requested, so a failed allocation counts too.
void* countedAllocate(std::size_t size, std::size_t alignment) {
    if (gCounting.load(std::memory_order_relaxed)) {
        (tPaused ? gPausedCalls : gCalls).fetch_add(1, std::memory_order_relaxed);
    }
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of the pointer size, so with 8-byte
    // pointers a request for 4 becomes 8. A size of 0 becomes 1 because new must return a non-null
    // pointer.
    if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) != 0) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

namespace kyv {
namespace test {

// While off, calls from all threads go into neither counter.
void setNewCounting(bool on) { gCounting.store(on, std::memory_order_relaxed); }

void setNewCountingPausedOnThisThread(bool paused) { tPaused = paused; }

uint64_t countedNewCalls() { return gCalls.load(std::memory_order_relaxed); }

uint64_t pausedNewCalls() { return gPausedCalls.load(std::memory_order_relaxed); }

}  // namespace test
}  // namespace kyv

void* operator new(std::size_t size) { return countedAllocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return countedAllocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program, so failure becomes null
    // here.
    try {
        return countedAllocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
