// ArcsoftSuperNightLoaders: the function tables of the super-night and memory libraries, their loaders and containers.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvLibArcsoftMem.h"
#include "KyvLibLoader.h"
#include "ammem.h"
#include "arcsoft_supernight.h"

namespace kyv {

struct ArcsoftSuperNightFnTable {
    MRESULT (*ARC_SN_Init)(int32_t, MHandle*, MHandle) = nullptr;
    const ARC_SN_Version* (*ARC_SN_GetVersion)() = nullptr;
    MRESULT (*ARC_SN_Uninit)(MHandle*) = nullptr;
    MRESULT (*ARC_SN_Process)(MHandle, const ARC_SN_INPUTINFO*, ASVLOFFSCREEN*, const ARC_SN_PARAM*, void*) = nullptr;
};

// The memory library's table under the name this plug-in's loader exports.
struct ArcsoftBaseFnTable : KyvArcsoftMemFunctionTable {};

// Open "libarcsoft_supernight.so" / "libmpbase.so" (the latter through the
// contract library's loader) by bare file name and resolve the four symbols
// in table order: 0, or 4 after one error line.
KYV_ALG_EXPORT int32_t ArcsoftSuperNightLibFunctionTableLoader(ArcsoftSuperNightFnTable* table);
KYV_ALG_EXPORT int32_t ArcsoftBaseLibFunctionTableLoader(ArcsoftBaseFnTable* table);

using ArcsoftSuperNightLib =
        KyvLibLoader::KyvLibContainer<ArcsoftSuperNightFnTable, &ArcsoftSuperNightLibFunctionTableLoader>;
using ArcsoftBaseLib = KyvLibLoader::KyvLibContainer<ArcsoftBaseFnTable, &ArcsoftBaseLibFunctionTableLoader>;

}  // namespace kyv
