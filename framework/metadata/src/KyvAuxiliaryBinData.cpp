// KyvAuxiliaryBinData: the byte run of a binary item and the APP6 item.
#include "KyvAuxiliaryBinData.h"

#include <utility>

#include "KyvInstanceIdentifierBase.h"

namespace kyv {

// Keeps the byte run of a binary auxiliary item behind mLock, and assembles the JPEG APP6 item by
// passing fixed name, format and label constants, the moved-in bytes and the instance through the
// item's ordinary setters.
std::shared_ptr<KyvAuxiliaryBinData> KyvAuxiliaryBinData::createJpegApp6(
        std::vector<uint8_t> app6, std::shared_ptr<KyvInstanceIdentifierBase> identifier) {
    auto item = std::make_shared<KyvAuxiliaryBinData>();
    item->setName(KYV_AUX_APP6_NAME);
    item->setFormat(KYV_AUX_APP6_FORMAT);
    item->setLabel(KYV_AUX_APP6_LABEL);
    item->setData(std::move(app6));
    item->setInstance(std::move(identifier));
    return item;
}

void KyvAuxiliaryBinData::setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) {
    storeInstance(std::move(identifier));
}

void KyvAuxiliaryBinData::setData(std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lock(mLock);
    // The swap leaves the old bytes in the parameter, which outlives the lock_guard, so their
    // buffer is freed after mLock is released.
    mData.swap(data);
}

std::vector<uint8_t> KyvAuxiliaryBinData::getData() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mData;
}

size_t KyvAuxiliaryBinData::getDataSize() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mData.size();
}

}  // namespace kyv
