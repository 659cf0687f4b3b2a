// KyvRequestFilterBase: request list, completion report, matching pipeline, exposure readout and the common builders.
#include "KyvRequestFilterBase.h"

#include <cinttypes>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "Kyv_sceneClassifier_config_t.h"

// Keeps a list of frame requests for one state machine and decides whether a camera frame fits a
// request. The builders fill a Kyv_request_t with criteria for matching and with a
// Kyv_CaptureRequest_t, the settings to ask of the camera. addRequest stores the record, the match
// methods test frames against it without changing it, and the completion methods read its flags
// and frame list. Streamed frames go through matchFilterSignature to matchSimpleRequest, which
// applies one criterion after another; matchFramePair, matchPairResults and matchRequestTag are
// separate steps for frames with paired metadata or a tag.
#define LOG_TAG "KyvRequestFilterBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// Android values the criteria compare against.
constexpr uint8_t kAfModeOff = 0;
// AF states as Android numbers them. In the two scan states, 1 and 3, the lens may be moving; 4
// and 5 are both locked, 5 without having reached focus.
constexpr uint8_t kAfStateInactive = 0;
constexpr uint8_t kAfStatePassiveScan = 1;
constexpr uint8_t kAfStatePassiveFocused = 2;
constexpr uint8_t kAfStateActiveScan = 3;
constexpr uint8_t kAfStateFocusedLocked = 4;
constexpr uint8_t kAfStateNotFocusedLocked = 5;
constexpr uint8_t kAfStatePassiveUnfocused = 6;
constexpr uint8_t kAeModeOff = 0;
constexpr uint8_t kAeStateConverged = 2;
constexpr uint8_t kAeStateLocked = 3;
// Counts as settled exposure too: AE has found its values and only reports that the scene needs
// flash.
constexpr uint8_t kAeStateFlashRequired = 4;
constexpr uint8_t kRequestFilterBaseAeLockOn = 1;

// Scene type the scene classifier may force: DEPTH.
constexpr int32_t kSceneModeOverrideDepth = 64;

// Camera limits assumed when the characteristics do not give them.
constexpr double kDefaultGainLimit = 32.0;
constexpr double kDefaultBoostLimit = 1.0;
// In nanoseconds, the unit of ANDROID_SENSOR_EXPOSURE_TIME, so this is 250 ms.
constexpr double kDefaultTimeLimitNs = 250000000.0;

}  // namespace

// The state machine is held by raw pointer and not deleted here, so it must outlive the filter.
// Either pointer may be null: the methods below test them before use and fall back to an empty or
// default answer.
KyvRequestFilterBase::KyvRequestFilterBase(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                           uint32_t filterId)
    : mStateMachine(stateMachine), mFilterId(filterId), mConfig(std::move(config)) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: constructor ", "KyvRequestFilterBase");
}

KyvRequestFilterBase::~KyvRequestFilterBase() {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: destructor", "~KyvRequestFilterBase");
}

// Builds nothing and still reports success. If the list stays empty, checkRequestsFiltersCompleted
// counts the filter as completed.
int32_t KyvRequestFilterBase::constructRequest() { return KYV_OK; }

int32_t KyvRequestFilterBase::constructRequest(std::shared_ptr<KyvCameraMetadata> /*metadata*/) { return KYV_OK; }

// ---------------------------------------------------------------- requests

int32_t KyvRequestFilterBase::addRequest(const std::vector<sp<Kyv_request_t>>& requests) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "addRequest");
    for (const auto& request : requests) {
        // Null entries are dropped because the loops over mRequests dereference each element
        // without a test. The result is KYV_OK even then, so it does not tell the caller how many
        // were stored.
        if (request != nullptr) mRequests.push_back(request);
    }
    return KYV_OK;
}

int32_t KyvRequestFilterBase::addRequest(const sp<Kyv_request_t>& request) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "addRequest");
    if (request != nullptr) mRequests.push_back(request);
    return KYV_OK;
}

// addRequest does not keep ids unique; if two records share one, the record added first is
// returned.
sp<Kyv_request_t> KyvRequestFilterBase::getRequest(uint32_t id) const {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "getRequest");
    for (const auto& request : mRequests) {
        if (request->id == id) return request;
    }
    return nullptr;
}

// The returned pointer stays owned by the request record, so the caller must not delete it or keep
// it beyond the record's life. Null means either that no record has the id or that the first one
// with it holds no capture settings.
Kyv_CaptureRequest_t* KyvRequestFilterBase::getCaptureRequest(uint32_t id) const {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "getCaptureRequest");
    for (const auto& request : mRequests) {
        if (request->id == id) return request->captureRequest.get();
    }
    return nullptr;
}

