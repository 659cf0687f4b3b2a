// RefBase: strong and weak counts in a control block of their own.
#include "RefBase.h"
#include "KyvPoolAllocator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "KyvBriefLock.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYV_REFBASE_SANITIZED 1  // clang names the sanitizers this way only
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(KYV_REFBASE_SANITIZED)
#define KYV_REFBASE_POOL 0  // let the sanitizers see every allocation
#else
#define KYV_REFBASE_POOL 1
#endif

namespace kyv {

namespace {
// The strong count starts here so that the first incStrong can be told apart.
constexpr int32_t kInitialStrongValue = 1 << 28;
}  // namespace

namespace {

// Storage of small reference-counted objects. Messages and frame records are
// made on one thread and released on another; without a cache every such pair
// meets on the allocator's arena lock. Freed blocks go to a per-thread cache
// of their size class; surplus moves to a shared depot in batches, so the
// lock is taken once per batch rather than once per object. The caches hold
// addresses in arrays rather than lists threaded through the blocks: taking
// a block then never reads memory another core freed last.
constexpr size_t kPoolAlignment = 64;
constexpr size_t kPoolClassBytes = 64;
constexpr size_t kPoolClasses = 64;  // blocks of 64 .. 4096 bytes
static_assert(kPoolClassBytes * kPoolClasses == KyvPoolStorage::kMaxPooledBytes, "pool bound");
constexpr int kPoolBatch = 32;

using PoolBatch = std::array<void*, kPoolBatch>;

// Batches of a class the depot holds before its list grows. A list first
// grows as the blocks in use settle, which happens while a stream runs:
// room for a few batches up front (128 KB in all) keeps those hand-overs
// from allocating.
constexpr size_t kPoolDepotReserve = 8;

// Blocks are made a slab at a time: as many as a thread's cache of the class
// holds (two batches) in at most kPoolSlabBytes, and at least
// kPoolSlabBlocks. The blocks of a class settle where they are freed: each
// thread that frees more than it takes keeps up to two batches of them. One
// block at a time, the allocating threads kept making blocks now and then for
// thousands of frames of a stream until every such cache had filled.
constexpr size_t kPoolSlabBytes = 32768;
constexpr size_t kPoolSlabBlocks = 8;

struct PoolDepot {
    PoolDepot() {
        for (std::vector<PoolBatch>& list : batches) list.reserve(kPoolDepotReserve);
    }
    // Held for a copy of one batch; taken with lockBriefly, since the threads
    // that meet here (a poster refilling its cache, a looper handing blocks
    // back) are both busy at that moment.
    std::mutex lock;
    std::vector<PoolBatch> batches[kPoolClasses];
    // Blocks of exiting threads' caches short of a batch; a full batch of
    // them joins batches. Slab blocks are never given back one by one.
    std::vector<void*> loose[kPoolClasses];
};

PoolDepot& depot() {
    static PoolDepot* d = new PoolDepot();  // never destroyed: caches flush into it at thread exit
    return *d;
}

size_t poolClassBlockBytes(size_t c) { return (c + 1) * kPoolClassBytes; }

struct PoolCache {
    // Most recently freed last; each class holds up to two batches.
    void* slots[kPoolClasses][2 * kPoolBatch];
    int count[kPoolClasses] = {};

