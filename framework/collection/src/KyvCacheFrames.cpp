// KyvCacheFrames: starts caching passes on its thread and reads cached records back.
#include "KyvCacheFrames.h"

#include <cinttypes>
#include <utility>

#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvCacheFrames"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr const char* kClockUnCacheFrames = "unCacheFrames";
}  // namespace

KyvCacheFrames::KyvCacheFrames(KyvEngine* engine) : mThread(sp<KyvCacheThread>::make(engine)) {
    KYV_LOGD("%s: constructor", "KyvCacheFrames");
}

KyvCacheFrames::~KyvCacheFrames() {
    KYV_LOGD("%s: destructor", "~KyvCacheFrames");
    // A pass still running ends early and leaves its records as they were;
    // from the pass's own thread this does not wait.
    mThread->stop();
}

int32_t KyvCacheFrames::startCache(const std::vector<sp<KyvFrameData_t>>& frames,
                                   const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                   KyvCacheThread::Callback callback) {
    KYV_LOGD("%s: Start caching", __func__);
    return mThread->start(frames, identifier, std::move(callback));
}

int32_t KyvCacheFrames::unCacheFrames(const std::vector<sp<KyvFrameData_t>>& frames,
                                      const std::shared_ptr<KyvInstanceIdentifierBase>& /*identifier*/) {
    mProfiler.startClock(kClockUnCacheFrames);
    for (const sp<KyvFrameData_t>& record : frames) {
        if (record == nullptr) continue;
        KYV_LOGD("%s: uncache candidate ts=%" PRId64 " alt-ts=%" PRId64, __func__, record->mTimestamp.load(),
                 record->mAltTimestamp.load());
        const int rc = record->uncacheBuffers();
        if (rc != 0) {
            KYV_LOGE("%s: failure to uncache candidate frames, %d", __func__, rc);
            return rc;
        }
    }
    mProfiler.stopClock(kClockUnCacheFrames);
    if ((gKyvLogDD.load() & KYV_LOGDD_STOPWATCH) != 0) mProfiler.logStopWatch();
    return KYV_OK;
}

}  // namespace kyv
