// KyvLibLoader: process-wide function tables of libraries opened at run time by file name.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KyvAlgExport.h"

namespace kyv {
namespace KyvLibLoader {

// Loader results.
constexpr int32_t KYV_LIB_LOAD_OK = 0;
constexpr int32_t KYV_LIB_LOAD_FAILED = 4;

// The steps every loader follows, with the loader's own log tag and name.
// Opens file with lazy binding after the debug line "<loaderName>: <verb>
// <file>" ("loading" by default). Returns the handle, or null after the error
// "%s: dlopen failure for %s: %s". A library is never closed.
KYV_ALG_EXPORT void* openLibrary(const char* tag, const char* loaderName, const char* file,
                                 const char* verb = "loading");
// Looks symbol up after the debug line "%s: dlsym %s". Returns its address,
// or null after the error "%s: load dynamic lib failed, func=%s".
KYV_ALG_EXPORT void* lookupSymbol(const char* tag, const char* loaderName, void* handle,
                                  const char* symbol);
// lookupSymbol into a typed table slot; false (slot untouched) when missing.
template <typename Fn>
bool loadSymbol(const char* tag, const char* loaderName, void* handle, const char* symbol,
                Fn& slot) {
    void* address = lookupSymbol(tag, loaderName, handle, symbol);
    if (address == nullptr) return false;
    slot = reinterpret_cast<Fn>(address);
    return true;
}
// The closing debug line "%s: load success for %s".
KYV_ALG_EXPORT void logLoadSuccess(const char* tag, const char* loaderName, const char* file);
// True when name is a plain file name (not empty, no '/', not "." or ".."),
// so that the loader's search path alone decides which file opens. Names that
// come from configuration go through this before openLibrary.
KYV_ALG_EXPORT bool isBareFileName(const std::string& name);

// Holds the function table of one library for the whole process. loader
// fills the table it is given and returns KYV_LIB_LOAD_OK when the library
// opened and every entry point was found, KYV_LIB_LOAD_FAILED otherwise.
//
// get() may be called from any thread. The first call runs the loader under
// mMutex; the table is published only once completely filled, and later
// calls read it without the lock. A failed load is never tried again: get()
// then returns null without logging, and each caller reports its own failure.
template <typename Table, int32_t (*loader)(Table*)>
class KYV_ALG_EXPORT KyvLibContainer {
public:
    KyvLibContainer() = delete;

    // The loaded table, or null when the library could not be loaded.
    static Table* get() {
        Table* table = mFunctionTable.load(std::memory_order_acquire);
        if (table != nullptr) return table;
        std::lock_guard<std::mutex> lock(mMutex);
        table = mFunctionTable.load(std::memory_order_relaxed);
        if (table == nullptr && !loadAttempted) {
            const int32_t status = loader(&functionTableObj);
            loadAttempted = true;
            if (status == KYV_LIB_LOAD_OK) {
                table = &functionTableObj;
                mFunctionTable.store(table, std::memory_order_release);
            }
        }
        return table;
    }

private:
    static inline std::atomic<Table*> mFunctionTable{nullptr};
    static inline Table functionTableObj{};
    static inline bool loadAttempted = false;  // guarded by mMutex
    static inline std::mutex mMutex;
};

// The same holder for a library whose file name comes from configuration
// ("lib-name"). Callers name the library with setName and then call get().
// Each name is loaded at most once, into a table of its own: a rename never
// touches a table that earlier callers still use, and returning to a name
// finds its table (or its failure) again.
template <typename Table, int32_t (*loader)(Table*, const std::string&)>
class KYV_ALG_EXPORT KyvLibContainerWithLibName {
public:
    KyvLibContainerWithLibName() = delete;

    // Any thread. Selects the library that get() answers for; the same name
    // changes nothing.
    static void setName(const std::string& name) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (name == mLibName) return;
        mLibName = name;
        auto it = sTables.find(name);
        Table* table = (it != sTables.end() && it->second.loaded) ? it->second.table.get() : nullptr;
        mFunctionTable.store(table, std::memory_order_release);
    }

    // Any thread. The table of the selected library, loading it on first
    // use; null when no name is set or the library could not be loaded.
    static Table* get() {
        Table* table = mFunctionTable.load(std::memory_order_acquire);
        if (table != nullptr) return table;
        std::lock_guard<std::mutex> lock(mMutex);
        table = mFunctionTable.load(std::memory_order_relaxed);
        if (table != nullptr || mLibName.empty()) return table;
        Entry& entry = sTables[mLibName];
        if (entry.attempted) return nullptr;
        entry.attempted = true;
        entry.table = std::make_unique<Table>();
        if (loader(entry.table.get(), mLibName) != KYV_LIB_LOAD_OK) return nullptr;
        entry.loaded = true;
        table = entry.table.get();
        mFunctionTable.store(table, std::memory_order_release);
        return table;
    }

private:
    struct Entry {
        std::unique_ptr<Table> table;  // kept for the life of the process
        bool attempted = false;
        bool loaded = false;
    };

    static inline std::atomic<Table*> mFunctionTable{nullptr};  // table of mLibName
    static inline std::mutex mMutex;                            // guards the two below
    static inline std::string mLibName;
    static inline std::map<std::string, Entry> sTables;
};

}  // namespace KyvLibLoader
}  // namespace kyv