    ~PoolCache() {
        for (size_t c = 0; c < kPoolClasses; ++c) {
            while (count[c] >= kPoolBatch) handOver(c);
            if (count[c] == 0) continue;
            std::lock_guard<std::mutex> guard(depot().lock);
            std::vector<void*>& loose = depot().loose[c];
            loose.insert(loose.end(), slots[c], slots[c] + count[c]);
            count[c] = 0;
            while (loose.size() >= static_cast<size_t>(kPoolBatch)) {
                PoolBatch batch;
                std::copy(loose.end() - static_cast<std::ptrdiff_t>(kPoolBatch), loose.end(), batch.begin());
                loose.resize(loose.size() - kPoolBatch);
                depot().batches[c].push_back(batch);
            }
        }
    }
    // Moves the oldest batch of class c to the depot.
    void handOver(size_t c) {
        PoolBatch batch;
        std::copy(slots[c], slots[c] + kPoolBatch, batch.begin());
        std::copy(slots[c] + kPoolBatch, slots[c] + count[c], slots[c]);
        count[c] -= kPoolBatch;
        const std::unique_lock<std::mutex> guard = briefLock(depot().lock);
        depot().batches[c].push_back(batch);
    }
};

thread_local PoolCache tPoolCache;

// How far ahead, and how much of a block, poolAllocate asks for.
constexpr int kPoolPrefetchAhead = 4;
constexpr size_t kPoolPrefetchBytes = 4 * kPoolAlignment;

void prefetchForWrite(const void* block, size_t bytes) {
    const char* p = static_cast<const char*>(block);
    for (size_t at = 0; at < bytes; at += kPoolAlignment) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetchw %0" : : "m"(p[at]));
#else
        __builtin_prefetch(p + at, 1);
#endif
    }
}

bool pooled(size_t bytes, size_t alignment) {
    return KYV_REFBASE_POOL && alignment <= kPoolAlignment && bytes <= kPoolClassBytes * kPoolClasses;
}

size_t poolClass(size_t bytes) { return (bytes + kPoolClassBytes - 1) / kPoolClassBytes - 1; }

void* poolAllocate(size_t bytes) {
    const size_t c = poolClass(bytes);
    PoolCache& cache = tPoolCache;
    if (cache.count[c] == 0) {
        const std::unique_lock<std::mutex> guard = briefLock(depot().lock);
        auto& batches = depot().batches[c];
        auto& loose = depot().loose[c];
        if (!batches.empty()) {
            std::copy(batches.back().begin(), batches.back().end(), cache.slots[c]);
            cache.count[c] = kPoolBatch;
            batches.pop_back();
            for (int i = 1; i < kPoolPrefetchAhead; ++i) {
                prefetchForWrite(cache.slots[c][kPoolBatch - 1 - i],
                                 std::min(poolClassBlockBytes(c), kPoolPrefetchBytes));
            }
        } else if (!loose.empty()) {
            const size_t taken = std::min(loose.size(), static_cast<size_t>(kPoolBatch));
            std::copy(loose.end() - static_cast<std::ptrdiff_t>(taken), loose.end(), cache.slots[c]);
            cache.count[c] = static_cast<int>(taken);
            loose.resize(loose.size() - taken);
        }
    }
    if (cache.count[c] > 0) {
        void* block = cache.slots[c][--cache.count[c]];
        // Blocks come back from the threads that released them, often from
        // another core's cache. Asking for a block a few allocations ahead
        // now lets those transfers overlap rather than stall each allocation.
        if (cache.count[c] >= kPoolPrefetchAhead) {
            prefetchForWrite(cache.slots[c][cache.count[c] - kPoolPrefetchAhead],
                             std::min(poolClassBlockBytes(c), kPoolPrefetchBytes));
        }
        return block;
    }
    // A slab of blocks: one is taken, the others wait in the cache.
    const size_t blockBytes = poolClassBlockBytes(c);
    const size_t blocks = std::clamp<size_t>(kPoolSlabBytes / blockBytes, kPoolSlabBlocks, 2 * kPoolBatch);
    char* slab = static_cast<char*>(::operator new(blocks * blockBytes, std::align_val_t(kPoolAlignment)));
    for (size_t i = 1; i < blocks; ++i) cache.slots[c][cache.count[c]++] = slab + (blocks - i) * blockBytes;
    return slab;
}

void poolFree(void* block, size_t bytes) {
    const size_t c = poolClass(bytes);
    PoolCache& cache = tPoolCache;
    cache.slots[c][cache.count[c]++] = block;
    // Hand a batch to the depot for threads that allocate more than they free.
    if (cache.count[c] == 2 * kPoolBatch) cache.handOver(c);
}

}  // namespace

