// KyvZodArizeInParams, KyvZodArizeOutParams and KyvZodArizeWrapper: the focus stack's parameter objects and the wrapper its plug-in implements.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "Kyv_ZodArize_t.h"
#include "RefBase.h"

namespace kyv {

// Made by the ZodArize adapter; the plug-in reads its counts and dump flag.
class KYV_ALG_EXPORT KyvZodArizeInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_ZodArize_t> mConfig;

protected:
    ~KyvZodArizeInParams() override = default;
};

// Not written by the plug-in; both zero when made.
class KYV_ALG_EXPORT KyvZodArizeOutParams : public RefBase {
public:
    int32_t status = 0;
    int32_t processingTime = 0;  // ms

protected:
    ~KyvZodArizeOutParams() override = default;
};

using KyvZodArizeInterface = KyvAlgorithmInterface<KyvZodArizeInParams, KyvZodArizeOutParams>;

// The plug-in's wrapper as the main library knows it (the plug-in is opened
// by file name); its minimum input count is the configured frame count.
class KYV_ALG_EXPORT KyvZodArizeWrapper : public KyvAlgorithmWrapper<KyvZodArizeInParams, KyvZodArizeOutParams> {
public:
    using KyvAlgorithmWrapper::KyvAlgorithmWrapper;
    ~KyvZodArizeWrapper() override;

    Kyv_algStatus_t prepare() override = 0;
    Kyv_algStatus_t process() override = 0;
    std::shared_ptr<KyvVendorData> getVendorData() override = 0;
    virtual int32_t getMemRequired() = 0;
    virtual int32_t getMinNumInputBuffers() = 0;
};

}  // namespace kyv
