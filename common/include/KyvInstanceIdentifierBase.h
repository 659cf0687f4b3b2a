// KyvInstanceIdentifierBase: the identity of one capture state-machine instance.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "RefBase.h"

namespace kyv {

// Travels, as a shared pointer, with the requests and results of one capture
// so that they can be traced back to it. Name, version, job id, type and
// instance are fixed at construction; the sub-instance (a frame's buffer id)
// and the tag (a timestamp) are stamped on copies. Every member is read and
// written under the identifier's own lock, so any thread may use it.
class KyvInstanceIdentifierBase : public RefBase {
public:
    // A sequence-level identity: empty name and version.
    KyvInstanceIdentifierBase(int32_t jobId, int32_t type, int32_t instance);
    // A null name or version leaves that text empty.
    KyvInstanceIdentifierBase(const char* name, const char* version, int32_t jobId, int32_t type,
                              int32_t instance);
    // Same texts and values; a lock of its own.
    KyvInstanceIdentifierBase(const KyvInstanceIdentifierBase& other);
    KyvInstanceIdentifierBase& operator=(const KyvInstanceIdentifierBase&) = delete;
    ~KyvInstanceIdentifierBase() override;

    // Job id, type, instance, sub-instance and tag equal; texts do not count.
    bool operator==(const KyvInstanceIdentifierBase& other) const;
    bool operator!=(const KyvInstanceIdentifierBase& other) const { return !(*this == other); }

    // "kyv_<job id>_<type>_<instance>_<sub-instance>", e.g. "kyv_12_-1_-1_0".
    std::string toString() const;

    std::string getName() const;
    std::string getVersion() const;
    int32_t getJobId() const;
    int32_t getType() const;
    int32_t getInstance() const;
    int32_t getSubInstance() const;
    uint64_t getTag() const;

    void setSubInstance(int32_t subInstance);
    void setTag(uint64_t tag);

private:
    struct Values {
        int32_t jobId;
        int32_t type;
        int32_t instance;
        int32_t subInstance;
        uint64_t tag;
    };
    Values values() const;

    mutable std::mutex mLock;  // leaf lock; guards every member below
    std::string mName;
    std::string mVersion;
    int32_t mJobId;
    int32_t mType;
    int32_t mInstance;
    int32_t mSubInstance = 0;
    uint64_t mTag = 0;
};

}  // namespace kyv
