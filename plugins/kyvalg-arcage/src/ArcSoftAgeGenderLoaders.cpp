// ArcSoftAgeGenderLoaders: opening the age/gender and memory libraries and resolving their symbols in table order.
#include "ArcSoftAgeGenderLoaders.h"

#define LOG_TAG "Kyv_AgeGenderPreview"
#include "KyvLog.h"

namespace kyv {

// The symbols go into a local table first, and *table is written only after all three lookups have
// succeeded, so a failure leaves the caller's table as it was. The || chain stops at the first
// symbol that fails, and the later ones are not looked up.
int32_t kyvArcSoftAgeGenderPreviewLoader(ArcSoftAgeGenderPreviewFunctionTable* table) {
    constexpr const char* kName = "kyvArcSoftAgeGenderPreviewLoader";
    constexpr const char* kFile = "libarcsoft_agegender_estimation.so";
    // A null table is refused before the library is opened and without a log line from this
    // function.
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    ArcSoftAgeGenderPreviewFunctionTable loaded;
    if (!KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ASAE_InitAgeGenderEngine", loaded.ASAE_InitAgeGenderEngine) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ASAE_UninitAgeGenderEngine",
                                  loaded.ASAE_UninitAgeGenderEngine) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ASAE_AgeGenderEstimation_Preview",
                                  loaded.ASAE_AgeGenderEstimation_Preview)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    *table = loaded;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

// Passes this file's LOG_TAG on, so both loaders log under one tag.
int32_t kyvArcSoftCommonLoader(ArcSoftCommonFunctionTable* table) {
    return kyvLoadArcsoftMemLib(table, LOG_TAG, "load");
}

}  // namespace kyv