void* KyvPoolStorage::allocate(size_t bytes, size_t alignment) {
    if (bytes == 0) bytes = 1;
    if (pooled(bytes, alignment)) return poolAllocate(bytes);
    return ::operator new(bytes, std::align_val_t(alignment));
}

bool KyvPoolStorage::recycles() { return KYV_REFBASE_POOL != 0; }

void KyvPoolStorage::release(void* block, size_t bytes, size_t alignment) noexcept {
    if (block == nullptr) return;
    if (bytes == 0) bytes = 1;
    if (pooled(bytes, alignment)) {
        poolFree(block, bytes);
    } else {
        ::operator delete(block, std::align_val_t(alignment));
    }
}

class RefBase::weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase* base) : mBase(base) {}

    std::atomic<int32_t> mStrong{kInitialStrongValue};
    // One weak count per weak reference, plus one while strong references exist.
    std::atomic<int32_t> mWeak{0};
    RefBase* mBase;
    // Set when the object lives in the same allocation, right after this
    // block (sp<T>::make): the storage goes with the last weak reference.
    size_t mCombinedAlignment = 0;
    size_t mCombinedBytes = 0;

    bool combined() const { return mCombinedAlignment != 0; }
    void destroyObject() {
        if (combined()) {
            mBase->~RefBase();  // virtual: runs the most derived destructor
        } else {
            delete mBase;
        }
    }
    static void freeCombined(weakref_impl* impl) {
        const size_t alignment = impl->mCombinedAlignment;
        const size_t bytes = impl->mCombinedBytes;
        impl->~weakref_impl();
        if (pooled(bytes, alignment)) {
            poolFree(impl, bytes);
        } else {
            ::operator delete(static_cast<void*>(impl), std::align_val_t(alignment));
        }
    }
};

namespace {

// Bytes reserved for the control block ahead of a combined object.
constexpr size_t kBlockSlot = 64;

size_t blockSpan(size_t alignment) { return (kBlockSlot + alignment - 1) / alignment * alignment; }

// Hand-over from sp<T>::make to the RefBase constructor of the new object.
struct PendingBlock {
    RefBase::weakref_type* refs = nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
};
thread_local PendingBlock tPending;
thread_local PendingBlock tSaved[8];
thread_local int tDepth = 0;

RefBase::weakref_type* takeControlBlock(const RefBase* self) {
    const char* at = reinterpret_cast<const char*>(self);
    if (tPending.refs != nullptr && at >= tPending.begin && at < tPending.end) {
        RefBase::weakref_type* refs = tPending.refs;
        tPending.refs = nullptr;
        return refs;
    }
    return nullptr;
}

}  // namespace

void* RefBase::beginCombinedAllocation(size_t size, size_t alignment) {
    static_assert(sizeof(weakref_impl) <= kBlockSlot, "control block must fit its slot");
    if (alignment < alignof(weakref_impl)) alignment = alignof(weakref_impl);
    const size_t span = blockSpan(alignment);
    const size_t bytes = span + size;
    void* raw = pooled(bytes, alignment) ? poolAllocate(bytes)
                                         : ::operator new(bytes, std::align_val_t(alignment));
    auto* impl = ::new (raw) weakref_impl(nullptr);
    impl->mCombinedAlignment = alignment;
    impl->mCombinedBytes = bytes;
    char* objectStorage = static_cast<char*>(raw) + span;
    if (tDepth < 8) tSaved[tDepth] = tPending;
    ++tDepth;
    tPending = PendingBlock{impl, objectStorage, objectStorage + size};
    return objectStorage;
}

