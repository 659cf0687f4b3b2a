// KyvMlModelBase: a machine-learning model as an algorithm adapter owned by the framework (load, configure, unload, schedule, results).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KyvAlgConfigBase.h"
#include "KyvMlModelResults.h"
#include "Kyv_Model_t.h"

namespace kyv {

class KyvMlFramework;
class KyvMlEngineIntf;

enum KyvMlModelResultsValidity_e : int32_t {
    KYV_ML_RESULTS_VALID = 0,
    KYV_ML_RESULTS_INVALID = 1,
};

// The contract between the framework and a model; KyvMlModel<> implements it.
//
// Threads and locks. load runs on a load worker, one run (init to
// updateResults) on an execution worker, configure and unload on the
// machine-learning thread; the model mutex (mModelLock) serialises them.
// The framework lock is taken before the model mutex, never after it. The
// scheduler reads the loaded and configured flags, the last run, the delay
// and the stored request's mode and priority under the framework lock; they
// are atomics or written only under both locks. Callbacks to the host are
// posted after the model mutex is released.
class KyvMlModelBase : public KyvAlgConfigBase {
public:
    // Last-run value of a model that never ran.
    static constexpr int64_t kNeverRun = INT64_MIN;

    inline static const std::string mDfltModelFileName = "model.dlc";
    inline static const std::string mDfltLabelsFileName = "labels.txt";
    inline static const std::string mDfltBoxPriorsFileName = "box_priors.dat";
    inline static const std::string mDfltBlackListFileName = "blacklist.txt";

    // framework: borrowed, outlives the model (null: every operation that
    // needs it answers 8).
    KyvMlModelBase(KyvMlFramework* framework, Kyv_algorithms_e id, const char* name, const char* version);
    ~KyvMlModelBase() override;

    // The adapter's forms of these three stay reachable beside the model's own.
    using KyvAlgConfigBase::cancelAsync;
    using KyvAlgConfigBase::copyResults;
    using KyvAlgConfigBase::updateResults;

    virtual int32_t load(Kyv_Model_t& request) = 0;
    virtual int32_t configure(Kyv_Model_t& request) = 0;
    virtual int32_t unload(Kyv_Model_t& request) = 0;
    virtual int64_t getPeriodNs() const = 0;
    virtual int32_t getPriority() const = 0;
    // Any thread, without the model mutex: ends the run in flight early; no
    // later run of the model reaches its network.
    virtual void cancelAsync() = 0;
    // Fills (valid) or invalidates the model's holder and posts the results
    // to the host after the model mutex is released.
    virtual int32_t updateResults(KyvMlModelResultsValidity_e validity) = 0;
    // Copies the model's holder into target (same algorithm id).
    virtual int32_t copyResults(std::shared_ptr<KyvMlModelResultsBase>& target) = 0;

    // Any thread (under the framework lock for the scheduler). Whether the
    // model is due at now (ns of the monotonic clock): never while the
    // single-execution delay runs, periodMs 0 never, -1 the model's own
    // period, -2 only when it never ran, otherwise periodMs since the last
    // run. A model that never ran is tested first, so no difference is
    // taken from the never-run value.
    bool isPeriodSatisfied(int64_t& now) const;

    // Any thread, no model lock held. Post the load-complete and results
    // callbacks; 8 without framework or engine, else the post status.
    int32_t postLoadComplete(Kyv_algorithms_e id, int32_t status);
    int32_t postResults(const Kyv_Model_Results_t& results, bool valid);

    bool isLoaded() const { return mLoaded.load(); }
    bool isConfigured() const { return mConfigured.load(); }
    // The stored request (framework lock or model mutex held).
    Kyv_Model_t getRequest() const;
    int64_t getLastRun() const { return mLastRun.load(); }
    void setLastRun(int64_t ns) { mLastRun.store(ns); }
    int64_t getSingleExecutionDelay() const { return mSingleExecutionDelay.load(); }
    void setSingleExecutionDelay(int64_t ns) { mSingleExecutionDelay.store(ns); }
    KyvMlFramework* getFramework() const { return mFramework; }

protected:
    // The framework's engine; null without framework or engine.
    KyvMlEngineIntf* getMlEngine() const;
    void setLoaded(bool loaded) { mLoaded.store(loaded); }
    void setConfigured(bool configured) { mConfigured.store(configured); }
    // Model mutex held.
    void setRequest_locked(const Kyv_Model_t& request);

    // The model mutex: leaf below the framework lock, above the wrapper's NN mutex.
    mutable std::mutex mModelLock;

private:
    KyvMlFramework* const mFramework;
    std::atomic<bool> mLoaded{false};
    std::atomic<bool> mConfigured{false};
    // Written under the model mutex and the framework lock; read under either.
    mutable std::mutex mRequestLock;  // leaf: guards mRequest for readers holding only one of them
    Kyv_Model_t mRequest;
    std::atomic<int64_t> mLastRun{kNeverRun};
    std::atomic<int64_t> mSingleExecutionDelay{0};
};

}  // namespace kyv
