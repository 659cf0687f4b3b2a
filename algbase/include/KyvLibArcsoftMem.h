// The function table of the vendor's memory library "libmpbase.so" and its one loader, shared by the plug-ins that use it.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"

namespace kyv {

// Entry points of the memory library, in table order: a block from the
// process heap, and a memory manager carved out of such a block. The vendor's
// handles are plain pointers.
struct KyvArcsoftMemFunctionTable {
    void* (*MMemAlloc)(void* manager, int64_t bytes) = nullptr;
    void (*MMemFree)(void* manager, void* block) = nullptr;
    void* (*MMemMgrCreate)(void* block, int64_t bytes) = nullptr;
    void (*MMemMgrDestroy)(void* manager) = nullptr;
};

// Opens "libmpbase.so" by bare file name and resolves the four symbols in
// table order into a local table, copied into table only when all were
// found: KYV_LIB_LOAD_OK, or KYV_LIB_LOAD_FAILED after one error line (a null
// table fails silently). Its lines carry the caller's log tag and loader name.
// Each plug-in wraps it in a loader of its own and keeps its own container.
KYV_ALG_EXPORT int32_t kyvLoadArcsoftMemLib(KyvArcsoftMemFunctionTable* table, const char* tag,
                                            const char* loaderName);

}  // namespace kyv