void RefBase::endCombinedAllocation(void* objectStorage, const RefBase* object) {
    const bool taken = tPending.refs == nullptr;
    --tDepth;
    tPending = tDepth < 8 ? tSaved[tDepth] : PendingBlock{};
    if (!taken) {
        // The object did not derive from RefBase within its own storage.
        std::fprintf(stderr, "RefBase: object at %p did not take its control block\n", objectStorage);
        std::abort();
    }
    weakref_impl* const refs = object->mRefs;
    if (refs->mStrong.load(std::memory_order_relaxed) == kInitialStrongValue &&
        refs->mWeak.load(std::memory_order_relaxed) == 0) {
        // No reference of any kind exists yet, so no other thread can reach
        // the counts: plain stores set them.
        refs->mWeak.store(1, std::memory_order_relaxed);
        refs->mStrong.store(1, std::memory_order_relaxed);
        const_cast<RefBase*>(object)->onFirstRef();
    } else {
        // Its constructor handed out a weak reference.
        object->incStrong(object);
    }
}

RefBase::RefBase()
    : mRefs([this] {
          if (auto* pending = static_cast<weakref_impl*>(takeControlBlock(this))) {
              pending->mBase = this;
              return pending;
          }
          return new weakref_impl(this);
      }()) {}

RefBase::~RefBase() {
    // An object that never had a strong reference (for example on the stack)
    // frees a separate control block here when no weak reference remains;
    // otherwise the last decWeak frees it.
    if (!mRefs->combined() &&
        mRefs->mStrong.load(std::memory_order_acquire) == kInitialStrongValue &&
        mRefs->mWeak.load(std::memory_order_acquire) == 0) {
        delete mRefs;
    }
}

// The strong references together hold one weak count, taken with the first
// and dropped after the last: taking or dropping any other strong reference
// is a single atomic operation.
void RefBase::incStrong(const void* id) const {
    const int32_t c = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c != kInitialStrongValue) return;
    mRefs->incWeak(id);
    mRefs->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    const int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    if (c != 1) return;
    const_cast<RefBase*>(this)->onLastStrongRef(id);
    refs->destroyObject();
    // The control block is still valid: the strong references' weak count.
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
    // Acquire: a holder that sees itself alone also sees every use the
    // released references made of the object.
    const int32_t c = mRefs->mStrong.load(std::memory_order_acquire);
    return c == kInitialStrongValue ? 0 : c;
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void*) {}
bool RefBase::onIncStrongAttempted(uint32_t, const void*) { return true; }
void RefBase::onLastWeakRef(const void*) {}

RefBase* RefBase::weakref_type::refBase() const {
    return static_cast<const weakref_impl*>(this)->mBase;
}

void RefBase::weakref_type::incWeak(const void*) {
    static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void* id) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    const int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
    if (c != 1) return;
    if (impl->mStrong.load(std::memory_order_relaxed) == kInitialStrongValue) {
        // Only weak references ever existed: the object goes with the last one
        // (a separate control block is freed by its destructor).
        impl->mBase->onLastWeakRef(id);
        const bool combined = impl->combined();
        impl->destroyObject();
        if (combined) weakref_impl::freeCombined(impl);
    } else if (impl->combined()) {
        // The object was destroyed at its last strong release.
        weakref_impl::freeCombined(impl);
    } else {
        delete impl;
    }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    // The caller's weak reference keeps this block valid throughout.
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t c = impl->mStrong.load(std::memory_order_relaxed);
    while (c > 0 && c != kInitialStrongValue) {
        if (impl->mStrong.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    if (c == kInitialStrongValue && impl->mBase->onIncStrongAttempted(0, id)) {
        // First strong reference through a weak one.
        c = impl->mStrong.fetch_add(1, std::memory_order_relaxed);
        if (c == kInitialStrongValue) {
            incWeak(id);
            impl->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
            impl->mBase->onFirstRef();
        }
        return true;
    }
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

}  // namespace kyv
