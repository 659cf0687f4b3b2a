// KyvLibArcsoftMem: opens the vendor's memory library and fills its function table.
#include "KyvLibArcsoftMem.h"

#include "KyvLibLoader.h"

namespace kyv {

// Opens the memory library and hands over its four functions as one complete set, logging under
// the caller's tag and loader name. The handle is neither returned nor closed, so the library
// stays loaded and the pointers remain usable.
int32_t kyvLoadArcsoftMemLib(KyvArcsoftMemFunctionTable* table, const char* tag, const char* loaderName) {
    constexpr const char* kFile = "libmpbase.so";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(tag, loaderName, kFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // Lookups fill a local table first, so the caller's table is untouched unless all four symbols
    // are found.
    KyvArcsoftMemFunctionTable loaded;
    if (!KyvLibLoader::loadSymbol(tag, loaderName, handle, "MMemAlloc", loaded.MMemAlloc) ||
        !KyvLibLoader::loadSymbol(tag, loaderName, handle, "MMemFree", loaded.MMemFree) ||
        !KyvLibLoader::loadSymbol(tag, loaderName, handle, "MMemMgrCreate", loaded.MMemMgrCreate) ||
        !KyvLibLoader::loadSymbol(tag, loaderName, handle, "MMemMgrDestroy", loaded.MMemMgrDestroy)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    *table = loaded;
    KyvLibLoader::logLoadSuccess(tag, loaderName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace kyv
