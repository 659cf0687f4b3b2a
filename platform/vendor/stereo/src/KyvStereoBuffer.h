// KyvStereoBuffer: work buffers of the stereo core whose elements start unset, for planes written in full before they are read.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kyv::stereo_kernels {

// An allocator that leaves the elements a vector's size constructor or
// resize adds unset (no zero fill): a 12 MP render's work planes are
// written in full by the kernel that makes them, and filling them first
// cost as much as a blur pass.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A plane (or row) that its maker writes in full; never read before.
template <typename T>
using WorkBuffer = std::vector<T, UnsetAllocator<T>>;

}  // namespace kyv::stereo_kernels
