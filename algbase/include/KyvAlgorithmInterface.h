// KyvAlgorithmInterfaceBase and KyvAlgorithmInterface<In,Out>: what a wrapper and its owner share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "KyvAlgExport.h"
#include "RefBase.h"
#include "String8.h"

namespace kyv {

class KyvVendorData;

// Names one algorithm instance and keeps vendor data attached to it. Any
// thread may read it; the vendor-data reference is guarded by its own lock.
class KYV_ALG_EXPORT KyvAlgorithmInterfaceBase : public RefBase {
public:
    // A null name or version takes "Unknown" or "00.00.000".
    KyvAlgorithmInterfaceBase(uint32_t algorithmId, const char* name, const char* version);

    KyvAlgorithmInterfaceBase(const KyvAlgorithmInterfaceBase&) = delete;
    KyvAlgorithmInterfaceBase& operator=(const KyvAlgorithmInterfaceBase&) = delete;

    uint32_t getAlgorithmId() const { return mAlgorithmId; }
    const KyvString& getName() const { return mName; }
    const KyvString& getVersion() const { return mVersion; }

    std::shared_ptr<KyvVendorData> getVendorData() const;
    void setVendorData(std::shared_ptr<KyvVendorData> vendorData);

protected:
    // Empties the vendor-data object it points to, so that every other holder
    // of that object sees it empty, then drops the reference.
    ~KyvAlgorithmInterfaceBase() override;

private:
    const uint32_t mAlgorithmId;  // Kyv_algorithms_e
    KyvString mName;
    KyvString mVersion;
    std::shared_ptr<KyvVendorData> mVendorData;
    mutable std::mutex mLock;  // leaf lock; guards mVendorData
};

// Adds the typed input and output parameter objects of one algorithm. The
// owner fills the input object before prepare and reads the output object
// after process; the wrapper reads the one and writes the other.
template <typename In, typename Out>
class KYV_ALG_EXPORT KyvAlgorithmInterface : public KyvAlgorithmInterfaceBase {
public:
    KyvAlgorithmInterface(uint32_t algorithmId, const char* name, const char* version,
                          sp<In> inParams, sp<Out> outParams)
        : KyvAlgorithmInterfaceBase(algorithmId, name, version),
          mInParams(std::move(inParams)),
          mOutParams(std::move(outParams)) {}

    const sp<In>& getInParams() const { return mInParams; }
    const sp<Out>& getOutParams() const { return mOutParams; }

protected:
    ~KyvAlgorithmInterface() override {
        mOutParams.clear();
        mInParams.clear();
    }

private:
    sp<In> mInParams;
    sp<Out> mOutParams;
};

}  // namespace kyv
