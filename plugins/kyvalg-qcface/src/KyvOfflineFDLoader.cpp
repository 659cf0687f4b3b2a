// KyvOfflineFDLoader: opening the offline face-detection library (the local copy first) and checking its version.
#include "KyvOfflineFDLoader.h"

#include <dlfcn.h>

#include <cstring>

#include "KyvAlgDebugIndex.h"
#include "KyvDebugGlobals.h"

// Fills the function table of the face-detection library and compares the version that the library
// reports with the expected one. The loader tries two file names in turn and hands over the table
// only when all four functions were found. The version check goes through get(), so it needs a
// loaded table and answers false without one.
#define LOG_TAG "KYV_FaceDetectOffline2"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr const char* kLocalFile = "libkyv-qc-fd-offline_local.so";
constexpr const char* kSystemFile = "libkyv-qc-fd-offline.so";
}  // namespace

int32_t KyvOfflineFDLoader(KyvOfflineFDFuncTable_t* table) {
    constexpr const char* kName = "KyvOfflineFDLoader";
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KYV_LOGD("%s: loading %s", kName, kLocalFile);
    void* handle = ::dlopen(kLocalFile, RTLD_LAZY);
    if (handle == nullptr) {
        // The message has to be fetched before the next dlopen, which can replace it. dlerror()
        // may return null, hence the "unknown" in the log.
        const char* error = ::dlerror();
        // Written on every device without the local copy, which then uses the system library.
        KYV_LOGE("%s: %s. switch to load dynamic lib %s", kName, error != nullptr ? error : "unknown", kSystemFile);
        handle = ::dlopen(kSystemFile, RTLD_LAZY);
        if (handle == nullptr) {
            error = ::dlerror();
            KYV_LOGE("%s: dlopen failure for %s and %s: %s", kName, kLocalFile, kSystemFile,
                     error != nullptr ? error : "unknown");
            return KyvLibLoader::KYV_LIB_LOAD_FAILED;
        }
    }
    // Symbols are collected in a local table first, so a missing one leaves the caller's table as
    // it was. The chain stops at the first name that fails.
    KyvOfflineFDFuncTable_t loaded;
    if (!KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "QcFdCreate", loaded.QcFdCreate) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "QcFdProcess", loaded.QcFdProcess) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "QcFdDestroy", loaded.QcFdDestroy) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, kName, handle, "GetVersion", loaded.GetVersion)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    *table = loaded;
    KyvLibLoader::logLoadSuccess(LOG_TAG, kName, kSystemFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

bool KyvOfflineFDLibContainer::checkVersion() {
    const KyvOfflineFDFuncTable_t* table = get();
    if (table == nullptr) return false;
    const char* version = table->GetVersion();
    // The whole string has to be equal: "1.0" would not match "1.0.0". A null version counts as a
    // mismatch.
    const bool match = version != nullptr && std::strcmp(version, kVersion) == 0;
    if (kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT)) {
        KYV_LOGD("%s: Version:%s, offlinefd lib version :%s", __func__, version != nullptr ? version : "(null)",
                 kVersion);
    }
    return match;
}

}  // namespace kyv
