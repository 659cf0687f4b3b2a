// KyvLtAnalysis: the long-term adapter list and its runs on new data and snapshot events.
#include "KyvLtAnalysis.h"

#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvBestShotVideoConfig.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvStatus.h"

// Runs the configured long-term algorithms when new data arrives or a snapshot is requested or
// cancelled. init() reads the parameters from the engine's configuration, builds an adapter for
// each supported one and publishes the enabled ones as a list that is not modified afterwards.
// Event handlers take a shared reference to that list under mAdaptersLock and walk it without the
// lock, so slow algorithm work does not block a new init(). Enabling and disabling change the
// adapters themselves, not the list.
#define LOG_TAG "KyvLtAnalysis"
#include "KyvLog.h"

namespace kyv {
namespace {

// Per-algorithm debug flag of the long-term analysis.
constexpr int kLtDebugIndex = 22;

}  // namespace

// Starts with an empty list rather than a null pointer, because the event handlers dereference the
// list without a check.
KyvLtAnalysis::KyvLtAnalysis(KyvEngine* engine, KyvLTAnalysisThread* thread)
    : mEngine(engine), mThread(thread), mAdapters(std::make_shared<const AdapterList>()) {}

KyvLtAnalysis::~KyvLtAnalysis() = default;

void KyvLtAnalysis::init() {
    KYV_LOGAD(kLtDebugIndex, "%s E", __func__);
    {
        // The old adapters go before the new ones are built.
        std::shared_ptr<const AdapterList> none = std::make_shared<const AdapterList>();
        std::lock_guard<std::mutex> lock(mAdaptersLock);
        // After the swap, none holds the old list and releases it once the lock is gone. An event
        // run that still holds that list keeps its adapters alive until it ends.
        mAdapters.swap(none);
    }
    // Must come before prepareAnalysis(), which builds the adapters from the parameters collected
    // here.
    getRequestedAlgs();
    prepareAnalysis();
}

void KyvLtAnalysis::getRequestedAlgs() {
    // Cleared first, so a missing engine or configuration leads to an empty adapter list instead
    // of the previous set.
    mParameters.clear();
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    if (config != nullptr) config->getLtAnalysisParameters(mParameters, true);
}

void KyvLtAnalysis::prepareAnalysis() {
    KYV_LOGAD(kLtDebugIndex, "%s E", __func__);
    auto adapters = std::make_shared<AdapterList>();
    for (const std::shared_ptr<const KyvAlgParametersBase>& params : mParameters) {
        sp<KyvAlgConfigBase> adapter = getAlgConfig(params);
        // An adapter that is disabled at this point is left out entirely, so enableAlgorithm()
        // cannot find it later; only another init() can bring it in.
        if (adapter != nullptr && adapter->isEnabled()) adapters->push_back(std::move(adapter));
    }
    std::shared_ptr<const AdapterList> published = std::move(adapters);
    {
        std::lock_guard<std::mutex> lock(mAdaptersLock);
        mAdapters.swap(published);
    }
    // published now holds the old list: released here, outside the lock.
}

// Maps an algorithm id to its adapter. A new algorithm needs a case here, since unknown ids are
// logged and return null, which prepareAnalysis() skips.
sp<KyvAlgConfigBase> KyvLtAnalysis::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params) {
    if (params == nullptr) return nullptr;
    switch (params->algorithmId) {
        case KYV_ALGO_BEST_SHOT_VIDEO:
            return sp<KyvBestShotVideoConfig>::make(
                    this, std::dynamic_pointer_cast<const Kyv_BestShotVideo_config_t>(params));
        default:
            KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", __func__,
                     static_cast<uint32_t>(params->algorithmId));
            return nullptr;
    }
}

std::shared_ptr<const KyvLtAnalysis::AdapterList> KyvLtAnalysis::getActiveAdapters() const {
    std::lock_guard<std::mutex> lock(mAdaptersLock);
    // The copied shared pointer keeps the list and its adapters alive for the caller, even if
    // init() publishes another list meanwhile.
    return mAdapters;
}

