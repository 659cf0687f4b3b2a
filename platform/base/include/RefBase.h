// RefBase: intrusive reference counting (strong and weak), and wp<T>.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "StrongPointer.h"

namespace kyv {

// Base of every reference-counted object (frames, threads, messages,
// sequences, state machines, adapters, wrappers). Objects are created with
// sp<T>::make and destroyed at the last strong release, on whichever thread
// drops it. Counts are atomic: references may be taken and dropped from any
// thread.
class RefBase {
public:
    // Any thread.
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    int32_t getStrongCount() const;

    // The weak-reference control block; outlives the object while weak
    // references exist.
    class weakref_type {
    public:
        RefBase* refBase() const;
        void incWeak(const void* id);
        void decWeak(const void* id);
        // Takes a strong reference if the object is still alive.
        bool attemptIncStrong(const void* id);
        int32_t getWeakCount() const;

    protected:
        weakref_type() = default;
        ~weakref_type() = default;
    };

    weakref_type* createWeak(const void* id) const;
    weakref_type* getWeakRefs() const;

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

    // Used by sp<T>::make only: storage for an object of size bytes placed
    // after its control block, handed over to the RefBase constructor that
    // runs inside it; end checks that the object took it and gives the
    // object its first strong reference, which make hands back.
    static void* beginCombinedAllocation(size_t size, size_t alignment);
    static void endCombinedAllocation(void* objectStorage, const RefBase* object);

protected:
    RefBase();
    virtual ~RefBase();

    // Hooks; they do nothing by default.
    virtual void onFirstRef();
    virtual void onLastStrongRef(const void* id);
    virtual bool onIncStrongAttempted(uint32_t flags, const void* id);
    virtual void onLastWeakRef(const void* id);

private:
    friend class weakref_type;
    class weakref_impl;
    weakref_impl* const mRefs;
};

// Weak reference: does not keep the object alive; promote() yields a strong
// reference while the object lives and a null one afterwards.
template <typename T>
class wp {
public:
    wp() = default;
    wp(std::nullptr_t) {}
    wp(T* other) : mPtr(other) {
        if (mPtr) mRefs = mPtr->createWeak(this);
    }
    wp(const sp<T>& other) : wp(other.get()) {}
    template <typename U>
    wp(const sp<U>& other) : wp(static_cast<T*>(other.get())) {}
    wp(const wp<T>& other) : mPtr(other.mPtr), mRefs(other.mRefs) {
        if (mPtr) mRefs->incWeak(this);
    }
    wp(wp<T>&& other) noexcept : mPtr(other.mPtr), mRefs(other.mRefs) {
        other.mPtr = nullptr;
        other.mRefs = nullptr;
    }
    ~wp() { clear(); }

    wp& operator=(const wp<T>& other) {
        if (this != &other) {
            wp<T> copy(other);
            swap(copy);
        }
        return *this;
    }
    wp& operator=(wp<T>&& other) noexcept {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    wp& operator=(const sp<T>& other) {
        wp<T> copy(other);
        swap(copy);
        return *this;
    }

    // Any thread.
    sp<T> promote() const {
        if (mPtr && mRefs->attemptIncStrong(this)) {
            return sp<T>(mPtr, typename sp<T>::AdoptTag{});
        }
        return sp<T>();
    }

    void clear() {
        if (mPtr) mRefs->decWeak(this);
        mPtr = nullptr;
        mRefs = nullptr;
    }

    // The raw address, for identity only; never dereference it.
    T* unsafe_get() const { return mPtr; }

    // Hands the weak count of this reference over to the caller, who drops it
    // later with decWeak on the returned block; this reference becomes null.
    RefBase::weakref_type* release() noexcept {
        RefBase::weakref_type* refs = mRefs;
        mPtr = nullptr;
        mRefs = nullptr;
        return refs;
    }

private:
    void swap(wp<T>& other) noexcept {
        T* p = mPtr;
        mPtr = other.mPtr;
        other.mPtr = p;
        RefBase::weakref_type* r = mRefs;
        mRefs = other.mRefs;
        other.mRefs = r;
    }

    T* mPtr = nullptr;
    RefBase::weakref_type* mRefs = nullptr;
};

}  // namespace kyv
