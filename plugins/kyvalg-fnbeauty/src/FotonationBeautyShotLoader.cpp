// FotonationBeautyShotLoader: opening the VFB engine library and resolving its entry points.
#include "FotonationBeautyShotLoader.h"

#include <dlfcn.h>

// Fills the function table through which the shot creates engines and asks for the library
// version. The table is written only after both symbols are found, so a failure leaves it
// unchanged.
#define LOG_TAG "KYV_FotonationBeautyShot"
#include "KyvLog.h"

namespace kyv {

int32_t FotonationBeautyShotLibFunctionTableLoader(FotonationBeautyShotLibFunctionTable* table) {
    constexpr const char* kName = "FotonationBeautyShotLibFunctionTableLoader";
    constexpr const char* kFile = "libFNVfbEngineHAL.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* create = dlsym(handle, "VfbEngineCreate");
    if (create == nullptr) {
        KYV_LOGE("%s: Error loading symbol 'VfbEngineCreate'", kName);
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    void* version = dlsym(handle, "VfbEngineGetVersion");
    if (version == nullptr) {
        KYV_LOGE("%s: Error loading symbol 'VfbEngineGetVersion'", kName);
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    // dlsym returns an untyped pointer, so the compiler can't check these casts. The signatures
    // must match the library's entry points and the table's members, or calls through them are
    // undefined behaviour.
    table->VfbEngineCreate =
            reinterpret_cast<int32_t (*)(int32_t, int32_t, uint32_t, uint32_t, const char*, VFB_ENGINE**)>(create);
    table->VfbEngineGetVersion = reinterpret_cast<const char* (*)()>(version);
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
