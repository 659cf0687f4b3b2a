// KyvOfflineFDFuncTable_t: the offline face-detection library's function table, its loader and its container.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvLibLoader.h"

namespace kyv {

// The four entry points, in table order.
struct KyvOfflineFDFuncTable_t {
    int32_t (*QcFdCreate)(void**, const int32_t*) = nullptr;
    int32_t (*QcFdProcess)(void*, const uint8_t*, int32_t, int32_t) = nullptr;
    int32_t (*QcFdDestroy)(void**) = nullptr;
    const char* (*GetVersion)() = nullptr;
};

// Opens "libkyv-qc-fd-offline_local.so", else "libkyv-qc-fd-offline.so"
// (lazy binding), and resolves the four entry points in table order. 0, or
// 4 after one error line naming both files or the first missing entry point.
KYV_ALG_EXPORT int32_t KyvOfflineFDLoader(KyvOfflineFDFuncTable_t* table);

// The table for the whole process: loaded on first use, never retried after
// a failure, never closed. Any thread.
class KYV_ALG_EXPORT KyvOfflineFDLibContainer
    : public KyvLibLoader::KyvLibContainer<KyvOfflineFDFuncTable_t, &KyvOfflineFDLoader> {
public:
    // The interface version this plug-in works with.
    static constexpr const char* kVersion = "01.00.000";
    // True when the library is loaded and its version text is kVersion,
    // byte for byte.
    static bool checkVersion();
};

}  // namespace kyv
