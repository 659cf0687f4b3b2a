// ArcsoftSuperNightLoaders: opening the super-night and memory libraries and resolving their symbols in table order.
#include "ArcsoftSuperNightLoaders.h"

// Fills the two function tables that the library containers are built on. The super-night table is
// resolved symbol by symbol here, while the memory table is passed on to the shared loader with
// this log tag.
#define LOG_TAG "KyvArcsoftSuperNightWrapper"
#include "KyvLog.h"

namespace kyv {

int32_t ArcsoftSuperNightLibFunctionTableLoader(ArcsoftSuperNightFnTable* table) {
    constexpr const char* kName = "ArcsoftSuperNightLibFunctionTableLoader";
    constexpr const char* kFile = "libarcsoft_supernight.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // Symbols go into a local table first, so a failure part-way leaves the caller's table
    // untouched.
    ArcsoftSuperNightFnTable loaded;
    // The || chain stops at the first symbol that does not resolve, so later ones are not tried.
    if (!KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_SN_Init", loaded.ARC_SN_Init) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_SN_GetVersion", loaded.ARC_SN_GetVersion) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_SN_Uninit", loaded.ARC_SN_Uninit) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_SN_Process", loaded.ARC_SN_Process)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    *table = loaded;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

int32_t ArcsoftBaseLibFunctionTableLoader(ArcsoftBaseFnTable* table) {
    return kyvLoadArcsoftMemLib(table, LOG_TAG, "ArcsoftBaseLibFunctionTableLoader");
}

}  // namespace kyv
