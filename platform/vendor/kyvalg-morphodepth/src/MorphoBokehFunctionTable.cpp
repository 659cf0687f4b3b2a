// MorphoBokehFunctionTable: opening the defocus engine library and resolving its ten entry points in table order.
#include "MorphoBokehFunctionTable.h"

// Opens the defocus engine library and fills a table with its entry points, all or nothing. Load
// resolves the symbols into a local table and copies it to the caller's only after the last one
// was found, so a failure halfway never leaves a mix of set and null pointers.
#define LOG_TAG "KyvMorphoBokeh"
#include "KyvLog.h"

namespace kyv {

int32_t MorphoBokehFunctionTable::Load(MorphoBokehFunctionTable* table) {
    constexpr const char* kName = "MorphoBokehFunctionTable::Load";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kLibraryName);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    MorphoBokehFunctionTable t;
    auto load = [&](const char* symbol, auto& slot) {
        return KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, symbol, slot);
    };
// Builds symbol and slot from one name: render gives load("morpho_DefocusFaceDnn_render",
// t.render). The && chain below stops at the first symbol that fails.
#define KYV_DEFOCUS_ENTRY(field) load("morpho_DefocusFaceDnn_" #field, t.field)
    const bool loaded = KYV_DEFOCUS_ENTRY(getBufferSize) && KYV_DEFOCUS_ENTRY(initialize) &&
                        KYV_DEFOCUS_ENTRY(finalize) && KYV_DEFOCUS_ENTRY(refine) && KYV_DEFOCUS_ENTRY(render) &&
                        KYV_DEFOCUS_ENTRY(setRotation) && KYV_DEFOCUS_ENTRY(getRotation) &&
                        KYV_DEFOCUS_ENTRY(setCoarseBokehLevel) && KYV_DEFOCUS_ENTRY(getDepthMapSize) &&
                        KYV_DEFOCUS_ENTRY(getDepthMapImage);
#undef KYV_DEFOCUS_ENTRY
    if (!loaded) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    *table = t;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kLibraryName);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
