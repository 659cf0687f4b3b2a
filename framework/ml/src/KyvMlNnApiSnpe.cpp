// KyvMlNnApiSnpe: loading, running and releasing networks through the runtime library's five entry points.
#include "KyvMlNnApiSnpe.h"

#include "KyvLibLoader.h"
#include "KyvMlLog.h"

#define LOG_TAG "KyvMlNnApiSnpe"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kLoaderTag = "KyvMlNnApiSnpeWrapper";

int32_t loadLibrary(KyvMlNnApiSnpeWrapperFuncTable_t* table) {
    void* handle = KyvLibLoader::openLibrary(kLoaderTag, "loadLibrary", KyvMlNnApiSnpe::kLibraryName);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    const bool all = KyvLibLoader::loadSymbol(kLoaderTag, "loadLibrary", handle, "load", table->load) &&
                     KyvLibLoader::loadSymbol(kLoaderTag, "loadLibrary", handle, "setLogging", table->setLogging) &&
                     KyvLibLoader::loadSymbol(kLoaderTag, "loadLibrary", handle, "execute", table->execute) &&
                     KyvLibLoader::loadSymbol(kLoaderTag, "loadLibrary", handle, "getResults", table->getResults) &&
                     KyvLibLoader::loadSymbol(kLoaderTag, "loadLibrary", handle, "unload", table->unload);
    if (!all) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KyvLibLoader::logLoadSuccess(kLoaderTag, "loadLibrary", KyvMlNnApiSnpe::kLibraryName);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

using Container = KyvLibLoader::KyvLibContainer<KyvMlNnApiSnpeWrapperFuncTable_t, &loadLibrary>;

class KyvMlNnApiSnpeFactory : public KyvMlNnApiFactory {
public:
    KyvMlNnApiSnpeFactory() { KyvMlNnApiBase::registerType(KYV_ML_EXEC_API_SNPE, KyvMlNnApiSnpe::kVersion, this); }
    std::unique_ptr<KyvMlNnApiBase> create_unique(KyvMlModelExecApi_e, std::string) override {
        return std::make_unique<KyvMlNnApiSnpe>();
    }
};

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
    unload_locked();
    mUnloaded = false;
    mHandle = functions->load(model.c_str(), labels.c_str(), boxPriors.c_str(), type.c_str(), std::move(layers),
                              std::move(dims), hw, performance, flag, strategy, logging);
    if (mHandle == nullptr) {
        KYV_LOGE("%s: network not loaded: %s", __func__, model.c_str());
        return false;
    }
    return true;
}

void KyvMlNnApiSnpe::setLogging(bool on) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s", __func__);
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return;
    }
    if (isDlLibraryValid_locked()) functions->setLogging(mHandle, on);
}

bool KyvMlNnApiSnpe::execute(std::vector<sp<KyvAdvBuffer>> inputs, std::vector<sp<KyvAdvBuffer>> outputs, int width,
                             int height, int left, int top, int stride, const std::vector<std::string>& tensors,
                             float threshold) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s: execDim=(%d,%d) offset(left=%d top=%d stride=%d) thresh=%.2f", __func__, width,
              height, left, top, stride, static_cast<double>(threshold));
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return false;
    }
    // A network released by unload is not run; that is no failure of the library.
    if (mUnloaded || !isDlLibraryValid_locked()) return false;
    const int32_t status = functions->execute(mHandle, std::move(inputs), std::move(outputs), width, height, left,
                                              top, stride, tensors, threshold);
    if (status != 0) {
        KYV_LOGE("%s: runtime execution failure: %d", __func__, status);
        return false;
    }
    return true;
}

std::shared_ptr<Kyv_Model_Results_t> KyvMlNnApiSnpe::getResults() {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s", __func__);
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions == nullptr) {
        KYV_LOGE("%s: unable to access SNPE wrapper", __func__);
        return nullptr;
    }
    if (mHandle == nullptr) return nullptr;
    // The runtime hands over a record made with new: it is owned and deleted here.
    std::unique_ptr<Kyv_Model_Results_t> record(functions->getResults(mHandle));
    if (record == nullptr) return nullptr;
    return std::make_shared<Kyv_Model_Results_t>(std::move(*record));
}

void KyvMlNnApiSnpe::unload() {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_RUNTIME, "%s", __func__);
    if (mHandle != nullptr) mUnloaded = true;
    unload_locked();
}

void KyvMlNnApiSnpe::unload_locked() {
    if (mHandle == nullptr) return;
    const KyvMlNnApiSnpeWrapperFuncTable_t* functions = table();
    if (functions != nullptr) functions->unload(mHandle);
    mHandle = nullptr;
}

bool KyvMlNnApiSnpe::isLoaded() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mHandle != nullptr;
}

}  // namespace kyv
