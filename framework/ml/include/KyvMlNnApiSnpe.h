// KyvMlNnApiSnpe: the binding to the network runtime library libkyvalg-qcsnpe.so, opened by name once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvMlNnApiBase.h"

namespace kyv {

// The five entry points of the runtime library, in the order they are looked
// up, and cancel, null for a library without it.
struct KyvMlNnApiSnpeWrapperFuncTable_t {
    void* (*load)(const char*, const char*, const char*, const char*, std::vector<std::string>,
                  std::vector<unsigned long>, int, int, bool, int, bool) = nullptr;
    void (*setLogging)(void*, bool) = nullptr;
    int32_t (*execute)(void*, std::vector<sp<KyvAdvBuffer>>, std::vector<sp<KyvAdvBuffer>>, int, int, int, int,
                       int, const std::vector<std::string>&, float) = nullptr;
    Kyv_Model_Results_t* (*getResults)(void*) = nullptr;
    void (*unload)(void*) = nullptr;
    void (*cancel)(void*) = nullptr;
};

namespace KyvMlNnApiSnpeWrapperPrivate {
// Any thread, through the process-wide container only (tests: directly).
// Opens the runtime library by name and fills table with its five entry
// points; 0, or 4 when the library or one of them is missing (the library
// then stays open). cancel is taken when the library has it.
int32_t loadLibrary(KyvMlNnApiSnpeWrapperFuncTable_t* table);
}  // namespace KyvMlNnApiSnpeWrapperPrivate

// Registered for "snpe" and "1.25.1". Operations reach the library through
// the process-wide table (loaded on first use, never retried after a
// failure); tests hand a table of their own instead.
class KyvMlNnApiSnpe : public KyvMlNnApiBase {
public:
    static constexpr const char* kLibraryName = "libkyvalg-qcsnpe.so";
    static constexpr const char* kVersion = "1.25.1";

    // table: null for the library's process-wide table; otherwise borrowed
    // for the binding's life.
    explicit KyvMlNnApiSnpe(const KyvMlNnApiSnpeWrapperFuncTable_t* table = nullptr);
    ~KyvMlNnApiSnpe() override;

    bool load(const std::string& model, const std::string& labels, const std::string& boxPriors,
              const std::string& type, std::vector<std::string> layers, std::vector<unsigned long> dims, int hw,
              int performance, bool flag, KyvMlModelBufTypeStrategy_e strategy, bool logging) override;
    void setLogging(bool on) override;
    bool execute(std::vector<sp<KyvAdvBuffer>> inputs, std::vector<sp<KyvAdvBuffer>> outputs, int width, int height,
                 int left, int top, int stride, const std::vector<std::string>& tensors, float threshold) override;
    std::shared_ptr<Kyv_Model_Results_t> getResults() override;
    void unload() override;
    bool isLoaded() const override;
    void cancel() override;

    // Any thread. The library's table, opening it on first use; null when
    // it could not be opened or lacks an entry point.
    static const KyvMlNnApiSnpeWrapperFuncTable_t* libraryTable();

private:
    const KyvMlNnApiSnpeWrapperFuncTable_t* table() const;
    void unload_locked();

    const KyvMlNnApiSnpeWrapperFuncTable_t* const mTestTable;
    bool mUnloaded = false;  // the network was released by unload: runs are refused without an error line
    // A leaf lock, taken inside the binding mutex by load and unload and
    // alone by cancel: the network a cancel may reach, null outside the
    // window from a load to the release of its network.
    std::mutex mCancelLock;
    void* mCancellable = nullptr;
};

}  // namespace kyv
