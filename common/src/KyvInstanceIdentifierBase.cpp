// KyvInstanceIdentifierBase: construction, comparison and text form of a capture identity.
#include "KyvInstanceIdentifierBase.h"

namespace kyv {

// Keeps two texts and five numbers that identify a capture, read and written under the object's
// own lock. Comparison and text form both start from a values() snapshot, so neither holds the
// lock while it works. The name and version take part in neither. The setters here change only the
// sub-instance and the tag, which a copy takes over as they stand at that moment.
KyvInstanceIdentifierBase::KyvInstanceIdentifierBase(int32_t jobId, int32_t type, int32_t instance)
    : KyvInstanceIdentifierBase(nullptr, nullptr, jobId, type, instance) {}

KyvInstanceIdentifierBase::KyvInstanceIdentifierBase(const char* name, const char* version,
                                                     int32_t jobId, int32_t type, int32_t instance)
    : mName(name != nullptr ? name : ""),
      mVersion(version != nullptr ? version : ""),
      mJobId(jobId),
      mType(type),
      mInstance(instance) {}

// The members are assigned in the body because other's lock must be held while they are read. The
// mutex is not copied and RefBase starts afresh, so the copy shares neither lock nor reference
// count.
KyvInstanceIdentifierBase::KyvInstanceIdentifierBase(const KyvInstanceIdentifierBase& other)
    : RefBase() {
    std::lock_guard<std::mutex> lock(other.mLock);
    mName = other.mName;
    mVersion = other.mVersion;
    mJobId = other.mJobId;
    mType = other.mType;
    mInstance = other.mInstance;
    mSubInstance = other.mSubInstance;
    mTag = other.mTag;
}

KyvInstanceIdentifierBase::~KyvInstanceIdentifierBase() = default;

// One lock hold covers all five numbers. setSubInstance and setTag lock separately, so a snapshot
// may fall between the two calls.
KyvInstanceIdentifierBase::Values KyvInstanceIdentifierBase::values() const {
    std::lock_guard<std::mutex> lock(mLock);
    return Values{mJobId, mType, mInstance, mSubInstance, mTag};
}

// Comparing an object with itself works too, since the first snapshot has released the lock before
// the second takes it.
bool KyvInstanceIdentifierBase::operator==(const KyvInstanceIdentifierBase& other) const {
    // One lock at a time: two threads comparing a with b and b with a never
    // wait for each other.
    const Values mine = values();
    const Values theirs = other.values();
    return mine.jobId == theirs.jobId && mine.type == theirs.type &&
           mine.instance == theirs.instance && mine.subInstance == theirs.subInstance &&
           mine.tag == theirs.tag;
}

// Job 12, type 2, instance 0 and sub-instance 7 give "kyv_12_2_0_7". The tag is left out, so
// identities that differ only in their tag share one text yet compare unequal.
std::string KyvInstanceIdentifierBase::toString() const {
    const Values v = values();
    return "kyv_" + std::to_string(v.jobId) + "_" + std::to_string(v.type) + "_" +
           std::to_string(v.instance) + "_" + std::to_string(v.subInstance);
}

std::string KyvInstanceIdentifierBase::getName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mName;
}

std::string KyvInstanceIdentifierBase::getVersion() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mVersion;
}

int32_t KyvInstanceIdentifierBase::getJobId() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mJobId;
}

int32_t KyvInstanceIdentifierBase::getType() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mType;
}

int32_t KyvInstanceIdentifierBase::getInstance() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mInstance;
}

int32_t KyvInstanceIdentifierBase::getSubInstance() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSubInstance;
}

uint64_t KyvInstanceIdentifierBase::getTag() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mTag;
}

void KyvInstanceIdentifierBase::setSubInstance(int32_t subInstance) {
    std::lock_guard<std::mutex> lock(mLock);
    mSubInstance = subInstance;
}

void KyvInstanceIdentifierBase::setTag(uint64_t tag) {
    std::lock_guard<std::mutex> lock(mLock);
    mTag = tag;
}

}  // namespace kyv
