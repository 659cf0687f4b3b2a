// kyvFaceppSceneDetectPreviewLoader: dlopen of libmegvii_scene.so and its get-API entry point.
#include "FaceppSceneDetectPreviewFunctionTable.h"

#include <dlfcn.h>

// Resolves the vendor library at run time, so that a missing library or symbol becomes a status
// code. The library is opened first, then its entry point is looked up, and the caller's table is
// written only when both steps succeed.
#define LOG_TAG "FaceppSceneDetectPreview"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr const char* kLibrary = "libmegvii_scene.so";
constexpr const char* kGetApi = "_meg_scene_classification_get_api_impl";

}  // namespace

int32_t kyvFaceppSceneDetectPreviewLoader(FaceppSceneDetectPreviewFunctionTable* table) {
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = dlopen(kLibrary, RTLD_LAZY);
    KYV_LOGD("%s: load scene dynamic lib done -1", __func__);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the pointer kept; it may
        // be null, which %s must not receive.
        const char* reason = dlerror();
        KYV_LOGE("%s: Error loading FPP_SCENEDETECT_LIB_NAME err %s", __func__, reason != nullptr ? reason : "");
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    void* symbol = dlsym(handle, kGetApi);
    if (symbol == nullptr) {
        KYV_LOGE("%s: Error loading symbol '%s'", __func__, kGetApi);
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    table->getApi = reinterpret_cast<MGSCGetApiFn>(symbol);
    KYV_LOGD("%s: load scene dynamic lib done", __func__);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
