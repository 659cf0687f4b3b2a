// The plug-ins the main library opens by file name: their loaders and process-wide function tables.
#pragma once

#include <cstdint>

#include "KyvAlgWrapperParent.h"
#include "KyvLibLoader.h"
#include "StrongPointer.h"

namespace kyv {

// Function tables of the plug-ins, each holding the plug-in's factory
// (defined by the plug-ins' interface headers).
struct KyvBSDepthFunctionTable;           // libkyvalg-bsbokeh, "makeKyvBSDepthEffectWrapper"
struct KyvClearSightWrapperFunctionTable; // libkyvalg-qcfusion, "makeKyvClearSightWrapper"
struct KyvDDMFunctionTable;               // libkyvalg-qcddm, "makeKyvDDMWrapper"

// The ZodArize plug-in (libkyvalg-qcfocus) has no interface header yet; its
// factory is typed here over declared names.
class KyvZodArizeWrapper;
class KyvZodArizeInParams;
class KyvZodArizeOutParams;
template <typename In, typename Out>
class KyvAlgorithmInterface;
using KyvZodArizeInterface = KyvAlgorithmInterface<KyvZodArizeInParams, KyvZodArizeOutParams>;
using KyvZodArizeWrapperFactory_t = sp<KyvZodArizeWrapper> (*)(KyvAlgWrapperParent* parent,
                                                               const sp<KyvZodArizeInterface>& interface);
struct KyvZodArizeWrapperFunctionTable {
    KyvZodArizeWrapperFactory_t makeKyvZodArizeWrapper = nullptr;
};

// Loaders: open the plug-in by file name, look its factory up and fill the
// table; KYV_LIB_LOAD_OK, or KYV_LIB_LOAD_FAILED with one error line when
// the library or the symbol is missing (a library opened stays open). Called
// only by the containers below, once per process.
int32_t kyvBSDepthLoader(KyvBSDepthFunctionTable* table);
int32_t kyvClearSightLoader(KyvClearSightWrapperFunctionTable* table);
int32_t kyvDDMWrapperLoader(KyvDDMFunctionTable* table);
int32_t kyvZodArizeWrapper(KyvZodArizeWrapperFunctionTable* table);

// Any thread: get() loads on first use and answers the table, or null for
// good when the plug-in could not be loaded. The adapters that need a
// plug-in make their wrapper through its factory; without a table they stay
// without wrapper.
using KyvBSDepthLib = KyvLibLoader::KyvLibContainer<KyvBSDepthFunctionTable, &kyvBSDepthLoader>;
using KyvClearSightLib = KyvLibLoader::KyvLibContainer<KyvClearSightWrapperFunctionTable, &kyvClearSightLoader>;
using KyvDDMLib = KyvLibLoader::KyvLibContainer<KyvDDMFunctionTable, &kyvDDMWrapperLoader>;
using KyvZodArizeLib = KyvLibLoader::KyvLibContainer<KyvZodArizeWrapperFunctionTable, &kyvZodArizeWrapper>;

}  // namespace kyv
