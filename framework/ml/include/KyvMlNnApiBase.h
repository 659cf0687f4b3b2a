// KyvMlNnApiBase: the binding of a model wrapper to a neural-network runtime, chosen by execution interface and version from a registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvMlModelParametersBase.h"
#include "Kyv_Model_Results_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvMlNnApiBase;

class KyvMlNnApiFactory {
public:
    virtual ~KyvMlNnApiFactory() = default;
    virtual std::unique_ptr<KyvMlNnApiBase> create_unique(KyvMlModelExecApi_e api, std::string version) = 0;
};

// Owned by one model wrapper. Every operation takes the binding mutex, which
// lies inside the wrapper's NN mutex. A binding holds at most one network.
class KyvMlNnApiBase {
public:
    KyvMlNnApiBase(KyvMlModelExecApi_e api, std::string version);
    virtual ~KyvMlNnApiBase();
    KyvMlNnApiBase(const KyvMlNnApiBase&) = delete;
    KyvMlNnApiBase& operator=(const KyvMlNnApiBase&) = delete;

    // Loads a network; true when the runtime handed back a network (a
    // network that did not load is reported here, not at the first run).
    virtual bool load(const std::string& model, const std::string& labels, const std::string& boxPriors,
                      const std::string& type, std::vector<std::string> layers, std::vector<unsigned long> dims,
                      int hw, int performance, bool flag, KyvMlModelBufTypeStrategy_e strategy, bool logging) = 0;
    virtual void setLogging(bool on) = 0;
    // Runs the loaded network on the window; true only when the runtime
    // reports success.
    virtual bool execute(std::vector<sp<KyvAdvBuffer>> inputs, std::vector<sp<KyvAdvBuffer>> outputs, int width,
                         int height, int left, int top, int stride, const std::vector<std::string>& tensors,
                         float threshold) = 0;
    // A copy of the last run's results; empty when none.
    virtual std::shared_ptr<Kyv_Model_Results_t> getResults() = 0;
    virtual void unload() = 0;
    // Whether a network is loaded.
    virtual bool isLoaded() const = 0;
    // Any thread, without the binding mutex (a run holds it). The loaded
    // network's run in flight ends at the runtime's next layer boundary and
    // later runs of that network are refused (execute false); returns at
    // once. Nothing for a runtime that cannot cancel or without a network.
    virtual void cancel() {}

    KyvMlModelExecApi_e getApi() const { return mApi; }
    const std::string& getVersion() const { return mVersion; }

    // Any thread; registration during static initialisation. The key is the
    // interface's name followed by the version ("snpe1.25.1"); a later
    // registration under a key replaces the earlier.
    static void registerType(KyvMlModelExecApi_e api, const std::string& version, KyvMlNnApiFactory* factory);
    // Any thread. The binding registered for the interface and version; null
    // for a key nobody registered.
    static std::unique_ptr<KyvMlNnApiBase> create_unique(KyvMlModelExecApi_e api, const std::string& version);

protected:
    // True when a network is held; otherwise one error line.
    bool isDlLibraryValid_locked() const;

    mutable std::mutex mLock;  // the binding mutex
    void* mHandle = nullptr;   // the runtime's network; null = none

private:
    static std::map<std::string, KyvMlNnApiFactory*>& get_factory_instance();
    static std::mutex& registryLock();

    const KyvMlModelExecApi_e mApi;
    const std::string mVersion;
};

}  // namespace kyv
