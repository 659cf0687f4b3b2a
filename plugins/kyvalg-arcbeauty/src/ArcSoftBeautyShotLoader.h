// ArcSoftBeautyShotLoader: the beauty-shot library's function table, its loader and the process-wide container.
#pragma once

#include <cstdint>

#include "KyvLibLoader.h"
#include "arcsoft_beautyshot.h"

namespace kyv {

struct ArcSoftBeautyShotLibFunctionTable {
    MRESULT (*Create_BeautyShot_Algorithm)(int32_t, IArcBeautyShot**) = nullptr;
};

// Opens "libarcsoft_beautyshot.so" by its bare file name and resolves the
// factory. 0, or 4 with one error line.
int32_t ArcSoftBeautyShotLibFunctionTableLoader(ArcSoftBeautyShotLibFunctionTable* table);

using ArcSoftBeautyShotLib =
        KyvLibLoader::KyvLibContainer<ArcSoftBeautyShotLibFunctionTable, &ArcSoftBeautyShotLibFunctionTableLoader>;

}  // namespace kyv
