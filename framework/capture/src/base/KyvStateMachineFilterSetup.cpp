// KyvStateMachineBase: the filters the base installs: the generic best-effort filter and an on-demand filter.
#include "KyvStateMachineBase.h"

#include <utility>

#include "KyvConfig.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterBestEffort.h"
#include "KyvRequestFilterNormalOnDemand.h"

// Builds request filters and puts them into the state machine's filter list. The best-effort path
// replaces the current filters with one generic filter and counts the attempt, while the on-demand
// path adds a filter beside those already there. In both, the request is constructed before the
// filter is added, so the list never receives a filter that is still without its request.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

void KyvStateMachineBase::prepareBestEffortRequestFilters() {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s missing engine", __func__);
        return;
    }
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Prepare for generic best effort retry", __func__);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: clear current request filters", __func__);
    // Comes after the configuration check, so a missing configuration leaves the current filters
    // in place.
    clearRequestFilters();
    const sp<KyvRequestFilterBestEffort> filter =
            sp<KyvRequestFilterBestEffort>::make(this, config, KYV_FILTER_BEST_EFFORT);
    filter->constructRequest(mFramesNumber);
    addRequestFilter(filter);
    // Counts only attempts whose filter was installed; the early return above does not add one.
    ++mBestEffortAttempts;
}

void KyvStateMachineBase::setupOnDemandRequestFilter(const std::shared_ptr<KyvConfig>& config,
                                                     const std::string& cameraId, uint32_t filterId,
                                                     uint32_t numFrames, const OnDemandFrames& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Construct onDemand Request Filter ", __func__);
    installOnDemandFilter(config, cameraId, filterId, numFrames, frames);
}

// Does not clear the list, so a second call adds a second filter. A caller that wants this filter
// alone must clear first.
void KyvStateMachineBase::installOnDemandFilter(const std::shared_ptr<KyvConfig>& config,
                                                const std::string& cameraId, uint32_t filterId, uint32_t numFrames,
                                                const OnDemandFrames& frames) {
    const sp<KyvRequestFilterNormalOnDemand> filter = sp<KyvRequestFilterNormalOnDemand>::make(this, config, filterId);
    // The flags are positional and the compiler would accept two swapped bools, so check the order
    // against constructRequest when changing them.
    filter->constructRequest({cameraId}, numFrames, filterId, frames.hqEdge, frames.hqNoiseReduction, frames.afLock,
                             frames.aeLock, frames.awbLock, true, true, false, true,
                             std::make_pair(std::string(), static_cast<uint8_t>(0)));
    addRequestFilter(filter);
}

}  // namespace kyv
