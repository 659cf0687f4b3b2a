// ArcSoftAgeGenderLoaders: the function tables of the age/gender and memory libraries, their loaders and containers.
#pragma once

#include <cstdint>

#include "KyvLibArcsoftMem.h"
#include "KyvLibLoader.h"
#include "arcsoft_agegender_estimation.h"

namespace kyv {

struct ArcSoftAgeGenderPreviewFunctionTable {
    MRESULT (*ASAE_InitAgeGenderEngine)(MHandle, MHandle*, void*) = nullptr;
    MRESULT (*ASAE_UninitAgeGenderEngine)(MHandle, MHandle*) = nullptr;
    MRESULT (*ASAE_AgeGenderEstimation_Preview)(MHandle, MHandle, const ASVLOFFSCREEN*, const ASAE_FACEINPUT*,
                                                ASAE_AGEGENDERRESULT*, void*, void*) = nullptr;
};

using ArcSoftCommonFunctionTable = KyvArcsoftMemFunctionTable;

// The memory library through the contract library's loader, under this
// plug-in's log tag: 0, or 4 after one error line.
int32_t kyvArcSoftCommonLoader(ArcSoftCommonFunctionTable* table);

// Opens "libarcsoft_agegender_estimation.so" by bare file name and resolves
// the three symbols in table order: 0, or 4 after one error line.
int32_t kyvArcSoftAgeGenderPreviewLoader(ArcSoftAgeGenderPreviewFunctionTable* table);

using ArcSoftAgeGenderPreviewLib =
        KyvLibLoader::KyvLibContainer<ArcSoftAgeGenderPreviewFunctionTable, &kyvArcSoftAgeGenderPreviewLoader>;
using ArcSoftCommonLib = KyvLibLoader::KyvLibContainer<ArcSoftCommonFunctionTable, &kyvArcSoftCommonLoader>;

}  // namespace kyv
