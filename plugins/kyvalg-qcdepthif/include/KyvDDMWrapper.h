// KyvDDMWrapper: the type under which owners hold the depth-map plug-in's wrapper, its interface and the plug-in's factory table.
#pragma once

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvDDMParams.h"

namespace kyv {

using KyvDDMInterface = KyvAlgorithmInterface<KyvDDMParams, KyvDDMOutParams>;

// The plug-in (libkyvalg-qcddm, opened by file name) derives its wrapper from
// this class; it declares nothing of its own.
class KYV_ALG_EXPORT KyvDDMWrapper : public KyvAlgorithmWrapper<KyvDDMParams, KyvDDMOutParams> {
public:
    KyvDDMWrapper(KyvAlgWrapperParent* parent, sp<KyvDDMInterface> interface)
        : KyvAlgorithmWrapper(parent, std::move(interface)) {}
};

// The factory the plug-in exports unmangled as "makeKyvDDMWrapper".
using KyvDDMWrapperFactory_t = sp<KyvDDMWrapper> (*)(KyvAlgWrapperParent* parent,
                                                     sp<KyvDDMInterface> interface);

// The function table an owner loads from the plug-in.
struct KyvDDMFunctionTable {
    KyvDDMWrapperFactory_t makeKyvDDMWrapper = nullptr;
};

}  // namespace kyv
