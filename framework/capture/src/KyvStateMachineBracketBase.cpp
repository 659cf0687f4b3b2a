// KyvStateMachineBracketBase: request windows, frame flush, tagged timestamps, seed frame and frame reuse of the bracket features.
#include "KyvStateMachineBracketBase.h"

#include <cinttypes>

#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvRequestFilterBase.h"
#include "KyvRequestFilterBestEffort.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"

// Gives the bracket features two ways to retry and the frame lookups they share. One retry keeps
// the installed filters, moves their requests to a later window and empties them. The other drops
// the filters and installs a single best-effort request in their place. Both place the window
// after the newest known result, or at the touch-up when there is none, and count the attempt once
// the work is done. Window arithmetic saturates, so extreme timestamps cannot wrap into a reversed
// range.
#define LOG_TAG "KyvStateMachineBracketBase"
#include "KyvLog.h"

namespace kyv {

// Gives all requests of all filters the same window, whatever windows they had before. Frames and
// completion flags stay as they are, which is why rearmRequestFilters flushes straight afterwards.
void KyvStateMachineBracketBase::updateFilterRequestTimeRange(Kyv_range64_t range) {
    for (const auto& filter : getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            request->timeLower = range.lower;
            request->timeUpper = range.upper;
        }
    }
}

// Looks at no more than the first examined requests and drops null ones and those that complete
// without frames. With 5 requests, examined 3 and the second completing without frames, the result
// holds the first and third, so positions in the result need not match positions in the filter.
std::vector<sp<Kyv_request_t>> KyvStateMachineBracketBase::bracketRequests(const sp<KyvRequestFilterBase>& filter,
                                                                          size_t examined) {
    std::vector<sp<Kyv_request_t>> bracket;
    if (filter == nullptr) return bracket;
    const auto& requests = filter->getRequests();
    for (size_t i = 0; i < examined && i < requests.size(); ++i) {
        if (requests[i] != nullptr && !requests[i]->completeWithoutFrames) bracket.push_back(requests[i]);
    }
    return bracket;
}

// Retries with the existing filters, so an empty filter list is a failure: it is noted, and no
// attempt is counted. Log lines use the caller's tag, so they appear under the feature that asked
// for the retry.
void KyvStateMachineBracketBase::retryInMovedWindow(const char* tag, const char* operation, const char* what,
                                                    const char* feature, const char* retryName,
                                                    int64_t afterHistoryNs, int64_t afterTouchUpNs) {
    const bool detail = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0;
    if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: E Prepare %s best effort retry", operation, what);
    if (getRequestFilters().empty()) {
        const std::string text = std::string("missing previous ") + feature + " filter request";
        noteFailure(operation, text);
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: %s", operation, text.c_str());
        return;
    }
    int64_t hist = 0;
    // The history time comes back through hist only for the log line below; the window has already
    // been applied to the requests when this returns.
    const Kyv_range64_t window = rearmRequestFilters(afterHistoryNs, afterTouchUpNs, hist);
    if (detail) {
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: %s retry updated time range %" PRId64 "-%" PRId64
                            " (hist %" PRId64 ")", operation, retryName, window.lower, window.upper, hist);
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: X", operation);
    }
}

// Unlike retryInMovedWindow, this discards the old filters and needs none to be present. The early
// return for a missing engine or configuration happens before anything is cleared, so the old
// filters survive it.
void KyvStateMachineBracketBase::retryWithStreamedFrames(const char* tag, const char* operation, const char* what,
                                                         int64_t windowNs, int32_t frames) {
    const bool detail = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0;
    if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: E Prepare for %s best effort retry", operation, what);
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (captureManager() == nullptr || !config) {
        noteFailure(operation, "missing engine");
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s missing engine", operation);
        return;
    }
    int64_t latest = 0;
    // This must run before clearRequestFilters, since the timestamp is read from the very requests
    // that call removes. If no request supplies one, latest stays 0 and the touch-up time is used.
    getLatestTaggedResultTimeStampFromFilters(latest);
    // The latest result's time is the camera's: window ends beyond the int64
    // range are held at its limits.
    const int64_t lower = latest != 0 ? kyvAddSaturated(latest, 1) : getTouchEvents().second.timestamp;
    // With a latest result at 5,000 and a window of 1,000, the request covers 5,001 to 6,001,
    // which leaves out the result already seen.
    const int64_t upper = kyvAddSaturated(lower, windowNs);
    if (detail) {
        __android_log_print(ANDROID_LOG_DEBUG, tag,
                            "%s: jobId=%#08X instanceId=%#04X best effort request, tsLower: %" PRId64
                            " tsUpper: %" PRId64,
                            operation, getJobIdFromParent(),
                            getInstanceIdentifier() ? static_cast<uint32_t>(getInstanceIdentifier()->getInstance())
                                                    : 0u,
                            lower, upper);
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: clear current request filters", operation);
    }
    clearRequestFilters();
    const sp<KyvRequestFilterBestEffort> filter =
            sp<KyvRequestFilterBestEffort>::make(this, config, KYV_FILTER_BEST_EFFORT);
    if (filter == nullptr) {
        noteFailure(operation, "unable to create filter request");
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: unable to create filter request", operation);
        return;
    }
    const sp<Kyv_request_t> request =
            filter->constructBestEffortRequest(KYV_FILTER_BEST_EFFORT, Kyv_range64_t{lower, upper}, frames);
    // The filter is installed only if its request was built and accepted. Otherwise the list stays
    // empty after the clearing above, yet the attempt is still counted.
    if (request != nullptr && filter->addRequest(request) == KYV_OK) addRequestFilter(filter);
    countBestEffortAttempt();
    if (detail) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: X", operation);
}

