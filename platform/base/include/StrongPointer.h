// sp<T>: strong reference to an object with an intrusive count (RefBase).
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <utility>

namespace kyv {

template <typename T>
class wp;

// Holds one strong reference. Copying takes another; the object is destroyed
// when the last strong reference goes. Not thread-safe for concurrent writes
// to the same sp variable (as any other value type).
template <typename T>
class sp {
public:
    constexpr sp() noexcept = default;
    constexpr sp(std::nullptr_t) noexcept {}

    // Takes a new strong reference on other (which may be null).
    sp(T* other) : mPtr(other) {
        if (mPtr) mPtr->incStrong(this);
    }
    sp(const sp<T>& other) : mPtr(other.mPtr) {
        if (mPtr) mPtr->incStrong(this);
    }
    sp(sp<T>&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
    template <typename U>
    sp(const sp<U>& other) : mPtr(other.get()) {
        if (mPtr) mPtr->incStrong(this);
    }
    template <typename U>
    sp(sp<U>&& other) noexcept : mPtr(other.release()) {}

    ~sp() {
        if (mPtr) mPtr->decStrong(this);
    }

    // The way to create a reference-counted object: one allocation holds the
    // object and its reference counts; hands back the first strong reference.
    template <typename... Args>
    static sp<T> make(Args&&... args) {
        void* storage = T::beginCombinedAllocation(sizeof(T), alignof(T));
        T* object = ::new (storage) T(std::forward<Args>(args)...);
        T::endCombinedAllocation(storage, object);
        return sp<T>(object, AdoptTag{});
    }

    sp& operator=(const sp<T>& other) {
        T* old = mPtr;
        if (other.mPtr) other.mPtr->incStrong(this);
        mPtr = other.mPtr;
        if (old) old->decStrong(this);
        return *this;
    }
    sp& operator=(sp<T>&& other) noexcept {
        if (this != &other) {
            T* old = mPtr;
            mPtr = other.mPtr;
            other.mPtr = nullptr;
            if (old) old->decStrong(this);
        }
        return *this;
    }
    template <typename U>
    sp& operator=(const sp<U>& other) {
        return *this = sp<T>(other);
    }
    sp& operator=(T* other) { return *this = sp<T>(other); }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }

    void clear() {
        T* old = mPtr;
        mPtr = nullptr;
        if (old) old->decStrong(this);
    }

    T* get() const noexcept { return mPtr; }
    T& operator*() const { return *mPtr; }
    T* operator->() const noexcept { return mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

    // Hands the reference over to the caller without releasing it (used by
    // the move constructor across types).
    T* release() noexcept {
        T* p = mPtr;
        mPtr = nullptr;
        return p;
    }

    // Takes over a strong reference the caller holds, such as one handed out
    // by release(), without taking another.
    static sp<T> adopt(T* counted) noexcept { return sp<T>(counted, AdoptTag{}); }

    template <typename U>
    sp<U> cast() const {
        return sp<U>(static_cast<U*>(mPtr));
    }

private:
    template <typename U>
    friend class wp;
    struct AdoptTag {};
    sp(T* alreadyCounted, AdoptTag) noexcept : mPtr(alreadyCounted) {}

    T* mPtr = nullptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) { return a.get() == b.get(); }
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) { return a.get() != b.get(); }
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) { return a.get() != nullptr; }
template <typename T>
bool operator==(std::nullptr_t, const sp<T>& a) { return a.get() == nullptr; }
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& a) { return a.get() != nullptr; }
template <typename T, typename U>
bool operator<(const sp<T>& a, const sp<U>& b) { return a.get() < b.get(); }

}  // namespace kyv

template <typename T>
struct std::hash<kyv::sp<T>> {
    size_t operator()(const kyv::sp<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
