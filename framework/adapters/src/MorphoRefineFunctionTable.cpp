// MorphoRefineFunctionTable: opening the image-refiner engine library and resolving its 38 entry points in table order.
#include "MorphoRefineFunctionTable.h"

// The loader calls below get this same tag, so opening, symbol lookup and the success line are all
// reported under one name.
#define LOG_TAG "KyvMorphoRefinerConfig"
#include "KyvLog.h"

namespace kyv {

// Fills the caller's table all or nothing. A null table, a library that does not open or a single
// unresolved entry gives KYV_LIB_LOAD_FAILED, and *table then keeps what it held before the call.
int32_t MorphoRefineFunctionTable::Load(MorphoRefineFunctionTable* table) {
    constexpr const char* kName = "Load";
    constexpr const char* kFile = "libmorpho_image_refiner.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // Entries are resolved into this local copy first. Writing straight to *table would leave it
    // half filled if, say, the 20th symbol were absent.
    MorphoRefineFunctionTable t;
    // The slot is taken as auto& so that loadSymbol sees the real type of each field and writes
    // through the reference into t.
    auto load = [&](const char* symbol, auto& slot) {
        return KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, symbol, slot);
    };
// One name gives both symbol and field: KYV_REFINE_ENTRY(start) becomes
// load("morpho_ImageRefiner_start", t.start). Renaming a field therefore changes the symbol that
// is looked up.
#define KYV_REFINE_ENTRY(field) load("morpho_ImageRefiner_" #field, t.field)
    // The && chain stops at the first entry that fails, and later symbols are not looked up. An
    // entry left out of the chain would not be resolved, yet the load could still succeed.
    const bool loaded =
            KYV_REFINE_ENTRY(getBufferSize) && KYV_REFINE_ENTRY(initialize) && KYV_REFINE_ENTRY(setMode) &&
            KYV_REFINE_ENTRY(setOutputImageEx) && KYV_REFINE_ENTRY(start) && KYV_REFINE_ENTRY(addImageEx) &&
            KYV_REFINE_ENTRY(process) && KYV_REFINE_ENTRY(finalize) && KYV_REFINE_ENTRY(getMergeStatus) &&
            KYV_REFINE_ENTRY(setSharpnessSortingEnabled) && KYV_REFINE_ENTRY(setGhostMapSharingEnabled) &&
            KYV_REFINE_ENTRY(setExposureFusionFaceCareEnabled) && KYV_REFINE_ENTRY(setMfnrFaceCareEnabled) &&
            KYV_REFINE_ENTRY(setCameraMotionThreshold) && KYV_REFINE_ENTRY(setMfnrMaxNumMergedImages) &&
            KYV_REFINE_ENTRY(setMfnrMaxNumMergedImagesList) && KYV_REFINE_ENTRY(setMfnrGhostRemovalStrength) &&
            KYV_REFINE_ENTRY(setMfnrGhostRemovalStrengthForFace) && KYV_REFINE_ENTRY(setMfnrTexturePreservationLevel) &&
            KYV_REFINE_ENTRY(setLumaNoiseReductionTable) && KYV_REFINE_ENTRY(setLumaNoiseReductionTables) &&
            KYV_REFINE_ENTRY(setLumaNoiseReductionCoeff) && KYV_REFINE_ENTRY(setChromaNoiseReductionTable) &&
            KYV_REFINE_ENTRY(setChromaNoiseReductionCoeff) && KYV_REFINE_ENTRY(setChromaNoiseReductionIteration) &&
            KYV_REFINE_ENTRY(setMfnrSaturationCompensationLevel) && KYV_REFINE_ENTRY(setMfnrLuminanceGain) &&
            KYV_REFINE_ENTRY(setMfnrColorGamma) && KYV_REFINE_ENTRY(setMfnrContrastStrength) &&
            KYV_REFINE_ENTRY(setGhostRemovalStrength) && KYV_REFINE_ENTRY(setGhostRateThreshold) &&
            KYV_REFINE_ENTRY(setColorEnhancementLevels) && KYV_REFINE_ENTRY(setSharpnessEnhancementLevel) &&
            KYV_REFINE_ENTRY(setWeakUvNrRefWeights) && KYV_REFINE_ENTRY(setWeakUvNrStrength) &&
            KYV_REFINE_ENTRY(setWeakUvNrIteration) && KYV_REFINE_ENTRY(setSharpnessEvaluationRect) &&
            KYV_REFINE_ENTRY(setSyntheticEvStop);
#undef KYV_REFINE_ENTRY
    if (!loaded) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    *table = t;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