// The member pointer lets features with different mode settings share this choice. Any value but
// KYV_MODE_ON takes autoRetry, and without a configuration the base's retry runs instead of both
// callbacks. The callback that is chosen must not be empty, because calling an empty std::function
// throws.
void KyvStateMachineBracketBase::retryByMode(Kyv_Mode_e (KyvConfig::*mode)(), const std::function<void()>& onRetry,
                                             const std::function<void()>& autoRetry) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KyvStateMachineBase::prepareBestEffortRequestFilters();
        return;
    }
    if (((*config).*mode)() == KYV_MODE_ON) {
        onRetry();
    } else {
        autoRetry();
    }
}

void KyvStateMachineBracketBase::flushFilterRequestFrames() {
    for (const auto& filter : getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            request->frames.clear();
            // Requests that need no frames go back to completed, the others to open. Setting all
            // of them to false would leave the first kind waiting for frames they do not need.
            request->completed = request->completeWithoutFrames;
        }
    }
}

// The same ts passes through all requests, so the caller has to initialise it; its starting value
// remains if no request writes to it.
void KyvStateMachineBracketBase::getLatestTaggedResultTimeStampFromFilters(int64_t& ts) {
    for (const auto& filter : getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) request->getLatestTaggedResultTimeStamp(ts);
    }
}

// A missing manager or history gives 0, which rearmRequestFilters takes as no usable history.
int64_t KyvStateMachineBracketBase::latestHistoryTimestamp() {
    KyvCaptureManagerIntf* manager = captureManager();
    const std::shared_ptr<KyvFrameHist> history = manager != nullptr ? manager->getFrameHist() : nullptr;
    return history ? history->getLatestTimestamp() : 0;
}

std::shared_ptr<Kyv_StateMachine_config_t> KyvStateMachineBracketBase::currentSection() const {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    return config ? config->getStateMachineConfig() : nullptr;
}

// Searches twice: first for a recent frame of keyStream with converged exposure, then for any
// valid recent result, without naming a stream. The first miss is noted as a failure even when the
// second search finds a seed, so a noted failure does not mean that null was returned.
sp<KyvFrameData> KyvStateMachineBracketBase::findSeedFrame(const char* caller, const std::string& keyStream,
                                                          const char* logTag) {
    KyvCaptureManagerIntf* manager = captureManager();
    const std::shared_ptr<KyvFrameHist> history = manager != nullptr ? manager->getFrameHist() : nullptr;
    sp<KyvFrameData> seed =
            history ? history->findValidRecentAeConvergedFrameData(KYV_FRAME_EVENT_KEY_RESULT, keyStream) : nullptr;
    if (seed == nullptr) {
        noteFailure(caller, "No frames found with converged AE");
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s: No frames found with converged AE", caller);
        seed = history ? history->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT) : nullptr;
    }
    if (seed == nullptr) {
        noteFailure(caller, "Failed to get any frames.");
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s: Failed to get any frames.", caller);
        return nullptr;
    }
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "%s nearest to touchUp time: %" PRId64, caller,
                            seed->getData()->mTimestamp.load());
    }
    return seed;
}

// With a newest history time of 1,000 and afterHistoryNs of 500, the window is 1,001 to 1,501.
// With no history, a touch-up at 2,000 and afterTouchUpNs of 800 give 2,000 to 2,800.
Kyv_range64_t KyvStateMachineBracketBase::rearmRequestFilters(int64_t afterHistoryNs, int64_t afterTouchUpNs,
                                                              int64_t& hist) {
    hist = latestHistoryTimestamp();
    Kyv_range64_t window;
    if (hist >= 1) {
        const int64_t after = kyvAddSaturated(hist, 1);
        window = Kyv_range64_t{after, kyvAddSaturated(after, afterHistoryNs)};
    } else {
        const int64_t touchUp = getTouchEvents().second.timestamp;
        window = Kyv_range64_t{touchUp, kyvAddSaturated(touchUp, afterTouchUpNs)};
    }
    updateFilterRequestTimeRange(window);
    // Frames gathered for the old window are dropped, as they would otherwise count towards the
    // moved requests.
    flushFilterRequestFrames();
    countBestEffortAttempt();
    return window;
}

}  // namespace kyv
