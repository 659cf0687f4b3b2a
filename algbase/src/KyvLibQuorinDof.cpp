// KyvLibQuorinDofLoader: opens the depth-of-field library and fills its function table.
#include "KyvLibQuorinDof.h"

namespace kyv {
namespace KyvLibQuorinDofPrivate {

namespace {
// Opens the depth-of-field library and resolves its entry points into a table owned by the caller.
// The constants here name the library and label the log lines, and the loader passes them to the
// shared KyvLibLoader steps: open, look up, report. The result code is the only sign of whether
// the table can be used.
constexpr const char* kTag = "KyvLibQuorinDof";
constexpr const char* kLoaderName = "KyvLibQuorinDofLoader";
constexpr const char* kLibraryFile = "libQuorinDoF.so";
}  // namespace

// Each lookup is given a reference to a field of the caller's own table, and the && chain stops at
// the first symbol that fails. Entries found before that point may already be set, so callers must
// treat the table as usable only after KYV_LIB_LOAD_OK.
int32_t KyvLibQuorinDofLoader(QuorinDofFuncTable_t* table) {
    using KyvLibLoader::loadSymbol;
    // Tested before the library is opened, so a null table causes neither a dlopen nor a log line.
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(kTag, kLoaderName, kLibraryFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // The lookup order is the library's own, not the table order.
    const bool found =
            loadSymbol(kTag, kLoaderName, handle, "QuorinOpenclBuf_create", table->QuorinOpenclBuf_create) &&
            loadSymbol(kTag, kLoaderName, handle, "QuorinOpenclBuf_destroy", table->QuorinOpenclBuf_destroy) &&
            loadSymbol(kTag, kLoaderName, handle, "QuorinDepthGlue_create", table->QuorinDepthGlue_create) &&
            loadSymbol(kTag, kLoaderName, handle, "QuorinDepthGlue_destroy", table->QuorinDepthGlue_destroy) &&
            loadSymbol(kTag, kLoaderName, handle, "resize_img", table->resize_img) &&
            loadSymbol(kTag, kLoaderName, handle, "dualCamEffectIntf_create", table->dualCamEffectIntf_create) &&
            loadSymbol(kTag, kLoaderName, handle, "dualCamEffectIntf_createEx", table->dualCamEffectIntf_createEx) &&
            loadSymbol(kTag, kLoaderName, handle, "dualCamEffectIntf_destroy", table->dualCamEffectIntf_destroy) &&
            loadSymbol(kTag, kLoaderName, handle, "dump_frame", table->dump_frame) &&
            loadSymbol(kTag, kLoaderName, handle, "dump_yuv", table->dump_yuv) &&
            loadSymbol(kTag, kLoaderName, handle, "QuorinDepthSceneIntf_create", table->QuorinDepthSceneIntf_create) &&
            loadSymbol(kTag, kLoaderName, handle, "QuorinDepthSceneIntf_destroy", table->QuorinDepthSceneIntf_destroy);
    // The handle stays open even after a missing symbol: the library is never closed.
    if (!found) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // Reached only when all twelve symbols were found.
    KyvLibLoader::logLoadSuccess(kTag, kLoaderName, kLibraryFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace KyvLibQuorinDofPrivate
}  // namespace kyv
