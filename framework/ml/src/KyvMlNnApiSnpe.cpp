// KyvMlNnApiSnpe: loading, running and releasing networks through the runtime library's five entry points.
#include "KyvMlNnApiSnpe.h"

#include <dlfcn.h>

#include "KyvLibLoader.h"
#include "KyvMlLog.h"
#include "KyvStatus.h"

// Binds the SNPE interface to a library opened at run time: loadLibrary fills a table of function
// pointers, a static factory registers the binding, and calls on a network go through that table.
// mLock serialises loading, logging, execution, results and release, and a run holds it until the
// library returns. cancel therefore takes only mCancelLock and reads mCancellable, a second copy
// of the handle that is set after a load and cleared before the release. Where both locks are
// needed, mLock is taken first.
#define LOG_TAG "KyvMlNnApiSnpe"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kLoaderTag = "KyvMlNnApiSnpeWrapper";
constexpr const char* kLoaderName = "loadLibrary";

// One entry point of the opened library into its table slot; false after
// the error line when the library lacks it.
template <typename Fn>
bool findEntryPoint(void* handle, const char* symbol, Fn& slot) {
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, kLoaderTag, "%s: load dynamic lib failed, func=%s", kLoaderName,
                            symbol);
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

int32_t KyvMlNnApiSnpeWrapperPrivate::loadLibrary(KyvMlNnApiSnpeWrapperFuncTable_t* table) {
    void* handle = KyvLibLoader::openLibrary(kLoaderTag, kLoaderName, KyvMlNnApiSnpe::kLibraryName);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // The chain stops at the first missing symbol, so after a failure the table may be only partly
    // filled and must not be used.
    const bool all = findEntryPoint(handle, "load", table->load) &&
                     findEntryPoint(handle, "setLogging", table->setLogging) &&
                     findEntryPoint(handle, "execute", table->execute) &&
                     findEntryPoint(handle, "getResults", table->getResults) &&
                     findEntryPoint(handle, "unload", table->unload);
    if (!all) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // A library without cancel still runs; its runs just end in their own time.
    table->cancel = reinterpret_cast<decltype(table->cancel)>(dlsym(handle, "cancel"));
    KyvLibLoader::logLoadSuccess(kLoaderTag, kLoaderName, KyvMlNnApiSnpe::kLibraryName);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

namespace {

using Container =
        KyvLibLoader::KyvLibContainer<KyvMlNnApiSnpeWrapperFuncTable_t, &KyvMlNnApiSnpeWrapperPrivate::loadLibrary>;

class KyvMlNnApiSnpeFactory : public KyvMlNnApiFactory {
public:
    KyvMlNnApiSnpeFactory() { KyvMlNnApiBase::registerType(KYV_ML_EXEC_API_SNPE, KyvMlNnApiSnpe::kVersion, this); }
    // The arguments can be ignored: the registry finds this factory only under the one interface
    // and version it registered.
    std::unique_ptr<KyvMlNnApiBase> create_unique(KyvMlModelExecApi_e, std::string) override {
        return std::make_unique<KyvMlNnApiSnpe>();
    }
};

// The registry keeps a plain pointer to this object, so it needs static storage. Its constructor
// registers it during static initialisation, before any lookup made from main.
const KyvMlNnApiSnpeFactory sSnpeFactory;

}  // namespace

KyvMlNnApiSnpe::KyvMlNnApiSnpe(const KyvMlNnApiSnpeWrapperFuncTable_t* table)
    : KyvMlNnApiBase(KYV_ML_EXEC_API_SNPE, kVersion), mTestTable(table) {}

KyvMlNnApiSnpe::~KyvMlNnApiSnpe() {
    // A network still held is released with its binding.
    std::lock_guard<std::mutex> lock(mLock);
    unload_locked();
}

const KyvMlNnApiSnpeWrapperFuncTable_t* KyvMlNnApiSnpe::libraryTable() { return Container::get(); }

// A table given to the constructor wins, and the library is then not opened. That table is not
// owned and must outlive the binding, because the destructor still releases through it.
const KyvMlNnApiSnpeWrapperFuncTable_t* KyvMlNnApiSnpe::table() const {
    return mTestTable != nullptr ? mTestTable : libraryTable();
}

bool KyvMlNnApiSnpe::load(const std::string& model, const std::string& labels, const std::string& boxPriors,
                          const std::string& type, std::vector<std::string> layers, std::vector<unsigned long> dims,
                          int hw, int performance, bool flag, KyvMlModelBufTypeStrategy_e strategy, bool logging) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s: model=%s labels=%s", __func__, model.c_str(), labels.c_str());
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return false;
    }
    // The old network goes only once the table is known to be there: without a table the previous
    // network stays loaded, while a failed load below leaves none.
    unload_locked();
    // Cleared before the outcome is known, so that after a failed load execute reports the missing
    // network instead of passing it over as a deliberate unload.
    mUnloaded = false;
    mHandle = functions->load(model.c_str(), labels.c_str(), boxPriors.c_str(), type.c_str(), std::move(layers),
                              std::move(dims), hw, performance, flag, strategy, logging);
    if (mHandle == nullptr) {
        KYV_LOGE("%s: network not loaded: %s", __func__, model.c_str());
        return false;
    }
    // The handle is published only now, so a cancel that arrives during the load finds null and
    // does nothing.
    std::lock_guard<std::mutex> cancelLock(mCancelLock);
    mCancellable = mHandle;
    return true;
}

