// QuorinFaceppRelighting: opening the human-effects library and resolving its entry point.
#include "QuorinFaceppRelightingLoader.h"

#include <dlfcn.h>

// Opens the engine library and stores its one entry point in the table, through which the core
// later fetches the engine's other functions.
#define LOG_TAG "KYV_QuorinRelighting"
#include "KyvLog.h"

namespace kyv {

int32_t QuorinFaceppRelighting::kyvFaceppRelightingLoader(FaceppRelightingFunctionTable* table) {
    constexpr const char* kName = "kyvFaceppRelightingLoader";
    constexpr const char* kFile = "libMegviiHum.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = dlopen(kFile, RTLD_LAZY);
    if (handle == nullptr) {
        // dlerror may return null, which must not reach the %s of the log line.
        const char* error = dlerror();
        KYV_LOGE("%s: Relighting Error loading libMegviiHum.so err %s", kName, error != nullptr ? error : "");
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    void* symbol = dlsym(handle, "_mg_human_effects_get_api_impl");
    if (symbol == nullptr) {
        KYV_LOGE("%s: Error loading symbol '_mg_human_effects_get_api_impl'", kName);
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    // The handle stays open on purpose of this pointer: closing the library could unmap the code
    // it points to. The cast is unchecked, so the signature must match the library's.
    table->getApi = reinterpret_cast<int32_t (*)(MGHUMApi*, int32_t, int32_t, int32_t, int32_t)>(symbol);
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
