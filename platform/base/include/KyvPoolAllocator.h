// KyvPoolAllocator: a standard allocator over the reference-counting layer's pool of small blocks.
#pragma once

#include <cstddef>
#include <new>

namespace kyv {

// The pool sp<T>::make draws from, for records that are not reference
// counted: shared_ptr control blocks (std::allocate_shared), node containers
// (map, unordered_map and list nodes, bucket arrays) and small vectors made
// and dropped once a frame. Blocks of up to 4096 bytes are recycled through a
// cache per thread and a shared depot: after warm-up a steady stream of such
// records costs no call of the system allocator, whichever thread frees them.
// Larger requests, and every request in sanitizer builds (so that the
// sanitizers see each allocation), go to operator new.
class KyvPoolStorage {
public:
    // Any thread. Storage of bytes with the alignment (at most 64 is pooled);
    // throws std::bad_alloc as operator new does.
    static void* allocate(size_t bytes, size_t alignment);
    // Any thread. Gives back what allocate returned for the same bytes and alignment.
    static void release(void* block, size_t bytes, size_t alignment) noexcept;
    // Whether this build recycles blocks (false where every request goes to
    // operator new); requests above this many bytes are never pooled.
    static bool recycles();
    static constexpr size_t kMaxPooledBytes = 4096;
};

template <typename T>
class KyvPoolAllocator {
public:
    using value_type = T;

    KyvPoolAllocator() noexcept = default;
    template <typename U>
    KyvPoolAllocator(const KyvPoolAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(KyvPoolStorage::allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { KyvPoolStorage::release(p, n * sizeof(T), alignof(T)); }

    template <typename U>
    bool operator==(const KyvPoolAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const KyvPoolAllocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace kyv
