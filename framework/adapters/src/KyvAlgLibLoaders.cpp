// Loaders of the plug-ins opened by file name: depth effect, ClearSight fusion, depth map, ZodArize.
#include "KyvAlgLibLoaders.h"

#include "KyvBSDepthEffectWrapper.h"
#include "KyvClearSightWrapper.h"
#include "KyvDDMWrapper.h"

namespace kyv {

namespace {

// The steps every loader follows; verb is the wording of its first line.
template <typename Fn>
int32_t loadFactory(const char* tag, const char* loaderName, const char* file, const char* verb, const char* symbol,
                    Fn& slot) {
    // Both failures, a library that does not open and a symbol that is not found, return the same
    // KYV_LIB_LOAD_FAILED, so the return value alone does not tell them apart.
    void* handle = KyvLibLoader::openLibrary(tag, loaderName, file, verb);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // slot refers to the entry inside the caller's table, and its type Fn is deduced from that
    // entry. The table's declaration therefore fixes the signature under which the plug-in's
    // function will be called.
    if (!KyvLibLoader::loadSymbol(tag, loaderName, handle, symbol, slot)) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KyvLibLoader::logLoadSuccess(tag, loaderName, file);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace

// table is dereferenced to bind the entry before the library is opened, so each of these loaders
// needs a valid table from its caller.
int32_t kyvBSDepthLoader(KyvBSDepthFunctionTable* table) {
    return loadFactory("KyvAlgBSDepthEffectConfig", __func__, "libkyvalg-bsbokeh.so", "loading",
                       "makeKyvBSDepthEffectWrapper", table->makeKyvBSDepthEffectWrapper);
}

int32_t kyvClearSightLoader(KyvClearSightWrapperFunctionTable* table) {
    return loadFactory("KyvAlgClearSightConfig", __func__, "libkyvalg-qcfusion.so", "load",
                       "makeKyvClearSightWrapper", table->makeKyvClearSightWrapper);
}

int32_t kyvDDMWrapperLoader(KyvDDMFunctionTable* table) {
    return loadFactory("KyvAlgDDMConfig", __func__, "libkyvalg-qcddm.so", "load", "makeKyvDDMWrapper",
                       table->makeKyvDDMWrapper);
}

// The library's file name and the entry point's name differ here, so neither string can be derived
// from the other.
int32_t kyvZodArizeWrapper(KyvZodArizeWrapperFunctionTable* table) {
    return loadFactory("KyvAlgZodArizeConfig", __func__, "libkyvalg-qcfocus.so", "loading",
                       "makeKyvZodArizeWrapper", table->makeKyvZodArizeWrapper);
}

}  // namespace kyv
