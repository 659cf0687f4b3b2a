// KyvClearSightWrapper: the type under which owners hold the fusion plug-in's wrapper, its interface and the plug-in's factory table.
#pragma once

#include <cstdint>
#include <string>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvClearSightParams.h"
#include "Kyv_QCClearSight_t.h"

namespace kyv {

using KyvClearSightInterface = KyvAlgorithmInterface<KyvClearSightParams, KyvClearSightOutParams>;

// The plug-in (libkyvalg-qcfusion, opened by file name) derives its wrapper
// from this class. Its wrapper-base statics stand for id, name and version;
// the adapter carries its own.
class KYV_ALG_EXPORT KyvClearSightWrapper
    : public KyvAlgorithmWrapper<KyvClearSightParams, KyvClearSightOutParams> {
public:
    KyvClearSightWrapper(KyvAlgWrapperParent* parent, sp<KyvClearSightInterface> interface)
        : KyvAlgorithmWrapper(parent, std::move(interface)) {}

    Kyv_algStatus_t prepare() override = 0;
    Kyv_algStatus_t process() override = 0;
    std::shared_ptr<KyvVendorData> getVendorData() override = 0;
    virtual int32_t getMemRequired() = 0;
    // After process: records the chosen tuning row and the key stream
    // camera's parameter set in the run's metadata block.
    virtual void metaDataTuningParams(Kyv_QCClearSight_t* config, Kyv_qc_clearsight_dynamicParameters_t row,
                                      std::string keyStream) = 0;
};

// The factory the plug-in exports unmangled as "makeKyvClearSightWrapper".
using KyvClearSightWrapperFactory_t = sp<KyvClearSightWrapper> (*)(KyvAlgWrapperParent* parent,
                                                                   const sp<KyvClearSightInterface>& interface);

// The function table an owner loads from the plug-in.
struct KyvClearSightWrapperFunctionTable {
    KyvClearSightWrapperFactory_t makeKyvClearSightWrapper = nullptr;
};

}  // namespace kyv
