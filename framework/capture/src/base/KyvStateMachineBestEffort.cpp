// KyvStateMachineBase / KyvStateMachineCore: whether a best-effort retry is wanted, and the request-filter processing features replace.
#include "KyvStateMachineBase.h"

#include <algorithm>

#include "KyvRequestFilterBase.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "KyvTime.h"

#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

int32_t KyvStateMachineBase::processRequestFilters() {
    KYV_LOGE("%s: [%s] no request-filter processing", __func__, mName.c_str());
    return KYV_FAILED;
}

bool KyvStateMachineBase::bestEffortRequestRequired() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Check if best effort required for %s", __func__, mName.c_str());
    if (mBestEffortRetries == 0) {
        KYV_LOGE("%s: Zero retries", __func__);
        return false;
    }
    const std::vector<sp<KyvRequestFilterBase>> filters = getRequestFilters();
    if (filters.empty()) {
        KYV_LOGE("%s: No request filters", __func__);
        return false;
    }
    for (const auto& filter : filters) {
        if (filter != nullptr && !filter->areRequestFiltersFramesEmpty()) return false;
    }
    return true;
}

int64_t KyvStateMachineCore::extendCollectionDeadline(int64_t windowLeftNs) {
    int64_t deadline = mCollectionDeadlineNs.load();
    const int32_t limitMs = mSmConfig ? mSmConfig->timeLimit : 0;
    if (deadline == 0 || limitMs <= 0) return deadline;
    // No capture asks for a window that closes more than 10 s from now; a
    // later close comes from a touch time far ahead of the clock, and the
    // limit must still end that wait.
    constexpr int64_t kLongestWindowLeftNs = 10000000000;
    const int64_t windowEnd = kyvAddSaturated(systemTime(SYSTEM_TIME_MONOTONIC),
                                              std::clamp<int64_t>(windowLeftNs, 0, kLongestWindowLeftNs));
    const int64_t wanted = kyvAddSaturated(windowEnd, ms2ns(limitMs));
    while (deadline < wanted && !mCollectionDeadlineNs.compare_exchange_weak(deadline, wanted)) {
    }
    return std::max(deadline, wanted);
}

bool KyvStateMachineCore::isCollectionTimeLimitPassed() const {
    const int64_t deadline = mCollectionDeadlineNs.load();
    return deadline != 0 && systemTime(SYSTEM_TIME_MONOTONIC) >= deadline;
}

}  // namespace kyv