// Lists the requests up to and including the first unfinished one, which is the one holding the
// filter back. With filter id 3, a finished request of 2 frames and an open one with 1 of 4, the
// text is "id = 3 requests=[(req:0 completed=true, max=2, rcvd=2)(req:1 completed=false, max=4,
// rcvd=1)]".
std::string KyvRequestFilterBase::describeCompletion() const {
    std::string text = "id = " + std::to_string(mFilterId) + " requests=[";
    size_t index = 0;
    for (const auto& request : mRequests) {
        const bool done = request->completed || request->completeWithoutFrames;
        text += "(req:" + std::to_string(index++) + (done ? " completed=true, max=" : " completed=false, max=") +
                std::to_string(request->numFrame) + ", rcvd=" + std::to_string(request->frames.size()) + ")";
        if (!done) break;
    }
    return text + "]";
}

// A request is done by either flag, completed or completeWithoutFrames; the number of frames
// received is logged but not judged here. An empty list gives true.
bool KyvRequestFilterBase::checkRequestsFiltersCompleted() const {
    bool completed = true;
    for (const auto& request : mRequests) {
        if (!request->completed && !request->completeWithoutFrames) {
            completed = false;
            break;
        }
    }
    KYV_LOGD("%s: %s completed=%d", "checkRequestsFiltersCompleted", describeCompletion().c_str(), completed);
    return completed;
}

// True also for a filter without requests, so it says that no frame is held, not that one is still
// awaited.
bool KyvRequestFilterBase::areRequestFiltersFramesEmpty() const {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "areRequestFiltersFramesEmpty");
    for (const auto& request : mRequests) {
        if (!request->frames.empty()) return false;
    }
    return true;
}

// ---------------------------------------------------------------- owner and configuration

std::shared_ptr<Kyv_StateMachine_config_t> KyvRequestFilterBase::getStateMachineConfig() const {
    // Without a configuration the answer is null even if there is a state machine. Otherwise the
    // state machine's own settings take precedence, and those in mConfig serve only when there is
    // no owner to ask.
    if (!mConfig) return nullptr;
    if (mStateMachine != nullptr) return mStateMachine->getStateMachineConfig();
    return mConfig->getStateMachineConfig();
}

std::pair<Kyv_TEvent_t, Kyv_TEvent_t> KyvRequestFilterBase::getTouchEvents() const {
    if (mStateMachine == nullptr) return {};
    return mStateMachine->getTouchEvents();
}

// Both outputs are zeroed before anything can fail, so a caller that ignores the result still gets
// defined values rather than stale ones.
bool KyvRequestFilterBase::getTagIds(uint32_t& jobId, uint16_t& instanceId) const {
    jobId = 0;
    instanceId = 0;
    if (mStateMachine == nullptr) return false;
    const auto identifier = mStateMachine->getInstanceIdentifier();
    if (!identifier) return false;
    jobId = static_cast<uint32_t>(identifier->getJobId());
    // Cut to 16 bits, the width of the instance part that matchRequestTag takes from a frame's
    // tag.
    instanceId = static_cast<uint16_t>(identifier->getInstance());
    return true;
}

std::string KyvRequestFilterBase::getStateMachineName() const {
    return mStateMachine != nullptr ? mStateMachine->getName() : std::string();
}

std::string KyvRequestFilterBase::getKeyStream() const { return mConfig ? mConfig->getKeyStream() : std::string(); }

// All three conditions must hold: a classifier configuration is present, it forces the depth
// scene, and the stream runs in ZSL mode. A missing configuration or classifier counts as no.
bool KyvRequestFilterBase::isDepthSceneInZsl() const {
    if (!mConfig) return false;
    const auto classifier = mConfig->getSceneClassifierConfig();
    return classifier && classifier->sceneModeOverride == kSceneModeOverrideDepth && mConfig->isZSLStreamMode();
}

// The 0 returned without a configuration is not a usable time. As a window bound it would even
// switch off the check in matchTimeStampRange, so callers that build windows have to consider it.
int64_t KyvRequestFilterBase::getCurrentTimeNanos() {
    if (!mConfig) {
        KYV_LOGE("%s: Unable to get config for time calculation", __func__);
        return 0;
    }
    return mConfig->getCurrentTimeNanos();
}

// ---------------------------------------------------------------- matching

bool KyvRequestFilterBase::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    if (request == nullptr) {
        KYV_LOGE("%s: missing request", __func__);
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s]", __func__, request->cameraId.c_str());
    return matchStreamedFrame(request, frame);
}

// Picks the result of the request's own camera out of the frame. When the request, the frame or
// its data is missing, result stays null and matchSimpleRequest turns that into a mismatch.
// Passing true for checkTag keeps tagged frames out of the streamed path.
bool KyvRequestFilterBase::matchStreamedFrame(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    std::shared_ptr<KyvCameraMetadata> result;
    if (request != nullptr && frame != nullptr && frame->getData() != nullptr) {
        result = frame->getData()->getCaptureResult(request->cameraId);
    }
    return matchSimpleRequest(request, result.get(), true);
}

