// KyvMorphoSRFunctionTable: the entry points of the super-resolution engine library, its loader and process-wide container.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvLibLoader.h"
#include "morpho_super_resolution.h"

namespace kyv {

// The engine's calls in the order Load resolves them; filled only completely.
struct KYV_ALG_EXPORT KyvMorphoSRFunctionTable {
    const char* (*getVersion)() = nullptr;
    int32_t (*getBufferSize)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, double) = nullptr;
    int32_t (*initialize)(morpho_SuperResolution2*, void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double,
                          int32_t, int32_t, const char*) = nullptr;
    int32_t (*finalize)(morpho_SuperResolution2*) = nullptr;
    int32_t (*getParam)(morpho_SuperResolution2*, morpho_SuperResolution2Param*) = nullptr;
    int32_t (*setParam)(morpho_SuperResolution2*, const morpho_SuperResolution2Param*) = nullptr;
    int32_t (*getRecommendParam)(morpho_SuperResolution2Param*, const morpho_SuperResolution2Condition*) = nullptr;
    int32_t (*setOnInputCompletedCallbackEx)(morpho_SuperResolution2*, morpho_SuperResolution2_InputCompletedCallbackEx,
                                             void*) = nullptr;
    int32_t (*start)(morpho_SuperResolution2*) = nullptr;
    int32_t (*cancel)(morpho_SuperResolution2*) = nullptr;
    int32_t (*addImageEx)(morpho_SuperResolution2*, morpho_ImageDataEx*) = nullptr;
    int32_t (*getOutputImageEx)(morpho_SuperResolution2*, morpho_ImageDataEx*) = nullptr;
    int32_t (*calculatorGetBufferSize)(int32_t, int32_t, const char*, double) = nullptr;
    int32_t (*calculatorInitialize)(morpho_SuperResolution2SharpnessCalculator*, void*, int32_t, int32_t, int32_t,
                                    int32_t, int32_t, int32_t, double, const char*) = nullptr;
    int32_t (*calculatorFinalize)(morpho_SuperResolution2SharpnessCalculator*) = nullptr;
    int32_t (*calcSharpnessEx)(morpho_SuperResolution2SharpnessCalculator*, morpho_ImageDataEx*, double*) = nullptr;

    // Opens "libmorpho_super_resolution.so" by bare file name and resolves the
    // 16 entry points in table order: 0, or 4 after one error line (the
    // table is then left untouched). Called once per process by the container.
    static int32_t Load(KyvMorphoSRFunctionTable* table);
};

// The one table of the process; get() is null when the library could not be
// loaded (never tried again).
using KyvMorphoSRLib = KyvLibLoader::KyvLibContainer<KyvMorphoSRFunctionTable, &KyvMorphoSRFunctionTable::Load>;

}  // namespace kyv
