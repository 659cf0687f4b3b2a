// MorphoBokehFunctionTable: the ten entry points of the defocus engine library, its loader and process-wide container.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvLibLoader.h"
#include "morpho_defocus.h"

namespace kyv {

// The engine's calls in the order the bokeh adapters rely on; filled only
// completely.
struct KYV_ALG_EXPORT MorphoBokehFunctionTable {
    decltype(&morpho_DefocusFaceDnn_getBufferSize) getBufferSize = nullptr;
    decltype(&morpho_DefocusFaceDnn_initialize) initialize = nullptr;
    decltype(&morpho_DefocusFaceDnn_finalize) finalize = nullptr;
    decltype(&morpho_DefocusFaceDnn_refine) refine = nullptr;
    decltype(&morpho_DefocusFaceDnn_render) render = nullptr;
    decltype(&morpho_DefocusFaceDnn_setRotation) setRotation = nullptr;
    decltype(&morpho_DefocusFaceDnn_getRotation) getRotation = nullptr;
    decltype(&morpho_DefocusFaceDnn_setCoarseBokehLevel) setCoarseBokehLevel = nullptr;
    decltype(&morpho_DefocusFaceDnn_getDepthMapSize) getDepthMapSize = nullptr;
    decltype(&morpho_DefocusFaceDnn_getDepthMapImage) getDepthMapImage = nullptr;

    // File name of the engine library, opened by bare name.
    static constexpr const char* kLibraryName = "libmorpho_defocus.so";

    // Opens the engine library and resolves the ten entry points in table
    // order: 0, or 4 after one error line (the table is then left
    // untouched, the library stays open). Called once per process by the
    // container.
    static int32_t Load(MorphoBokehFunctionTable* table);
};

// The one table of the process; get() is null when the library could not be
// loaded (never tried again). Any thread.
using MorphoBokehLib = KyvLibLoader::KyvLibContainer<MorphoBokehFunctionTable, &MorphoBokehFunctionTable::Load>;

}  // namespace kyv