// Each test can only reject, so a frame matches when it passes them all. The AF and AE tests run
// only if the request's flag asks for them; the time window and the edge and noise reduction test
// run without a flag. The order decides which reason is logged first, not the outcome.
bool KyvRequestFilterBase::matchSimpleRequest(const sp<Kyv_request_t>& request, const KyvCameraMetadata* result,
                                              bool checkTag) {
    if (request == nullptr || result == nullptr) {
        KYV_LOGE("%s: missing request", __func__);
        return false;
    }
    // A record that was not built completely never matches.
    if (!request->valid) return false;
    if (!matchTimeStampRange(request, result)) return false;
    if (request->afFocused && !matchAFRequest_focusState(result)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: focus state", __func__);
        return false;
    }
    if (request->afLensNotMoving && !matchAFRequest_lensNotMoving(result)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: lens not moving", __func__);
        return false;
    }
    if (request->afLock && !matchAFRequest_locked(result)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: AF not locked", __func__);
        return false;
    }
    if (request->aeConverged && !matchAERequest_converged(result)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: ae converged", __func__);
        return false;
    }
    if (request->aeLock && !matchAERequest_locked(result)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: ae not locked", __func__);
        return false;
    }
    // A tag of -1 means the frame carries none. With checkTag set, a frame that does carry one is
    // refused here; comparing tag ids is the job of matchRequestTag.
    if (checkTag && result->getRequestTag() != -1) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched (has tag params)", __func__);
        return false;
    }
    // The request has no flag for this one: what is expected follows from the state machine's
    // type, not from the record.
    if (!matchEdgeAndNoiseReduction(request->cameraId, result)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: edge/nr mode", __func__);
        return false;
    }
    return true;
}

bool KyvRequestFilterBase::matchTimeStampRange(const sp<Kyv_request_t>& request, const KyvCameraMetadata* result) {
    if (request == nullptr) return false;
    // A zero in either bound switches the whole check off. A window of 0 to 500 therefore admits
    // every timestamp, not just those up to 500.
    if (request->timeLower == 0 || request->timeUpper == 0) return true;
    // Unsigned comparison: a bound of -1 is the largest value, so as upper
    // bound it admits every later frame and as lower bound it admits none.
    const auto lower = static_cast<uint64_t>(request->timeLower);
    const auto upper = static_cast<uint64_t>(request->timeUpper);
    int64_t timestamp = 0;
    if (readMetadata(result, ANDROID_SENSOR_TIMESTAMP, timestamp)) {
        const auto value = static_cast<uint64_t>(timestamp);
        // Both ends belong to the window: 100 to 200 admits 100 and 200 but not 201. A result
        // without a timestamp falls through to the mismatch below.
        if (value >= lower && value <= upper) return true;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: not matched: time stamp range[%" PRIu64 ", %" PRIu64 "]", __func__, lower,
              upper);
    return false;
}

// Asks whether AF has come to rest, not whether the picture is sharp: the unfocused states pass as
// well. With AF off there is no state to wait for, so the frame passes at once. If the mode cannot
// be read, the state alone decides, and a missing state is a mismatch.
bool KyvRequestFilterBase::matchAFRequest_focusState(const KyvCameraMetadata* result) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    uint8_t afMode = 0;
    if (readMetadata(result, ANDROID_CONTROL_AF_MODE, afMode) && afMode == kAfModeOff) return true;
    uint8_t afState = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AF_STATE, afState)) return false;
    // Only the resting states are listed, so both scan states and any value not known here are
    // rejected.
    switch (afState) {
        case kAfStateInactive:
        case kAfStatePassiveFocused:
        case kAfStateFocusedLocked:
        case kAfStateNotFocusedLocked:
        case kAfStatePassiveUnfocused:
            return true;
        default:
            return false;
    }
}

// Differs from matchAFRequest_focusState in naming the states that fail instead of those that
// pass. A state such as 7, not among the constants above, passes here but fails there. AF off and
// a missing state are treated alike in both.
bool KyvRequestFilterBase::matchAFRequest_lensNotMoving(const KyvCameraMetadata* result) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    uint8_t afMode = 0;
    if (readMetadata(result, ANDROID_CONTROL_AF_MODE, afMode) && afMode == kAfModeOff) return true;
    uint8_t afState = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AF_STATE, afState)) return false;
    return afState != kAfStatePassiveScan && afState != kAfStateActiveScan;
}

