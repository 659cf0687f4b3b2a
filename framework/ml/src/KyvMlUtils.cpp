// KyvMlUtils: building an RPC model job and waiting for it on the process clock.
#include "KyvMlUtils.h"

#include "KyvClock.h"
#include "KyvDebugGlobals.h"
#include "KyvMlLog.h"
#include "KyvProfiler.h"
#include "KyvStatus.h"

// Builds the request and job record for a one-off model run, and blocks a caller until the job is
// completed or kRpcTimeoutNs has passed. The waiter reads the job's completed and status under the
// job's mLock and sleeps on its mDone, so whoever completes the job must follow the same protocol.
#define LOG_TAG "KyvMlUtils"
#include "KyvLog.h"

namespace kyv {

std::pair<Kyv_Model_t, sp<KyvMlRpcJob_t>> KyvMlUtils::buildRpcJob(Kyv_Model_e model,
                                                                  const std::vector<sp<KyvPixelFrameData>>& inputs,
                                                                  const std::vector<sp<KyvPixelFrameData>>& altInputs,
                                                                  const std::vector<sp<KyvPixelFrameData>>& outputs) {
    auto job = sp<KyvMlRpcJob_t>::make();
    // Copying the vectors takes a strong reference to each frame, so the job keeps its buffers
    // alive by itself.
    job->inputs = inputs;
    job->altInputs = altInputs;
    job->outputs = outputs;
    Kyv_Model_t request;
    request.model = model;
    request.mode = KYV_MODE_ON;
    request.periodMs = Kyv_Model_t::kPeriodOnce;
    request.priority = 3;
    request.performance = 2;
    return {request, job};
}

int32_t KyvMlUtils::waitRpcJob(const sp<KyvMlRpcJob_t>& job) {
    if (job == nullptr) {
        KYV_LOGE("%s: missing job", __func__);
        return KYV_OBJECT_MISSING;
    }
    KyvClock& clock = currentClock();
    // A clock that jumps (tests) wakes the wait so that it re-reads the deadline.
    const int listener = clock.addTimeListener([job] {
        std::lock_guard<std::mutex> guard(job->mLock);
        job->mDone.notify_all();
    });
    std::unique_lock<std::mutex> lock(job->mLock);
    KyvProfiler stopwatch;
    stopwatch.startClock("RPC");
    KYV_LOGML(KYV_LOGML_THREAD, "%s: started waiting on RPC", __func__);
    // Fixed once, so early wake-ups do not lengthen the wait.
    const int64_t deadline = clock.now(SYSTEM_TIME_MONOTONIC) + kRpcTimeoutNs;
    int32_t result = KYV_OK;
    while (!job->completed) {
        if (clock.now(SYSTEM_TIME_MONOTONIC) >= deadline) {
            KYV_LOGE("%s: timeout waiting on RPC: completed=%d status=%d", __func__, job->completed ? 1 : 0,
                     job->status);
            result = KYV_RESERVE_CACHE_FAILED;
            break;
        }
        clock.waitUntil(job->mDone, lock, deadline);
    }
    // The loop tests completed before the time, so a job that is done by the deadline returns its
    // own status, not the timeout code.
    if (job->completed) {
        KYV_LOGML(KYV_LOGML_THREAD, "%s: finished waiting on RPC: completed=%d status=%d", __func__, 1, job->status);
        result = job->status;
    }
    stopwatch.stopClock("RPC");
    if (kyvLogMlOn(KYV_LOGML_STOPWATCH)) stopwatch.logStopWatch();
    // The listener locks the same mutex; removing it with the lock held could deadlock if the
    // removal waited for a running callback.
    lock.unlock();
    clock.removeTimeListener(listener);
    return result;
}

}  // namespace kyv
