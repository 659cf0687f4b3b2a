// KyvAuxiliaryDataBase: the fields every auxiliary item shares, each under the item's mutex.
#include "KyvAuxiliaryDataBase.h"

#include <utility>

#include "KyvInstanceIdentifierBase.h"

namespace kyv {

// Stores the type, name, format, label and instance identifier common to auxiliary items, and
// guards each access after construction with mLock. Getters return copies made under the lock, so
// a caller's string is unaffected by a later setter. Derived classes route their setInstance
// through storeInstance.
KyvAuxiliaryDataBase::KyvAuxiliaryDataBase(int32_t type) : mType(type) {}

KyvAuxiliaryDataBase::~KyvAuxiliaryDataBase() = default;

void KyvAuxiliaryDataBase::storeInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) {
    // Locals are destroyed in reverse order, so this must stay declared before the lock. If it
    // held the last reference and were declared after, the identifier's destructor would run with
    // mLock still held.
    std::shared_ptr<KyvInstanceIdentifierBase> previous;  // released after the lock
    std::lock_guard<std::mutex> lock(mLock);
    previous = std::exchange(mInstance, std::move(identifier));
}

std::shared_ptr<KyvInstanceIdentifierBase> KyvAuxiliaryDataBase::getInstance() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mInstance;
}

int32_t KyvAuxiliaryDataBase::getType() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mType;
}

std::string KyvAuxiliaryDataBase::getName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mName;
}

std::string KyvAuxiliaryDataBase::getFormat() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFormat;
}

std::string KyvAuxiliaryDataBase::getLabel() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLabel;
}

void KyvAuxiliaryDataBase::setType(int32_t type) {
    std::lock_guard<std::mutex> lock(mLock);
    mType = type;
}

void KyvAuxiliaryDataBase::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mName = name;
}

void KyvAuxiliaryDataBase::setFormat(const std::string& format) {
    std::lock_guard<std::mutex> lock(mLock);
    mFormat = format;
}

void KyvAuxiliaryDataBase::setLabel(const std::string& label) {
    std::lock_guard<std::mutex> lock(mLock);
    mLabel = label;
}

}  // namespace kyv