// The strictest of the three AF tests: a passive focus, which continuous AF may leave again by
// itself, is not enough unless the configuration grants it. A locked lens passes even when focus
// was not reached.
bool KyvRequestFilterBase::matchAFRequest_locked(const KyvCameraMetadata* result) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    uint8_t afMode = 0;
    // Unlike in the other two AF tests, an unreadable AF mode passes here, just as AF off does;
    // there is then no lock to demand.
    if (!readMetadata(result, ANDROID_CONTROL_AF_MODE, afMode) || afMode == kAfModeOff) return true;
    uint8_t afState = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AF_STATE, afState)) return false;
    if (afState == kAfStateFocusedLocked || afState == kAfStateNotFocusedLocked) return true;
    return afState == kAfStatePassiveFocused && passiveFocusedGranted(afState);
}

// With AE off the exposure is set by hand and nothing has to converge, so such frames pass,
// including those that constructBracketingRequest asks for. With AE on, the states 2, 3 and 4
// pass. A missing mode or state is a mismatch.
bool KyvRequestFilterBase::matchAERequest_converged(const KyvCameraMetadata* result) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    uint8_t aeMode = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AE_MODE, aeMode)) return false;
    if (aeMode == kAeModeOff) return true;
    uint8_t aeState = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AE_STATE, aeState)) return false;
    return aeState == kAeStateConverged || aeState == kAeStateLocked || aeState == kAeStateFlashRequired;
}

// With AE on, two readings must agree: the state has to be locked and the lock control has to be
// on. A state of converged with the lock control on is still a mismatch. AE off passes, as the
// exposure cannot drift by itself.
bool KyvRequestFilterBase::matchAERequest_locked(const KyvCameraMetadata* result) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    uint8_t aeMode = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AE_MODE, aeMode)) return false;
    if (aeMode == kAeModeOff) return true;
    uint8_t aeState = 0;
    uint8_t aeLock = 0;
    return readMetadata(result, ANDROID_CONTROL_AE_STATE, aeState) && aeState == kAeStateLocked &&
           readMetadata(result, ANDROID_CONTROL_AE_LOCK, aeLock) && aeLock == kRequestFilterBaseAeLockOn;
}

// Tests the state as well as the configuration, so it stays correct if called with a state other
// than passive focused. Without a configuration nothing is granted.
bool KyvRequestFilterBase::passiveFocusedGranted(uint8_t afState) {
    const bool granted = mConfig && mConfig->isPassiveFocusedGranted();
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: afState=%u granted=%d", __func__, static_cast<uint32_t>(afState), granted);
    return granted && afState == kAfStatePassiveFocused;
}

// On false the outputs are not both filled: if the edge mode is missing, nr is not even read.
// Callers should initialise both and use them only after true.
bool KyvRequestFilterBase::getEdgeNoiseReductionMode(const KyvCameraMetadata* result, uint8_t& edge, uint8_t& nr) {
    if (!readMetadata(result, ANDROID_EDGE_MODE, edge) || !readMetadata(result, ANDROID_NOISE_REDUCTION_MODE, nr)) {
        KYV_LOGW("%s, failed to get edge/nr mode", __func__);
        return false;
    }
    return true;
}

bool KyvRequestFilterBase::isEdgeAndNoiseReductionApplied(const std::string& cameraId,
                                                          const KyvCameraMetadata* result) {
    uint8_t edge = 0;
    uint8_t nr = 0;
    if (!getEdgeNoiseReductionMode(result, edge, nr)) {
        KYV_LOGW("%s, failed to get edge/nr mode", __func__);
        return false;
    }
    // Both modes must be high quality. One alone, say high-quality edge with fast noise reduction,
    // counts as not applied.
    const bool applied =
            edge == ANDROID_EDGE_MODE_HIGH_QUALITY && nr == ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
    int64_t timestamp = 0;
    // Read for the log line only, so a missing timestamp just shows as 0 and does not affect the
    // answer.
    readMetadata(result, ANDROID_SENSOR_TIMESTAMP, timestamp);
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] isApplied=%d CaptureResult{edge=%u nr=%u ts=%" PRId64 "}", __func__,
              cameraId.c_str(), applied, static_cast<uint32_t>(edge), static_cast<uint32_t>(nr), timestamp);
    return applied;
}

// The frame's processing must equal what the state machine needs, in both directions. If it needs
// none, a high-quality frame is rejected; if it needs it, a frame without it is rejected. When the
// modes cannot be read, applied is false, so the frame fits only a state machine that needs no
// processing.
bool KyvRequestFilterBase::matchEdgeAndNoiseReduction(const std::string& cameraId, const KyvCameraMetadata* result) {
    bool needed = false;
    // Without a configuration or an owner the need is unknown and stays false, so unprocessed
    // frames are the ones that match.
    if (mConfig && mStateMachine != nullptr) {
        needed = mConfig->needEdgeNrBySmId(static_cast<Kyv_capture_features_e>(mStateMachine->getType()));
    }
    const bool applied = isEdgeAndNoiseReductionApplied(cameraId, result);
    const bool matched = applied == needed;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s][%s] isMatched=%d currentSmNeedEdgeNr=%d frameHasEdgeNr=%d", __func__,
              cameraId.c_str(), getStateMachineName().c_str(), matched, needed, applied);
    return matched;
}

