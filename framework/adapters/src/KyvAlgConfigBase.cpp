// KyvAlgConfigBase: identity, chain links and cancellation of an algorithm adapter.
#include "KyvAlgConfigBase.h"

namespace kyv {

KyvAlgConfigBase::KyvAlgConfigBase(KyvStateMachineBase* owner, Kyv_algorithms_e algorithmId, const char* name,
                                   const char* version)
    : mOwner(owner), mAlgorithmId(algorithmId), mName(name != nullptr ? name : ""),
      mVersion(version != nullptr ? version : "") {}

KyvAlgConfigBase::~KyvAlgConfigBase() = default;

void KyvAlgConfigBase::setNextAlgorithm(const sp<KyvAlgConfigBase>& next) {
    std::lock_guard<std::mutex> lock(mLinkLock);
    mNext = next;
}

void KyvAlgConfigBase::setPrevAlgorithm(const sp<KyvAlgConfigBase>& prev) {
    std::lock_guard<std::mutex> lock(mLinkLock);
    mPrev = prev;
}

sp<KyvAlgConfigBase> KyvAlgConfigBase::getNextAlgorithm() const {
    std::lock_guard<std::mutex> lock(mLinkLock);
    return mNext;
}

sp<KyvAlgConfigBase> KyvAlgConfigBase::getPrevAlgorithm() const {
    std::lock_guard<std::mutex> lock(mLinkLock);
    return mPrev.promote();
}

void KyvAlgConfigBase::cancelAsync(bool /*wait*/) { mCanceled.store(true, std::memory_order_release); }

}  // namespace kyv
