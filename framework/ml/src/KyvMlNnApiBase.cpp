// KyvMlNnApiBase: the registry of runtime bindings.
#include "KyvMlNnApiBase.h"

#include "KyvMlLog.h"

#define LOG_TAG "KyvMlNnApiBase"
#include "KyvLog.h"

namespace kyv {

KyvMlNnApiBase::KyvMlNnApiBase(KyvMlModelExecApi_e api, std::string version)
    : mApi(api), mVersion(std::move(version)) {}

KyvMlNnApiBase::~KyvMlNnApiBase() = default;

std::map<std::string, KyvMlNnApiFactory*>& KyvMlNnApiBase::get_factory_instance() {
    static std::map<std::string, KyvMlNnApiFactory*> registry;
    return registry;
}

std::mutex& KyvMlNnApiBase::registryLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// The registry key of an interface and version; false for an interface
// without a name (no binding can be registered for it). Its own names, not
// the parameters' table: registration runs during static initialisation,
// when that table may not be built yet.
bool keyOf(KyvMlModelExecApi_e api, const std::string& version, std::string& key) {
    switch (api) {
        case KYV_ML_EXEC_API_SNPE: key = "snpe" + version; return true;
        case KYV_ML_EXEC_API_ANDROID: key = "android" + version; return true;
        case KYV_ML_EXEC_API_NNLIB: key = "nnlib" + version; return true;
        default: return false;
    }
}

}  // namespace

void KyvMlNnApiBase::registerType(KyvMlModelExecApi_e api, const std::string& version, KyvMlNnApiFactory* factory) {
    std::string key;
    if (!keyOf(api, version, key)) {
        KYV_LOGE("%s: no name for NN API %d", __func__, api);
        return;
    }
    // Written under the binding's tag: registrations come from the bindings' own factories.
    if ((gKyvLogML.load() & KYV_LOGML_RUNTIME) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, "KyvMlNnApiSnpe", "%s: reg NN API %d %s as \"%s\"", __func__, api,
                            version.c_str(), key.c_str());
    }
    std::lock_guard<std::mutex> lock(registryLock());
    get_factory_instance()[key] = factory;
}

std::unique_ptr<KyvMlNnApiBase> KyvMlNnApiBase::create_unique(KyvMlModelExecApi_e api, const std::string& version) {
    std::string key;
    if (!keyOf(api, version, key)) return nullptr;
    KyvMlNnApiFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryLock());
        const auto& registry = get_factory_instance();
        const auto it = registry.find(key);
        if (it != registry.end()) factory = it->second;
    }
    return factory == nullptr ? nullptr : factory->create_unique(api, version);
}

bool KyvMlNnApiBase::isDlLibraryValid_locked() const {
    if (mHandle != nullptr) return true;
    KYV_LOGE("%s: NN library %s, version %s, not in memory", __func__,
             KyvMlModelParametersBase::toStringApi(mApi).c_str(), mVersion.c_str());
    return false;
}

}  // namespace kyv
