// KyvArcSoftRefocusPreviewLoader: the video refocus library's function table, its loader and the process-wide container.
#pragma once

#include <cstdint>
#include <string>

#include "KyvLibLoader.h"
#include "arcsoft_dcvr.h"

namespace kyv {

struct ArcSoftRefocusPreviewFunctionTable {
    MRESULT (*ARC_DCVR_Init)(MHandle*, int32_t) = nullptr;
    MRESULT (*ARC_DCVR_SetCaliData)(MHandle, const ARC_DCVR_CALI_DATA*) = nullptr;
    MRESULT (*ARC_DCVR_SetCameraImageInfo)(MHandle, const ARC_DCVR_IMAGE_INFO*) = nullptr;
    MRESULT (*ARC_DCVR_SetImageDegree)(MHandle, int32_t) = nullptr;
    MRESULT (*ARC_DCVR_SetDistanceParam)(MHandle, uint32_t) = nullptr;
    MRESULT (*ARC_DCVR_Process)(MHandle, const ASVLOFFSCREEN*, const ASVLOFFSCREEN*, ASVLOFFSCREEN*,
                                const ARC_DCVR_REFOCUS_PARAM*) = nullptr;
    MRESULT (*ARC_DCVR_Uninit)(MHandle*) = nullptr;
};

// Opens the library by its configured file name, which must be a bare file
// name (the name comes from configuration and must not steer the loader to
// another place), and resolves the seven entry points in table order. 0, or 4
// with one error line.
int32_t kyvArcSoftRefocusPreviewLoader(ArcSoftRefocusPreviewFunctionTable* table, const std::string& name);

using KyvArcSoftRefocusPreviewLib =
        KyvLibLoader::KyvLibContainerWithLibName<ArcSoftRefocusPreviewFunctionTable, &kyvArcSoftRefocusPreviewLoader>;

}  // namespace kyv
