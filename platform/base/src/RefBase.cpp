// RefBase: strong and weak counts in a control block of their own.
#include "RefBase.h"

namespace kyv {

namespace {
// The strong count starts here so that the first incStrong can be told apart.
constexpr int32_t kInitialStrongValue = 1 << 28;
}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase* base) : mBase(base) {}

    std::atomic<int32_t> mStrong{kInitialStrongValue};
    // One weak count per weak reference plus one per strong reference.
    std::atomic<int32_t> mWeak{0};
    RefBase* const mBase;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    // An object that never had a strong reference (for example on the stack)
    // frees its control block here when no weak reference remains; otherwise
    // the last decWeak frees it.
    if (mRefs->mStrong.load(std::memory_order_acquire) == kInitialStrongValue &&
        mRefs->mWeak.load(std::memory_order_acquire) == 0) {
        delete mRefs;
    }
}

void RefBase::incStrong(const void* id) const {
    mRefs->incWeak(id);
    const int32_t c = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c != kInitialStrongValue) return;
    mRefs->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    const int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_release);
    if (c == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        const_cast<RefBase*>(this)->onLastStrongRef(id);
        delete this;
    }
    // The control block is still valid: this strong reference held a weak count.
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
    const int32_t c = mRefs->mStrong.load(std::memory_order_relaxed);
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
    const int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_release);
    if (c != 1) return;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (impl->mStrong.load(std::memory_order_relaxed) == kInitialStrongValue) {
        // Only weak references ever existed: the object goes with the last one.
        impl->mBase->onLastWeakRef(id);
        delete impl->mBase;  // its destructor sees no weak count and frees impl
    } else {
        // The object was destroyed at its last strong release.
        delete impl;
    }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    incWeak(id);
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
            impl->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
            impl->mBase->onFirstRef();
        }
        return true;
    }
    decWeak(id);
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

}  // namespace kyv