// Checks that a frame has request and result metadata for exactly two entries and returns its
// data, or null at the first thing missing. A bad request is logged as an error, while an
// incomplete frame is logged at framePriority, so the caller decides how loud that case is. The
// log lines carry the caller's tag and the name matchFilterSignature, not the name of this method.
sp<KyvFrameData_t> KyvRequestFilterBase::matchFramePair(const char* tag, const sp<Kyv_request_t>& request,
                                                        const sp<KyvFrameData>& frame, int framePriority) {
    static const char* const kCaller = "matchFilterSignature";
    const char* cameraId = request != nullptr ? request->cameraId.c_str() : "";
    if (request == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: [%s] missing filter request", kCaller, cameraId);
        return nullptr;
    }
    if (!request->valid) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: [%s] invalid filter request", kCaller, cameraId);
        return nullptr;
    }
    if (frame == nullptr) {
        __android_log_print(framePriority, tag, "%s: [%s] missing KyvFrameData", kCaller, cameraId);
        return nullptr;
    }
    const sp<KyvFrameData_t>& data = frame->getData();
    if (data == nullptr) {
        __android_log_print(framePriority, tag, "%s: [%s] missing KyvFrameData_t", kCaller, cameraId);
        return nullptr;
    }
    // Only the number of entries is checked; an entry may still hold a null pointer. For the
    // results, matchPairResults tests that.
    const size_t requests = data->mCaptureRequests.copy().size();
    if (requests != 2) {
        __android_log_print(framePriority, tag, "%s: [%s] incomplete request metadata %d", kCaller, cameraId,
                            static_cast<int>(requests));
        return nullptr;
    }
    const size_t results = data->mCaptureResults.copy().size();
    if (results != 2) {
        __android_log_print(framePriority, tag, "%s: [%s] incomplete result metadata %d", kCaller, cameraId,
                            static_cast<int>(results));
        return nullptr;
    }
    return data;
}

// Neither request nor data is tested for null, so call this after matchFramePair has returned data
// for the same request. An empty set of results would pass, which the count of two required there
// rules out.
bool KyvRequestFilterBase::matchPairResults(const char* tag, const sp<Kyv_request_t>& request,
                                            const sp<KyvFrameData_t>& data, int framePriority) {
    // Walks over a copy, so the loop does not iterate over the member itself.
    for (const auto& entry : data->mCaptureResults.copy()) {
        if (!entry.second) {
            __android_log_print(framePriority, tag, "%s: [%s] result metadata NULL", "matchFilterSignature",
                                request->cameraId.c_str());
            return false;
        }
    }
    return true;
}

// Takes the tag word apart and compares both ids with the request. A tag of 0x00050003 gives job
// bits 0x00050000 and instance 3, so it matches a request whose job id has the same bits 16 to 30
// and whose instance id is 3.
bool KyvRequestFilterBase::matchRequestTag(const sp<Kyv_request_t>& request, const KyvCameraMetadata* metadata) {
    if (request == nullptr) {
        KYV_LOGE("%s: missing filter request", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", __func__);
        return false;
    }
    if (metadata == nullptr) {
        KYV_LOGE("%s: captureRequest is null", __func__);
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "JOB valid:%d, ID:0X%x, Instance valid:%d, ID:0X%x", request->jobIdValid,
              request->jobId, request->instanceIdValid, static_cast<uint32_t>(request->instanceId));
    const int32_t tag = metadata->getRequestTag();
    // Needed because -1 has all bits set and would otherwise decode to job 0x7FFF0000 and instance
    // 0xFFFF, which a request could happen to carry.
    const bool tagValid = tag != -1;
    const uint32_t frameJob = static_cast<uint32_t>(tag) & 0x7FFF0000u;
    const uint32_t frameInstance = static_cast<uint32_t>(tag) & 0xFFFFu;
    // The tag word carries only bits 16 to 30 of the job id: the request's
    // id is compared by those bits alone (an app may number its jobs 1, 2, 3).
    const bool matched = tagValid && frameJob == (request->jobId & 0x7FFF0000u) && frameInstance == request->instanceId;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              matched ? "%s: [%s] matched isTagValid=%d JobId={0x%x vs 0x%x} InstanceId={0x%x vs 0x%x}"
                      : "%s: [%s] not matched isTagValid=%d JobId={0x%x vs 0x%x} InstanceId={0x%x vs 0x%x}",
              __func__, getStateMachineName().c_str(), tagValid, frameJob, request->jobId, frameInstance,
              static_cast<uint32_t>(request->instanceId));
    return matched;
}