// Takes each enabled adapter through init, prepare and process, in that order, on every event. The
// result is the status of the last enabled adapter, or KYV_FAILED if none is enabled: if the first
// fails in init and the second succeeds, the caller gets KYV_OK.
int32_t KyvLtAnalysis::processDataCollectorNewEvent() {
    int32_t status = KYV_FAILED;
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || !adapter->isEnabled()) continue;
        KYV_LOGAD(kLtDebugIndex, "%s: Process Algorithm", __func__);
        KYV_LOGAD(kLtDebugIndex, "%s: Init Algorithm (%s)", __func__, adapter->getName().c_str());
        status = adapter->init();
        // A failed step skips the remaining steps of this adapter only; the next adapter still
        // runs.
        if (status != KYV_OK) continue;
        KYV_LOGAD(kLtDebugIndex, "%s: Prepare Algorithm", __func__);
        status = adapter->prepare();
        if (status != KYV_OK) continue;
        KYV_LOGAD(kLtDebugIndex, "%s: Process Algorithm", __func__);
        status = adapter->process();
    }
    return status;
}

// Passes the stamp to each enabled adapter without the init and prepare steps. Later results
// overwrite earlier ones, so only the last one is returned.
int32_t KyvLtAnalysis::processDoSnapshotEvent(const Kyv_eventStamp_t& stamp) {
    int32_t status = KYV_FAILED;
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || !adapter->isEnabled()) continue;
        KYV_LOGAD(kLtDebugIndex, "%s: Process Algorithm", __func__);
        status = adapter->processDoSnapshot(stamp);
    }
    return status;
}

// Follows the same status rule as processDoSnapshotEvent(), with KYV_FAILED if no adapter is
// enabled.
int32_t KyvLtAnalysis::processCancelSnapshotEvent(const Kyv_eventStamp_t& stamp) {
    int32_t status = KYV_FAILED;
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || !adapter->isEnabled()) continue;
        KYV_LOGAD(kLtDebugIndex, "%s: Process Algorithm", __func__);
        status = adapter->processCancelSnapshot(stamp);
    }
    return status;
}

// Does not look at the enabled state: a disabled adapter must still be found so that
// enableAlgorithm() can turn it on again. If an id occurs twice, the first adapter is returned.
sp<KyvAlgConfigBase> KyvLtAnalysis::findActive(Kyv_algorithms_e id) const {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter != nullptr && adapter->getAlgorithmId() == id) return adapter;
    }
    return nullptr;
}

// False means that the list has no adapter with this id.
bool KyvLtAnalysis::enableAlgorithm(Kyv_algorithms_e id) {
    const sp<KyvAlgConfigBase> adapter = findActive(id);
    if (adapter == nullptr) return false;
    KYV_LOGAD(kLtDebugIndex, "%s: Enabling LT Analysis %s", __func__, adapter->getName().c_str());
    adapter->enable();
    return true;
}

bool KyvLtAnalysis::disableAlgorithm(Kyv_algorithms_e id) {
    const sp<KyvAlgConfigBase> adapter = findActive(id);
    if (adapter == nullptr) return false;
    KYV_LOGAD(kLtDebugIndex, "%s: Disabling LT Analysis %s", __func__, adapter->getName().c_str());
    // The adapter stays in the list and is skipped at the next isEnabled() check. A run already
    // past that check is not stopped from here.
    adapter->disable();
    return true;
}

bool KyvLtAnalysis::isAlgorithmEnabled(Kyv_algorithms_e id) {
    const sp<KyvAlgConfigBase> adapter = findActive(id);
    // False covers both a missing adapter and, further down, a disabled one.
    if (adapter == nullptr) return false;
    const bool enabled = adapter->isEnabled();
    KYV_LOGAD(kLtDebugIndex, "%s: LT Analysis %s enabled=%d", __func__, adapter->getName().c_str(), enabled ? 1 : 0);
    return enabled;
}

// A list that is not empty is not enough, because its adapters may have been disabled since it was
// built.
bool KyvLtAnalysis::hasActiveAlgs() {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter != nullptr && adapter->isEnabled()) return true;
    }
    return false;
}

}  // namespace kyv
