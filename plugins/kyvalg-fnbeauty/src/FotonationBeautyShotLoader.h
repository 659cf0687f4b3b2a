// FotonationBeautyShotLoader: the VFB engine library's function table, its loader and the process-wide container.
#pragma once

#include <cstdint>

#include "FNVfbEngineHAL.h"
#include "KyvLibLoader.h"

namespace kyv {

struct FotonationBeautyShotLibFunctionTable {
    int32_t (*VfbEngineCreate)(int32_t, int32_t, uint32_t, uint32_t, const char*, VFB_ENGINE**) = nullptr;
    const char* (*VfbEngineGetVersion)() = nullptr;
};

// Opens "libFNVfbEngineHAL.so" by its bare file name and resolves both entry
// points. 0, or 4 with one error line.
int32_t FotonationBeautyShotLibFunctionTableLoader(FotonationBeautyShotLibFunctionTable* table);

using FotonationBeautyShotLib =
        KyvLibLoader::KyvLibContainer<FotonationBeautyShotLibFunctionTable, &FotonationBeautyShotLibFunctionTableLoader>;

}  // namespace kyv
