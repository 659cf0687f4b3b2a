// KyvFeatureSteps: the checked configuration, the history frame near the touch-up, and all collected frames or none by the configured count.
#include "KyvFeatureSteps.h"

#include <cinttypes>

#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameHist.h"
#include "KyvSequenceParams.h"
#include "android/log.h"

namespace kyv {

namespace {
// These helpers keep no state of their own and work on the state machine passed in; only the
// selection step changes it, by adding candidates. Failure comes back as a null pointer or a zero
// count, which the caller has to test. A missing configuration read as 0 by kyvFramesRequired,
// when passed on to kyvSelectExactFrameCount, makes it refuse every non-empty collection.
bool detailLogged() { return (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0; }
}  // namespace

std::shared_ptr<KyvConfig> kyvCheckedConfiguration(const KyvStateMachineBase& sm, const KyvCaptureManagerIntf* manager,
                                                   const char* caller, const char* missingConfigLine,
                                                   const char* logTag) {
    // The manager is only tested for presence; the configuration itself is read through sm.
    if (manager == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s missing engine", caller);
        return nullptr;
    }
    std::shared_ptr<KyvConfig> config = sm.getKyvConfiguration();
    if (!config && missingConfigLine != nullptr) {
        // missingConfigLine is the format string itself, so it may hold one %s, for caller, and no
        // other conversion.
        __android_log_print(ANDROID_LOG_ERROR, logTag, missingConfigLine, caller);
    }
    return config;
}

sp<KyvFrameData_t> kyvFrameNearTouchUp(const KyvStateMachineBase& sm, KyvCaptureManagerIntf& manager, uint32_t mask,
                                       const char* caller, const char* logTag) {
    Kyv_sequenceParams_t params;
    sm.getSeqParams(params);
    const int64_t touchUp = params.touchUp.timestamp;
    if (detailLogged()) __android_log_print(ANDROID_LOG_DEBUG, logTag, "%s: touchUp time: %" PRId64, caller, touchUp);
    const std::shared_ptr<KyvFrameHist> history = manager.getFrameHist();
    const sp<KyvFrameData> nearest = history ? history->nearestToTime(touchUp, mask) : nullptr;
    // An entry can be found yet carry no frame data; both tests must pass before the timestamp is
    // read below.
    if (nearest == nullptr || nearest->getData() == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s: unable to retrieve frame for time %" PRId64, caller,
                            touchUp);
        return nullptr;
    }
    if (detailLogged()) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "%s: nearest to touchUp time: %" PRId64, caller,
                            nearest->getData()->mTimestamp.load());
    }
    return nearest->getData();
}

sp<KyvFrameData_t> kyvSelectExactFrameCount(KyvStateMachineBase& sm, const std::vector<sp<KyvFrameData_t>>& frames,
                                            int64_t required, const char* kind, const char* logTag) {
    // The signed cast keeps a negative required from wrapping. With required 3, two or four frames
    // are both refused whole.
    if (static_cast<int64_t>(frames.size()) != required) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s: invalid collected frame count for %s: %zu",
                            "frameSelection", kind, frames.size());
        return nullptr;
    }
    sm.addCandidateFrame(frames);
    // With required 0 and no frames the check above passes, so null can also come back without an
    // error line.
    return frames.empty() ? nullptr : frames.front();
}

int64_t kyvFramesRequired(const KyvStateMachineBase& sm,
                          const Kyv_stateMachineSubConfig_t Kyv_StateMachine_config_t::*section) {
    const std::shared_ptr<KyvConfig> config = sm.getKyvConfiguration();
    const std::shared_ptr<Kyv_StateMachine_config_t> smConfig = config ? config->getStateMachineConfig() : nullptr;
    // Unary * binds tighter than .*, so the shared pointer is dereferenced first and section then
    // picks the record.
    return smConfig ? (*smConfig.*section).framesRequired : 0;
}

}  // namespace kyv
