// KyvLibLoader: the opening and symbol lookup steps shared by every library loader.
#include "KyvLibLoader.h"

#include <dlfcn.h>

#include "android/log.h"

namespace kyv {
namespace KyvLibLoader {

// Wraps dlopen and dlsym with logging for the library loaders. A loader gets a handle from
// openLibrary, resolves names against it and ends with logLoadSuccess; failures are logged and
// come back as null. isBareFileName stands apart and accepts only a name without a directory part.
bool isBareFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

void* openLibrary(const char* tag, const char* loaderName, const char* file, const char* verb) {
    __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: %s %s", loaderName, verb, file);
    if (file == nullptr || file[0] == '\0') {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: dlopen failure for %s: %s", loaderName,
                            "(none)", "no library name");
        return nullptr;
    }
    void* handle = dlopen(file, RTLD_LAZY);
    if (handle == nullptr) {
        // Reading dlerror also clears it, so the text is fetched once and kept for both the null
        // test and the log.
        const char* error = dlerror();
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: dlopen failure for %s: %s", loaderName,
                            file, error != nullptr ? error : "unknown error");
    }
    return handle;
}

void* lookupSymbol(const char* tag, const char* loaderName, void* handle, const char* symbol) {
    __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: dlsym %s", loaderName, symbol);
    // A null handle skips dlsym, because where RTLD_DEFAULT is null the call would search the
    // libraries already loaded instead of failing.
    void* address = handle != nullptr ? dlsym(handle, symbol) : nullptr;
    if (address == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: load dynamic lib failed, func=%s",
                            loaderName, symbol);
    }
    return address;
}

void logLoadSuccess(const char* tag, const char* loaderName, const char* file) {
    __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: load success for %s", loaderName, file);
}

}  // namespace KyvLibLoader
}  // namespace kyv
