// KyvMlModelBase: the schedule test of a model and the callbacks it posts to the host.
#include "KyvMlModelBase.h"

#include "KyvCallback.h"
#include "KyvMlEngineIntf.h"
#include "KyvMlFramework.h"
#include "KyvMlLog.h"
#include "KyvStatus.h"

// Decides whether a model is due to run and posts its load status and results to the host. The
// schedule test combines the last run time, a hold-off and the requested period. The request is
// shared between threads under mRequestLock and is read as a copy. Callbacks need the engine,
// which is reached through the framework; if either is null, posting returns KYV_OBJECT_MISSING.
#define LOG_TAG "KyvMlModelBase"
#include "KyvLog.h"

namespace kyv {

KyvMlModelBase::KyvMlModelBase(KyvMlFramework* framework, Kyv_algorithms_e id, const char* name,
                               const char* version)
    : KyvAlgConfigBase(nullptr, id, name, version), mFramework(framework) {
    mRequest.parameters.clear();
}

KyvMlModelBase::~KyvMlModelBase() = default;

// The order of the tests matters: hold-off, never, first run, once, then the period. The
// comparison is strict, so with periodMs 100 a model is not yet due at exactly 100000000 ns after
// its last run.
bool KyvMlModelBase::isPeriodSatisfied(int64_t& now) const {
    const int64_t lastRun = mLastRun.load();
    const bool neverRun = lastRun == kNeverRun;
    const int64_t delay = mSingleExecutionDelay.load();
    // A model that never ran has no hold-off to wait out.
    if (!neverRun && delay >= 1 && now - lastRun <= delay) return false;
    const int32_t periodMs = getRequest().periodMs;
    // Tested ahead of the first-run shortcut, or a model set to never would still run once.
    if (periodMs == Kyv_Model_t::kPeriodNever) return false;
    if (neverRun) return true;
    if (periodMs == Kyv_Model_t::kPeriodOnce) return false;
    // Widened before the multiplication: 3000 ms is 3000000000 ns, too much for an int32_t.
    const int64_t periodNs =
            periodMs == Kyv_Model_t::kPeriodDefault ? getPeriodNs() : static_cast<int64_t>(periodMs) * 1000000;
    return now - lastRun > periodNs;
}

Kyv_Model_t KyvMlModelBase::getRequest() const {
    std::lock_guard<std::mutex> lock(mRequestLock);
    return mRequest;
}

// Takes mRequestLock itself, so the caller must not already hold that mutex.
void KyvMlModelBase::setRequest_locked(const Kyv_Model_t& request) {
    std::lock_guard<std::mutex> lock(mRequestLock);
    mRequest = request;
}

KyvMlEngineIntf* KyvMlModelBase::getMlEngine() const {
    return mFramework == nullptr ? nullptr : mFramework->getEngine();
}

int32_t KyvMlModelBase::postLoadComplete(Kyv_algorithms_e id, int32_t status) {
    KYV_LOGML(KYV_LOGML_STATE, "%s", __func__);
    if (mFramework == nullptr) {
        KYV_LOGE("%s: missing framework", __func__);
        return KYV_OBJECT_MISSING;
    }
    KyvMlEngineIntf* engine = mFramework->getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    KyvCallbackModelLoadComplete callback(engine, kyvMlModelOfAlgorithm(id), getVersion(), status);
    return callback.post();
}

int32_t KyvMlModelBase::postResults(const Kyv_Model_Results_t& results, bool valid) {
    if (logActive()) KYV_LOGD("%s: %s", __func__, results.toString().c_str());
    if (mFramework == nullptr) {
        KYV_LOGE("%s: missing framework", __func__);
        return KYV_OBJECT_MISSING;
    }
    KyvMlEngineIntf* engine = mFramework->getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_OBJECT_MISSING;
    }
    // The caller's results are const, so the model value and the failure status are set on a copy.
    Kyv_Model_Results_t copy = results;
    copy.model = kyvMlModelOfAlgorithm(getAlgorithmId());
    if (!valid) copy.status = -1;
    KyvCallbackModelResults callback(engine, copy);
    return callback.post();
}

}  // namespace kyv
