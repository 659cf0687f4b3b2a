// KyvArcSoftRefocusImageLoader: opening the refocus library by a bare file name and resolving its entry points.
#include "KyvArcSoftRefocusImageLoader.h"

// Opens the vendor refocus library and fills the caller's function table with its ten entry
// points, looked up by exported name. The result is all or nothing for the caller: the table may
// be used only after KYV_LIB_LOAD_OK, since a failed lookup can leave it partly filled. The tag
// must be defined before KyvLog.h is included.
#define LOG_TAG "KyvRefocusImageWrapper"
#include "KyvLog.h"

namespace kyv {

int32_t kyvArcSoftRefocusImageLoader(ArcSoftRefocusImageFunctionTable* table, const std::string& name) {
    constexpr const char* kName = "kyvArcSoftRefocusImageLoader";
    // A null table is refused with the same message as a name that is not bare, and both are
    // refused before anything is opened.
    if (table == nullptr || !KyvLibLoader::isBareFileName(name)) {
        KYV_LOGE("%s: dlopen failure for %s: %s", kName, name.c_str(), "not a bare file name");
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, kName, name.c_str());
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // The && chain stops at the first symbol that fails. If ARC_DCIR_SetCaliData, the fourth, is
    // not found, the six after it are not looked up and their table entries keep their earlier
    // values.
    const bool ok =
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_Init", table->ARC_DCIR_Init) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_GetVersion", table->ARC_DCIR_GetVersion) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_SetRefocusEffectMode",
                                     table->ARC_DCIR_SetRefocusEffectMode) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_SetCaliData", table->ARC_DCIR_SetCaliData) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_SetCameraImageInfo",
                                     table->ARC_DCIR_SetCameraImageInfo) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_CalcDisparityData",
                                     table->ARC_DCIR_CalcDisparityData) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_GetGDepthData", table->ARC_DCIR_GetGDepthData) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_GProcess", table->ARC_DCIR_GProcess) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_GetAlphaMatte", table->ARC_DCIR_GetAlphaMatte) &&
            KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "ARC_DCIR_Uninit", table->ARC_DCIR_Uninit);
    if (!ok) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, name.c_str());
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
