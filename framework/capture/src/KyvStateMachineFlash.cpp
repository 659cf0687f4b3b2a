// KyvStateMachineFlash: the tagged flash request, the clean flash frames as candidates and reference frames.
#include "KyvStateMachineFlash.h"

#include <cinttypes>

#include "KyvConfig.h"
#include "KyvFeatureSteps.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterFlash.h"
#include "KyvSequence.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

// Collects flash frames and hands them on both as references and as selection candidates.
// prepareRequestFilters() builds the flash request from the capture result of a frame near touch
// up, so that frame must exist before a flash filter can be added. processRequestFilters() then
// starts the collection, during which gatherFrames() gives each frame taken to the sequence as a
// reference. frameSelection() applies an exact frame count to frames of the flash filter and
// leaves those of other filters to the base class.
#define LOG_TAG "KyvStateMachineFlash"
#include "KyvLog.h"

namespace kyv {

namespace {
// The factory's flash row spells out this same name separately, so the two have to change together
// if the feature list is to match the machine.
constexpr const char* kName = "Flash State Machine";
constexpr const char* kVersion = "00.00.000";
}  // namespace

KyvStateMachineFlash::KyvStateMachineFlash(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineBase(KYV_CAPTURE_FLASH, instance, sequence, kName, kVersion) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineFlash");
    init();
}

KyvStateMachineFlash::KyvStateMachineFlash(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams)
    : KyvStateMachineBase(KYV_CAPTURE_FLASH, instance, sequence, kName, kVersion, algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineFlash");
    init();
}

KyvStateMachineFlash::~KyvStateMachineFlash() { KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvStateMachineFlash"); }

void KyvStateMachineFlash::init() {
    // frameSelection() names the same flashConfig member when it asks for the required frame
    // count, so both have to keep pointing at one sub-configuration.
    applySubConfig(&Kyv_StateMachine_config_t::flashConfig);
}

void KyvStateMachineFlash::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", __func__);
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

// Each step needs the one before it, and a failure at any of them returns with no flash filter
// added.
void KyvStateMachineFlash::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: E", __func__);
    KyvCaptureManagerIntf* manager = captureManager();
    // *manager is dereferenced further down without a test of its own, so the early return after
    // this call also has to cover a null manager.
    const std::shared_ptr<KyvConfig> config = kyvCheckedConfiguration(*this, manager, __func__, nullptr, LOG_TAG);
    if (!config) return;
    const sp<KyvRequestFilterFlash> filter = sp<KyvRequestFilterFlash>::make(this, config, KYV_FILTER_FLASH);
    if (filter == nullptr) {
        KYV_LOGE("%s: missing flash request filter", __func__);
        return;
    }
    const sp<KyvFrameData_t> record =
            kyvFrameNearTouchUp(*this, *manager, KYV_FRAME_EVENT_KEY_RESULT, __func__, LOG_TAG);
    if (record == nullptr) return;
    // The shared_ptr keeps the metadata alive during constructRequest(), which receives only a raw
    // pointer.
    const std::shared_ptr<KyvCameraMetadata> result = record->getCaptureResult(config->getKeyStream());
    // The filter is queued only once its request was constructed successfully, so a failed one is
    // simply dropped when the local reference ends.
    if (filter->constructRequest(result.get()) == KYV_OK) addRequestFilter(filter);
}

int32_t KyvStateMachineFlash::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: SM: %s", __func__, getName().c_str());
    return collectAndSelect(FrameCollection(LOG_TAG));
}

void KyvStateMachineFlash::gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters,
                                        const FrameCollection& how, std::vector<sp<KyvFrameData_t>>& out) {
    // Inside the lambda below __func__ would name the lambda's call operator, so the log lines use
    // a fixed operation name.
    static const char* const kOperation = "processRequestFilters";
    // Fetched once, so all frames of this pass go to the same sequence, which the local reference
    // keeps alive meanwhile.
    const sp<KyvSequence> sequence = getSequence();
    // Covers a null first filter but not an empty list; front() needs at least one element.
    if (filters.front() == nullptr) return;
    // Each frame taken is a reference of the job at once (while there is one).
    gatherRequests(filters.front()->getRequests(), how, out,
                   [&](const Kyv_request_t& request, const sp<KyvFrameData_t>& frame) {
                       const char* camera = request.cameraId.c_str();
                       KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                                 "%s: Frame Collected with ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)",
                                 kOperation, frame->mTimestamp.load(), frame->mFrameId.load(), getName().c_str(),
                                 camera);
                       // With no sequence the frame is not registered as a reference, yet the
                       // answer to gatherRequests() is true just as on the other path.
                       if (sequence == nullptr) return true;
                       KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                                 "%s: Add reference frame with ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)",
                                 kOperation, frame->mTimestamp.load(), frame->mFrameId.load(), getName().c_str(),
                                 camera);
                       sequence->addRefFrameData(frame);
                       return true;
                   });
}

// Logs under the operation name that gatherFrames() uses, so skipped and collected frames can be
// read together in one log.
void KyvStateMachineFlash::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    KYV_LOGD("%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64 " SM(%s) cam(%s)", "processRequestFilters",
             frame->mTimestamp.load(), frame->mFrameId.load(), getName().c_str(), cameraId.c_str());
}

sp<KyvFrameData_t> KyvStateMachineFlash::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    // The exact count belongs to the flash request alone; a best-effort pass may bring a different
    // number of frames, so it takes the base class's choice.
    if (getFilterId() != KYV_FILTER_FLASH) return KyvStateMachineBase::frameSelection(frames);
    return kyvSelectExactFrameCount(*this, frames, kyvFramesRequired(*this, &Kyv_StateMachine_config_t::flashConfig),
                                    "flash", LOG_TAG);
}

}  // namespace kyv
