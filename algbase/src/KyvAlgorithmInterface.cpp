// KyvAlgorithmInterfaceBase: identity and vendor data of one algorithm instance.
#include "KyvAlgorithmInterface.h"

#include <utility>

#include "KyvVendorData.h"

namespace kyv {

KyvAlgorithmInterfaceBase::KyvAlgorithmInterfaceBase(uint32_t algorithmId, const char* name,
                                                     const char* version)
    : mAlgorithmId(algorithmId),
      mName(name != nullptr ? name : "Unknown"),
      mVersion(version != nullptr ? version : "00.00.000") {}

KyvAlgorithmInterfaceBase::~KyvAlgorithmInterfaceBase() {
    mName.clear();
    mVersion.clear();
    std::shared_ptr<KyvVendorData> vendorData;
    {
        std::lock_guard<std::mutex> lock(mLock);
        vendorData = std::move(mVendorData);
    }
    if (vendorData) vendorData->clear();
}

std::shared_ptr<KyvVendorData> KyvAlgorithmInterfaceBase::getVendorData() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mVendorData;
}

void KyvAlgorithmInterfaceBase::setVendorData(std::shared_ptr<KyvVendorData> vendorData) {
    std::lock_guard<std::mutex> lock(mLock);
    std::swap(mVendorData, vendorData);
}

}  // namespace kyv
