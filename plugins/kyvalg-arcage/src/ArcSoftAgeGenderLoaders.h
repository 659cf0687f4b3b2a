// ArcSoftAgeGenderLoaders: the function tables of the age/gender and memory libraries, their loaders and containers.
#pragma once

#include <cstdint>

#include "KyvLibLoader.h"
#include "arcsoft_agegender_estimation.h"

namespace kyv {

struct ArcSoftAgeGenderPreviewFunctionTable {
    MRESULT (*ASAE_InitAgeGenderEngine)(MHandle, MHandle*, void*) = nullptr;
    MRESULT (*ASAE_UninitAgeGenderEngine)(MHandle, MHandle*) = nullptr;
    MRESULT (*ASAE_AgeGenderEstimation_Preview)(MHandle, MHandle, const ASVLOFFSCREEN*, const ASAE_FACEINPUT*,
                                                ASAE_AGEGENDERRESULT*, void*, void*) = nullptr;
};

struct ArcSoftCommonFunctionTable {
    void* (*MMemAlloc)(MHandle, int64_t) = nullptr;
    void (*MMemFree)(MHandle, void*) = nullptr;
    MHandle (*MMemMgrCreate)(void*, int64_t) = nullptr;
    void (*MMemMgrDestroy)(MHandle) = nullptr;

    // Opens "libmpbase.so" by bare file name and resolves the four symbols
    // in table order: 0, or 4 after one error line.
    static int32_t load(ArcSoftCommonFunctionTable* table);
};

// Opens "libarcsoft_agegender_estimation.so" by bare file name and resolves
// the three symbols in table order: 0, or 4 after one error line.
int32_t kyvArcSoftAgeGenderPreviewLoader(ArcSoftAgeGenderPreviewFunctionTable* table);

using ArcSoftAgeGenderPreviewLib =
        KyvLibLoader::KyvLibContainer<ArcSoftAgeGenderPreviewFunctionTable, &kyvArcSoftAgeGenderPreviewLoader>;
using ArcSoftCommonLib = KyvLibLoader::KyvLibContainer<ArcSoftCommonFunctionTable, &ArcSoftCommonFunctionTable::load>;

}  // namespace kyv
