// FaceppSceneDetectPreviewFunctionTable: the one entry point of libmegvii_scene.so and its loader.
#pragma once

#include <cstdint>

#include "KyvLibLoader.h"
#include "MegviiScene.h"

namespace kyv {

struct FaceppSceneDetectPreviewFunctionTable {
    MGSCGetApiFn getApi = nullptr;  // _meg_scene_classification_get_api_impl
};

// Opens libmegvii_scene.so by file name (never closed) and looks the entry
// point up. 0, or 4 when the library or the symbol is missing.
int32_t kyvFaceppSceneDetectPreviewLoader(FaceppSceneDetectPreviewFunctionTable* table);

using FaceppSceneDetectPreviewLib =
        KyvLibLoader::KyvLibContainer<FaceppSceneDetectPreviewFunctionTable, &kyvFaceppSceneDetectPreviewLoader>;

}  // namespace kyv
