// KyvCopyableAtomic: an atomic run-time member of a configuration record that copies with its value.
#pragma once

#include <atomic>

namespace kyv {

// Configuration records are shared as constant records while a few run-time
// members (modes, levels, preview values) change through the configuration
// from other threads. Such members are atomics; this wrapper lets a record
// that holds them keep its member-wise copy (the loader copies records whole
// for the preview and background ids). A copy takes the value current at the
// time of the copy.
template <typename T>
class KyvCopyableAtomic : public std::atomic<T> {
public:
    KyvCopyableAtomic() noexcept : std::atomic<T>(T{}) {}
    KyvCopyableAtomic(T value) noexcept : std::atomic<T>(value) {}  // NOLINT: implicit by design
    KyvCopyableAtomic(const KyvCopyableAtomic& other) noexcept : std::atomic<T>(other.load()) {}
    KyvCopyableAtomic& operator=(const KyvCopyableAtomic& other) noexcept {
        this->store(other.load());
        return *this;
    }
    KyvCopyableAtomic& operator=(T value) noexcept {
        this->store(value);
        return *this;
    }
};

}  // namespace kyv