// Finds the frame that belongs to one exposure of a bracket by comparing the sensitivity and
// exposure time the frame was requested with against those stored in the filter's capture
// settings. The stored values are the ones constructBracketingRequest has already rounded.
bool KyvRequestFilterBase::matchAERequest_bracketing(const sp<Kyv_request_t>& request,
                                                     const KyvCameraMetadata* requestMetadata,
                                                     const KyvCameraMetadata* result) {
    if (request == nullptr || !request->valid || !request->captureRequest || requestMetadata == nullptr ||
        result == nullptr) {
        KYV_LOGE("%s: Request not valid", __func__);
        return false;
    }
    int32_t requestIso = 0;
    int64_t requestTime = 0;
    int32_t resultIso = 0;
    int64_t resultTime = 0;
    if (!readMetadata(requestMetadata, ANDROID_SENSOR_SENSITIVITY, requestIso) ||
        !readMetadata(requestMetadata, ANDROID_SENSOR_EXPOSURE_TIME, requestTime) ||
        !readMetadata(result, ANDROID_SENSOR_SENSITIVITY, resultIso) ||
        !readMetadata(result, ANDROID_SENSOR_EXPOSURE_TIME, resultTime)) {
        return false;
    }
    const Kyv_CaptureRequest_t& asked = *request->captureRequest;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: original request: iso = %d exp time = %" PRId64, __func__,
              asked.sensitivity, asked.exposureTime);
    // Exact equality is possible because both sides are integers; the rounding from floating point
    // took place when the request was built.
    return requestIso == asked.sensitivity && requestTime == asked.exposureTime;
}

// Exposure compensation shifts the target of auto exposure, so it has no effect once AE is off. A
// missing AE mode also counts as not valid.
bool KyvRequestFilterBase::isEVCompModeValid(const KyvCameraMetadata* metadata) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "isEVCompModeValid");
    uint8_t aeMode = 0;
    return readMetadata(metadata, ANDROID_CONTROL_AE_MODE, aeMode) && aeMode != kAeModeOff;
}

// ---------------------------------------------------------------- exposure readout

bool KyvRequestFilterBase::cameraCaptureResult_getExpValue(const KyvCameraMetadata* result, float gainPerIso,
                                                           Kyv_expInfo& exposure, Kyv_expInfo& limits) {
    // Fills exposure from the frame and limits from the camera. On false the outputs must not be
    // used: exposure.gain may already be written when the exposure time turns out to be missing,
    // and limits has not been touched by then.
    if (result == nullptr) {
        KYV_LOGE("%s cameraCaptureRequest NULL", __func__);
        return false;
    }
    int32_t iso = 0;
    if (!readMetadata(result, ANDROID_SENSOR_SENSITIVITY, iso)) {
        KYV_LOGE("%s gain is invalid", __func__);
        return false;
    }
    // Converts ISO to a gain factor: ISO 400 with a gainPerIso of 0.01 gives 4.0.
    // constructBracketingRequest goes the opposite way with isoPerGain.
    exposure.gain = static_cast<double>(static_cast<float>(iso) * gainPerIso);
    int32_t boost = 0;
    // Android gives the boost in hundredths, so 100 becomes 1.0. It is optional: when missing,
    // exposure.boost keeps the value the caller put there, so set it beforehand.
    if (readMetadata(result, ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, boost)) {
        exposure.boost = boost * 0.01;
    } else {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s isp gain is invalid", __func__);
    }
    int64_t time = 0;
    if (!readMetadata(result, ANDROID_SENSOR_EXPOSURE_TIME, time)) {
        KYV_LOGE("%s exposure time is invalid", __func__);
        return false;
    }
    exposure.time = static_cast<double>(time);

    // The defaults go in first and are replaced one by one below, so a camera that reports only
    // some of its ranges still gets a full set of limits. A missing configuration or missing
    // characteristics is therefore no failure.
    limits.gain = kDefaultGainLimit;
    limits.boost = kDefaultBoostLimit;
    limits.time = kDefaultTimeLimitNs;
    if (!mConfig) return true;
    // The limits come from the session camera, whereas setFastCaptureIfAvailable looks at the key
    // stream's camera.
    const auto characteristics = mConfig->getCameraCharacteristics(mConfig->getSessionCameraId());
    if (!characteristics) return true;
    std::vector<int64_t> timeRange;
    if (characteristics->getVector(ANDROID_SENSOR_INFO_EXPOSURE_TIME_RANGE, timeRange) == KYV_METADATA_OK &&
        timeRange.size() == 2) {
        // A range is stored as minimum and maximum, so index 1 is the upper limit; the size test
        // before it keeps that access in bounds.
        limits.time = static_cast<double>(timeRange[1]);
    }
    std::vector<int32_t> isoRange;
    if (characteristics->getVector(ANDROID_SENSOR_INFO_SENSITIVITY_RANGE, isoRange) == KYV_METADATA_OK &&
        isoRange.size() == 2) {
        // Scaled by the same factor as exposure.gain, so the two can be compared directly: a
        // maximum of ISO 3200 at 0.01 gives 32.
        limits.gain = static_cast<double>(static_cast<float>(isoRange[1]) * gainPerIso);
    }
    std::vector<int32_t> boostRange;
    if (characteristics->getVector(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST_RANGE, boostRange) ==
                KYV_METADATA_OK &&
        boostRange.size() == 2) {
        limits.boost = boostRange[1] * 0.01;
    }
    return true;
}

