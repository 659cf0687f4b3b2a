// ArcSoftBeautyShotLoader: opening the beauty-shot library and resolving its factory.
#include "ArcSoftBeautyShotLoader.h"

#include <dlfcn.h>

// Fills the function table in two steps, opening the library and then looking up its one factory
// symbol, and gives up at the first that fails, so the table is written only on success.
#define LOG_TAG "ArcSoftBeautyShot"
#include "KyvLog.h"

namespace kyv {

int32_t ArcSoftBeautyShotLibFunctionTableLoader(ArcSoftBeautyShotLibFunctionTable* table) {
    constexpr const char* kName = "ArcSoftBeautyShotLibFunctionTableLoader";
    constexpr const char* kFile = "libarcsoft_beautyshot.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* symbol = dlsym(handle, "Create_BeautyShot_Algorithm");
    if (symbol == nullptr) {
        KYV_LOGE("%s: Error loading symbol 'Create_BeautyShot_Algorithm'", kName);
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    // dlsym yields an untyped pointer, so nothing checks this signature; it has to match both the
    // table's field and the library's real factory.
    table->Create_BeautyShot_Algorithm = reinterpret_cast<MRESULT (*)(int32_t, IArcBeautyShot**)>(symbol);
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
