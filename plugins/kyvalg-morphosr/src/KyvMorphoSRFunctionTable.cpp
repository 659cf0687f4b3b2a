// KyvMorphoSRFunctionTable: opening the super-resolution engine library and resolving its 16 entry points in table order.
#include "KyvMorphoSRFunctionTable.h"

// Opens the engine's shared library and looks up its entry points by name. The pointers gather in
// a local table, and the caller's table is written in one assignment after the last lookup has
// succeeded. A failed load therefore leaves the caller's table as it was, with no half-filled mix
// of pointers.
#define LOG_TAG "KyvMorphoSRFunctionTable"
#include "KyvLog.h"

namespace kyv {

int32_t KyvMorphoSRFunctionTable::Load(KyvMorphoSRFunctionTable* table) {
    constexpr const char* kName = "Load";
    constexpr const char* kFile = "libmorpho_super_resolution.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KyvMorphoSRFunctionTable t;
    // The generic slot parameter lets one lambda serve pointers of different function types; each
    // is passed on by reference for loadSymbol to fill.
    auto load = [&](const char* symbol, auto& slot) { return KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, symbol, slot); };
    // The chain stops at the first symbol that fails, so the names after it are not tried. A new
    // entry point needs its own test here, or its pointer would be copied out without having been
    // looked up.
    if (!load("morpho_SuperResolution2_getVersion", t.getVersion) ||
        !load("morpho_SuperResolution2_getBufferSize", t.getBufferSize) ||
        !load("morpho_SuperResolution2_initialize", t.initialize) ||
        !load("morpho_SuperResolution2_finalize", t.finalize) ||
        !load("morpho_SuperResolution2_getParam", t.getParam) ||
        !load("morpho_SuperResolution2_setParam", t.setParam) ||
        !load("morpho_SuperResolution2_getRecommendParam", t.getRecommendParam) ||
        !load("morpho_SuperResolution2_setOnInputCompletedCallbackEx", t.setOnInputCompletedCallbackEx) ||
        !load("morpho_SuperResolution2_start", t.start) || !load("morpho_SuperResolution2_cancel", t.cancel) ||
        !load("morpho_SuperResolution2_addImageEx", t.addImageEx) ||
        !load("morpho_SuperResolution2_getOutputImageEx", t.getOutputImageEx) ||
        !load("morpho_SuperResolution2SharpnessCalculator_getBufferSize", t.calculatorGetBufferSize) ||
        !load("morpho_SuperResolution2SharpnessCalculator_initialize", t.calculatorInitialize) ||
        !load("morpho_SuperResolution2SharpnessCalculator_finalize", t.calculatorFinalize) ||
        !load("morpho_SuperResolution2SharpnessCalculator_calcSharpnessEx", t.calcSharpnessEx)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    *table = t;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
