// KyvArcSoftRefocusPreviewLoader: opening the video refocus library by a bare file name and resolving its entry points.
#include "KyvArcSoftRefocusPreviewLoader.h"

// Turns a configured library name into a filled function table by passing three gates: the name
// check, the open and the symbol lookup. Failing at a gate gives KYV_LIB_LOAD_FAILED, so
// KYV_LIB_LOAD_OK means that each entry was resolved. The log tag is also handed to the shared
// KyvLibLoader helpers, which do the opening, the lookups and the success message.
#define LOG_TAG "KyvArcsoftRefocusPreview"
#include "KyvLog.h"

namespace kyv {

int32_t kyvArcSoftRefocusPreviewLoader(ArcSoftRefocusPreviewFunctionTable* table, const std::string& name) {
    constexpr const char* kName = "kyvArcSoftRefocusPreviewLoader";
    if (table == nullptr || !KyvLibLoader::isBareFileName(name)) {
        KYV_LOGE("%s: dlopen failure for %s: %s", kName, name.c_str(), "not a bare file name");
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, name.c_str());
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // The && chain stops at the first symbol that cannot be resolved, and the entries after it are
    // left as they were. A table may therefore be used only after KYV_LIB_LOAD_OK.
    const bool ok =
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_Init", table->ARC_DCVR_Init) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_SetCaliData", table->ARC_DCVR_SetCaliData) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_SetCameraImageInfo",
                                     table->ARC_DCVR_SetCameraImageInfo) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_SetImageDegree",
                                     table->ARC_DCVR_SetImageDegree) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_SetDistanceParam",
                                     table->ARC_DCVR_SetDistanceParam) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_Process", table->ARC_DCVR_Process) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCVR_Uninit", table->ARC_DCVR_Uninit);
    if (!ok) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, name.c_str());
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