// ---------------------------------------------------------------- builders

std::unique_ptr<Kyv_CaptureRequest_t> KyvRequestFilterBase::createCameraMetadata() {
    return std::make_unique<Kyv_CaptureRequest_t>();
}

// Writes the wishes down twice: as criteria on the record, by which frames are matched later, and
// as settings in captureRequest, which the camera is asked for. The time window, the focus and
// convergence flags exist only as criteria; the edge and noise reduction modes and awbLock only as
// settings. Returns null without a configuration. The record is not added to the list, which is
// left to the caller.
sp<Kyv_request_t> KyvRequestFilterBase::constructPostTouchRequest(const std::string& cameraId, uint32_t numFrames,
                                                                  uint32_t id, Kyv_range64_t window, bool hqEdge,
                                                                  bool hqNoiseReduction, bool afLock, bool aeLock,
                                                                  bool awbLock, bool tagged, bool postFramesRequired,
                                                                  bool collectFromStreaming) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    if (!mConfig) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = static_cast<int32_t>(numFrames);
    request->numFramesToRequest = static_cast<int32_t>(numFrames);
    request->cameraId = cameraId;
    request->postFramesRequired = postFramesRequired;
    request->collectFromStreaming = collectFromStreaming;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->afLock = afLock;
    request->aeLock = aeLock;
    // These three are set whatever the arguments say, so even a request without locks waits for a
    // resting lens and settled exposure. afLock and aeLock only add stricter tests on top.
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->frameType = 2;
    request->captureRequest = createCameraMetadata();
    // The ids are stored in the record and copied into the capture settings further down, so the
    // copy has to come after this block. They are what matchRequestTag compares with a frame's
    // tag.
    if (tagged) {
        request->jobIdValid = true;
        request->instanceIdValid = true;
        getTagIds(request->jobId, request->instanceId);
    }
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    capture.jobIdValid = request->jobIdValid ? 1 : 0;
    capture.jobId = request->jobId;
    capture.instanceIdValid = request->instanceIdValid ? 1 : 0;
    capture.instanceId = request->instanceId;
    capture.edgeModeSet = 1;
    // High quality here and for noise reduction below is the pair that
    // isEdgeAndNoiseReductionApplied looks for. Asking for just one of them yields frames that
    // count as not processed.
    capture.edgeMode = hqEdge ? ANDROID_EDGE_MODE_HIGH_QUALITY : ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode =
            hqNoiseReduction ? ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY : ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
    // Without a lock wish the setting is left unmarked rather than set to unlocked, so this
    // request makes no statement about the lock.
    if (aeLock) {
        capture.aeLockSet = 1;
        capture.aeLock = 1;
    }
    if (awbLock) {
        capture.awbLockSet = 1;
        capture.awbLock = 1;
    }
    return request;
}

// Overwrites the edge and noise reduction modes already in capture, so it has to run after the
// builder that sets them. The two halves are independent, and each one does nothing unless it is
// enabled with an index of at least 1.
void KyvRequestFilterBase::applyCustomAsfWnr(const char* caller, Kyv_CaptureRequest_t& capture,
                                             const Kyv_customAsfWnr_t& overrides) {
    if (overrides.asfEnable && overrides.asfIndex >= 1) {
        capture.edgeModeSet = 1;
        // The mode is raised to high quality together with the index, so an override also replaces
        // a zero-shutter-lag mode chosen earlier.
        capture.edgeMode = ANDROID_EDGE_MODE_HIGH_QUALITY;
        capture.asfSet = 1;
        capture.asf = static_cast<uint8_t>(overrides.asfIndex);
        capture.asfTypeSet = 1;
        capture.asfType = overrides.asfType;
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: Override ASF Index = %d Type=%lx, preFilter", caller,
                  overrides.asfIndex, static_cast<unsigned long>(overrides.asfType));
    }
    if (overrides.wnrEnable && overrides.wnrIndex >= 1) {
        capture.noiseReductionModeSet = 1;
        capture.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
        capture.wnrSet = 1;
        capture.wnr = static_cast<uint8_t>(overrides.wnrIndex);
        capture.wnrTypeSet = 1;
        capture.wnrType = overrides.wnrType;
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: Override WNR Index = %d Type=%lx, preFilter", caller,
                  overrides.wnrIndex, static_cast<unsigned long>(overrides.wnrType));
    }
}