void KyvMlNnApiSnpe::setLogging(bool on) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s", __func__);
    if (!isDlLibraryValid_locked()) return;
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return;
    }
    functions->setLogging(mHandle, on);
}

// Holds mLock for the whole run, so a load or unload from another thread waits for its end. False
// covers a released network, a missing library, a cancelled run and a failure alike; only the last
// of these and the missing library are logged.
bool KyvMlNnApiSnpe::execute(std::vector<sp<KyvAdvBuffer>> inputs, std::vector<sp<KyvAdvBuffer>> outputs, int width,
                             int height, int left, int top, int stride, const std::vector<std::string>& tensors,
                             float threshold) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s: execDim=(%d,%d) offset(left=%d top=%d stride=%d) thresh=%.2f", __func__, width,
              height, left, top, stride, static_cast<double>(threshold));
    // A network released by unload is not run; that is no failure of the library.
    if (mUnloaded || !isDlLibraryValid_locked()) return false;
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return false;
    }
    const int32_t status = functions->execute(mHandle, std::move(inputs), std::move(outputs), width, height, left,
                                              top, stride, tensors, threshold);
    // A cancelled run is no failure of the library: the wrapper reports it.
    if (status == KYV_CANCELED) return false;
    if (status != 0) {
        KYV_LOGE("%s: runtime execution failure: %d", __func__, status);
        return false;
    }
    return true;
}

std::shared_ptr<Kyv_Model_Results_t> KyvMlNnApiSnpe::getResults() {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s", __func__);
    if (mHandle == nullptr) return nullptr;
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return nullptr;
    }
    // The runtime hands over a record made with new: it is owned and deleted here.
    std::unique_ptr<Kyv_Model_Results_t> record(functions->getResults(mHandle));
    if (record == nullptr) return nullptr;
    // The contents move into a new object under shared ownership; the runtime's own record is
    // deleted when this scope ends.
    return std::make_shared<Kyv_Model_Results_t>(std::move(*record));
}

void KyvMlNnApiSnpe::unload() {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s", __func__);
    // Set only when a network was held. An unload with nothing loaded leaves the flag alone, so a
    // later execute still logs the missing network.
    if (mHandle != nullptr) mUnloaded = true;
    unload_locked();
}

// The caller holds mLock. Taking mCancelLock waits for a cancel already inside the library, so the
// network is not released under it. mUnloaded is left to the callers, since load and the
// destructor release through here too.
void KyvMlNnApiSnpe::unload_locked() {
    if (mHandle == nullptr) return;
    {
        // No cancel reaches the network from here on.
        std::lock_guard<std::mutex> cancelLock(mCancelLock);
        mCancellable = nullptr;
    }
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions != nullptr) functions->unload(mHandle);
    mHandle = nullptr;
}

// Must not take mLock: execute holds it during the run, so the cancel would wait for the very run
// it is to stop. mCancelLock is kept across the library call so that the handle stays valid.
void KyvMlNnApiSnpe::cancel() {
    std::lock_guard<std::mutex> cancelLock(mCancelLock);
    if (mCancellable == nullptr) return;
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions != nullptr && functions->cancel != nullptr) functions->cancel(mCancellable);
}

// Waits while a run is in progress, because execute holds the same lock.
bool KyvMlNnApiSnpe::isLoaded() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mHandle != nullptr;
}

}  // namespace kyv
