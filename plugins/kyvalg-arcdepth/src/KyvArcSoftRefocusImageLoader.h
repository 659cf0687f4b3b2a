// KyvArcSoftRefocusImageLoader: the refocus library's function table, its loader and the process-wide container.
#pragma once

#include <cstdint>
#include <string>

#include "KyvLibLoader.h"
#include "arcsoft_dcir.h"

namespace kyv {

struct KYV_ALG_EXPORT ArcSoftRefocusImageFunctionTable {
    MRESULT (*ARC_DCIR_Init)(MHandle*, int32_t) = nullptr;
    const ARC_DCIR_VERSION* (*ARC_DCIR_GetVersion)(MHandle) = nullptr;
    MRESULT (*ARC_DCIR_SetRefocusEffectMode)(MHandle, int32_t) = nullptr;
    MRESULT (*ARC_DCIR_SetCaliData)(MHandle, const ARC_DCIR_CALI_DATA*) = nullptr;
    MRESULT (*ARC_DCIR_SetCameraImageInfo)(MHandle, const ARC_DCIR_IMAGE_INFO*) = nullptr;
    MRESULT (*ARC_DCIR_CalcDisparityData)(MHandle, const ASVLOFFSCREEN*, const ASVLOFFSCREEN*,
                                          const ARC_DCIR_FACE_PARAM*) = nullptr;
    MRESULT (*ARC_DCIR_GetGDepthData)(MHandle, ARC_DC_DEPTHDATA*) = nullptr;
    MRESULT (*ARC_DCIR_GProcess)(MHandle, const ARC_DC_DEPTHDATA*, const ASVLOFFSCREEN*,
                                 const ARC_DCIR_REFOCUS_PARAM*, ASVLOFFSCREEN*) = nullptr;
    MRESULT (*ARC_DCIR_GetAlphaMatte)(MHandle, ASVLOFFSCREEN*) = nullptr;
    MRESULT (*ARC_DCIR_Uninit)(MHandle*) = nullptr;
};

// Opens the library by its configured file name, which must be a bare file
// name (no folder: the name comes from configuration and must not steer the
// loader to another place), and resolves the ten entry points in table order.
// 0, or 4 with one error line. Exported, so that the process has one table
// of the library whoever names it.
KYV_ALG_EXPORT int32_t kyvArcSoftRefocusImageLoader(ArcSoftRefocusImageFunctionTable* table, const std::string& name);

using KyvArcSoftRefocusImageLib =
        KyvLibLoader::KyvLibContainerWithLibName<ArcSoftRefocusImageFunctionTable, &kyvArcSoftRefocusImageLoader>;

}  // namespace kyv