// Builds a request for frames at a fixed, manually set exposure, taken from the exposure plan. It
// is given the ids of the state machine in every case, unlike constructPostTouchRequest, and takes
// the key stream as its camera. As there, the record is returned without being added to the list,
// and null means that the configuration is missing.
sp<Kyv_request_t> KyvRequestFilterBase::constructBracketingRequest(uint32_t id, Kyv_range64_t window,
                                                                   Kyv_expInfo exposure, float isoPerGain,
                                                                   uint32_t numFrames) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    if (!mConfig) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = static_cast<int32_t>(numFrames);
    request->numFramesToRequest = static_cast<int32_t>(numFrames);
    request->cameraId = mConfig->getKeyStream();
    request->frameType = 2;
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->afFocused = true;
    request->afLensNotMoving = true;
    // Does not hold these frames back: with AE off, matchAERequest_converged passes at once.
    request->aeConverged = true;
    request->captureRequest = createCameraMetadata();
    request->jobIdValid = true;
    request->instanceIdValid = true;
    getTagIds(request->jobId, request->instanceId);

    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    capture.aeModeSet = 1;
    // Zero is AE off. Android ignores the manual sensitivity, exposure time and frame duration
    // below while auto exposure is running.
    capture.aeMode = 0;
    capture.sensitivitySet = 1;
    // Rounded to the nearest; a plan beyond a setting's range asks for its limit.
    capture.sensitivity = kyvInt32FromDouble(exposure.gain * isoPerGain + 0.5);
    capture.postRawSensitivityBoostSet = 1;
    // Back to hundredths, the reverse of the readout in cameraCaptureResult_getExpValue. The added
    // half matters because 1.15 * 100 is slightly below 115 in double and would be cut to 114
    // without it.
    capture.postRawSensitivityBoost = kyvInt32FromDouble(exposure.boost * 100 + 0.5);
    capture.exposureTimeSet = 1;
    capture.exposureTime = kyvInt64FromDouble(exposure.time + 0.5);
    capture.frameDurationSet = 1;
    // A frame cannot be shorter than its exposure, so the duration is set to the exposure time as
    // the least it can be.
    capture.frameDuration = capture.exposureTime;
    capture.edgeModeSet = 1;
    // With edge and noise reduction both off, the resulting frames count as not processed in
    // matchEdgeAndNoiseReduction.
    capture.edgeMode = ANDROID_EDGE_MODE_OFF;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_OFF;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s request Job ID: %d InstanceID: %d exp gain: %f exp ISO: %d exp boost: %d exp time: %" PRId64
              " tsLower: %" PRId64 " tsUpper: %" PRId64,
              __func__, static_cast<int32_t>(request->jobId), static_cast<int32_t>(request->instanceId), exposure.gain,
              capture.sensitivity, capture.postRawSensitivityBoost, capture.exposureTime, request->timeLower,
              request->timeUpper);
    return request;
}

// Changes only the capture settings of the given request, so it must run after captureRequest has
// been created; without one it does nothing. The matching criteria are not affected.
void KyvRequestFilterBase::setFastCaptureIfAvailable(Kyv_request_t& request) {
    if (!mConfig || !request.captureRequest) return;
    const auto characteristics = mConfig->getCameraCharacteristics(mConfig->getKeyStream());
    if (!characteristics) return;
    std::vector<int32_t> values;
    if (!characteristics->getVector(KYV_VENDOR_TAG_FAST_CAPTURE, values)) return;
    // A single entry equal to 1 is enough: the values 0 and 1 switch the setting on at the second
    // entry, and an empty list leaves the request as it was.
    for (const int32_t value : values) {
        if (value == 1) {
            KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: setting cshot on MTK platform.", __func__);
            request.captureRequest->fastCaptureSet = 1;
            request.captureRequest->fastCapture = 1;
            return;
        }
    }
}

void KyvRequestFilterBase::DEBUG_filterRequestFrames() const {
    // The log bit is tested once at the start, so with logging off the requests are not walked at
    // all. Relaxed order is enough for a flag that guards no other data.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_REQUEST_FILTER) == 0) return;
    // Logged under the tag KyvStateMachineBase, not this file's LOG_TAG, so filter logcat by that
    // name to find the line.
    __android_log_print(ANDROID_LOG_DEBUG, "KyvStateMachineBase", "%s: filter requests: %zu", __func__,
                        mRequests.size());
    for (const auto& request : mRequests) request->DEBUG_requestFrames();
}

}  // namespace kyv
