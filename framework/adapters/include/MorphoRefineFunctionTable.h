// MorphoRefineFunctionTable: the 38 entry points of the image-refiner engine library, its loader and process-wide container.
#pragma once

#include <cstdint>

#include "KyvLibLoader.h"
#include "morpho_image_refiner.h"

namespace kyv {

// The engine's calls in the order Load resolves them (each named
// "morpho_ImageRefiner_" and the field's name); filled only completely. The
// adapter never calls setLumaNoiseReductionTables, setSharpnessEvaluationRect
// and setSyntheticEvStop, but a library without them is not accepted.
struct MorphoRefineFunctionTable {
    decltype(&morpho_ImageRefiner_getBufferSize) getBufferSize = nullptr;
    decltype(&morpho_ImageRefiner_initialize) initialize = nullptr;
    decltype(&morpho_ImageRefiner_setMode) setMode = nullptr;
    decltype(&morpho_ImageRefiner_setOutputImageEx) setOutputImageEx = nullptr;
    decltype(&morpho_ImageRefiner_start) start = nullptr;
    decltype(&morpho_ImageRefiner_addImageEx) addImageEx = nullptr;
    decltype(&morpho_ImageRefiner_process) process = nullptr;
    decltype(&morpho_ImageRefiner_finalize) finalize = nullptr;
    decltype(&morpho_ImageRefiner_getMergeStatus) getMergeStatus = nullptr;
    decltype(&morpho_ImageRefiner_setSharpnessSortingEnabled) setSharpnessSortingEnabled = nullptr;
    decltype(&morpho_ImageRefiner_setGhostMapSharingEnabled) setGhostMapSharingEnabled = nullptr;
    decltype(&morpho_ImageRefiner_setExposureFusionFaceCareEnabled) setExposureFusionFaceCareEnabled = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrFaceCareEnabled) setMfnrFaceCareEnabled = nullptr;
    decltype(&morpho_ImageRefiner_setCameraMotionThreshold) setCameraMotionThreshold = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrMaxNumMergedImages) setMfnrMaxNumMergedImages = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrMaxNumMergedImagesList) setMfnrMaxNumMergedImagesList = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrGhostRemovalStrength) setMfnrGhostRemovalStrength = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrGhostRemovalStrengthForFace) setMfnrGhostRemovalStrengthForFace = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrTexturePreservationLevel) setMfnrTexturePreservationLevel = nullptr;
    decltype(&morpho_ImageRefiner_setLumaNoiseReductionTable) setLumaNoiseReductionTable = nullptr;
    decltype(&morpho_ImageRefiner_setLumaNoiseReductionTables) setLumaNoiseReductionTables = nullptr;
    decltype(&morpho_ImageRefiner_setLumaNoiseReductionCoeff) setLumaNoiseReductionCoeff = nullptr;
    decltype(&morpho_ImageRefiner_setChromaNoiseReductionTable) setChromaNoiseReductionTable = nullptr;
    decltype(&morpho_ImageRefiner_setChromaNoiseReductionCoeff) setChromaNoiseReductionCoeff = nullptr;
    decltype(&morpho_ImageRefiner_setChromaNoiseReductionIteration) setChromaNoiseReductionIteration = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrSaturationCompensationLevel) setMfnrSaturationCompensationLevel = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrLuminanceGain) setMfnrLuminanceGain = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrColorGamma) setMfnrColorGamma = nullptr;
    decltype(&morpho_ImageRefiner_setMfnrContrastStrength) setMfnrContrastStrength = nullptr;
    decltype(&morpho_ImageRefiner_setGhostRemovalStrength) setGhostRemovalStrength = nullptr;
    decltype(&morpho_ImageRefiner_setGhostRateThreshold) setGhostRateThreshold = nullptr;
    decltype(&morpho_ImageRefiner_setColorEnhancementLevels) setColorEnhancementLevels = nullptr;
    decltype(&morpho_ImageRefiner_setSharpnessEnhancementLevel) setSharpnessEnhancementLevel = nullptr;
    decltype(&morpho_ImageRefiner_setWeakUvNrRefWeights) setWeakUvNrRefWeights = nullptr;
    decltype(&morpho_ImageRefiner_setWeakUvNrStrength) setWeakUvNrStrength = nullptr;
    decltype(&morpho_ImageRefiner_setWeakUvNrIteration) setWeakUvNrIteration = nullptr;
    decltype(&morpho_ImageRefiner_setSharpnessEvaluationRect) setSharpnessEvaluationRect = nullptr;
    decltype(&morpho_ImageRefiner_setSyntheticEvStop) setSyntheticEvStop = nullptr;

    // Opens "libmorpho_image_refiner.so" by bare file name and resolves the
    // 38 entry points in table order: 0, or 4 after one error line (the
    // table is then left untouched, the library stays open). Called once per
    // process by the container.
    static int32_t Load(MorphoRefineFunctionTable* table);
};

// The one table of the process; get() is null when the library could not be
// loaded (never tried again). Any thread.
using MorphoRefineLib = KyvLibLoader::KyvLibContainer<MorphoRefineFunctionTable, &MorphoRefineFunctionTable::Load>;

}  // namespace kyv
