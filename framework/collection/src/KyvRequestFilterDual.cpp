// KyvRequestFilterDual: the per-camera requests with their windows, modes, locks and overrides, and the match of frame pairs.
#include "KyvRequestFilterDual.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineBase.h"

// Builds requests for a set of cameras and matches frames in which both the key and the alternate
// camera fit. constructRequest computes one time window, starting either now or after the
// touch-up, and constructDualRequest turns it into a record with capture settings for each camera.
// At matching, matchFilterSignature makes sure the frame is a complete pair and runs
// matchDualFrameRequest for the key camera and then the alternate. Modes and tags are compared
// with what was requested from the camera, and locks with what it reported back.
#define LOG_TAG "KyvRequestFilterDual"
#include "KyvLog.h"

namespace kyv {

namespace {
// Used for the AF mode as well as the AE mode. A control that is off has no lock state to wait
// for, so matching skips the state test.
constexpr uint8_t kRequestFilterDualModeOff = 0;
// Both locked AF states are accepted: what counts is that the lens is held, not that focus was
// reached.
constexpr uint8_t kAfFocusedLocked = 4;
constexpr uint8_t kAfNotFocusedLocked = 5;
constexpr uint8_t kAeLocked = 3;
constexpr uint8_t kRequestFilterDualAeLockOn = 1;

}  // namespace

KyvRequestFilterDual::KyvRequestFilterDual(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                           uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {}

// All cameras share one window and one set of options; only the overrides differ by camera. The
// overrides map is the caller's own and is not read-only here: looking up an id that has no entry
// adds a default entry to it.
int32_t KyvRequestFilterDual::constructRequest(std::vector<std::string> cameraIds, uint32_t numRequired,
                                               uint32_t numFramesToRequest, bool edgeHighQuality, bool nrHighQuality,
                                               bool shortFrameInterval, bool dualCameraMode,
                                               std::unordered_map<std::string, Kyv_customAsfWnr_t>& overrides,
                                               bool afterTouch, bool tagged, bool postFramesRequired,
                                               bool collectFromStreaming) {
    setDualCameraMode(dualCameraMode);
    setSkipPattern(static_cast<Kyv_skipPattern_e>(1));
    const Kyv_TEvent_t touchUp = getTouchEvents().second;
    // Computed in double, because adding the delay to a touch time near the int64 limit would
    // overflow in integer arithmetic.
    const double start = afterTouch ? static_cast<double>(touchUp.timestamp) + static_cast<double>(kAfterTouchDelayNs)
                                    : static_cast<double>(getCurrentTimeNanos());
    const double base = static_cast<double>(afterTouch ? kAfterTouchWindowNs : kNowWindowNs);
    const double interval = static_cast<double>(shortFrameInterval ? kShortFrameIntervalNs : kFrameIntervalNs);
    // The frame count is the configuration's: an end beyond the int64 range
    // is held at its limit.
    const int64_t lower = kyvInt64FromDouble(start);
    // The end is the start plus a base window plus one interval per requested frame. For 4 frames
    // after a touch it lies kAfterTouchWindowNs and four intervals behind the start. It is based
    // on numFramesToRequest, not on numRequired, so there is time for the surplus frames too.
    const int64_t upper = kyvInt64FromDouble(start + base + static_cast<double>(numFramesToRequest) * interval);
    std::vector<sp<Kyv_request_t>> requests;
    for (const std::string& cameraId : cameraIds) {
        // An id without an entry gets a default one: no override.
        const Kyv_customAsfWnr_t cameraOverrides = overrides[cameraId];
        // afterTouch is passed three times, as the AF, AE and AWB lock. Requests that start now
        // therefore ask for no locks, and their frames are not tested for them.
        sp<Kyv_request_t> request = constructDualRequest(
                cameraId, numRequired, numFramesToRequest, KYV_FILTER_DUAL, {lower, upper}, edgeHighQuality,
                nrHighQuality, cameraOverrides, afterTouch, afterTouch, afterTouch, tagged, postFramesRequired,
                collectFromStreaming);
        // Null means the configuration was missing. The camera is skipped and the others go on.
        if (request == nullptr) continue;
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
                  "%s: [%s] jobId=%#08X instanceId=%#04X tsLower: %" PRId64 " tsUpper: %" PRId64, __func__,
                  cameraId.c_str(), request->jobId, static_cast<uint32_t>(request->instanceId), request->timeLower,
                  request->timeUpper);
        requests.push_back(request);
    }
    return addRequest(requests);
}

// Fills in the conditions a frame must meet and, separately, the settings the camera should
// capture with. Matching needs both, so a record without capture settings is handed back as
// invalid.
sp<KyvRequestFilterBase::Kyv_request_t> KyvRequestFilterDual::constructDualRequest(
        std::string cameraId, uint32_t numRequired, uint32_t numFramesToRequest, uint32_t requestId,
        Kyv_range64_t window, bool edgeHighQuality, bool nrHighQuality, Kyv_customAsfWnr_t overrides, bool afLock,
        bool aeLock, bool awbLock, bool tagged, bool postFramesRequired, bool collectFromStreaming) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = requestId;
    // A count beyond int32 is held at its limit (which the ring refuses to
    // ask the host for), not wrapped to a negative count.
    request->numFrame = kyvIntFromDouble<int32_t>(numRequired);
    request->numFramesToRequest = kyvIntFromDouble<int32_t>(numFramesToRequest);
    request->cameraId = std::move(cameraId);
    request->descendingSearch = false;
    request->postFramesRequired = postFramesRequired;
    request->collectFromStreaming = collectFromStreaming;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    // Focus, a still lens and converged exposure are required whatever the arguments are. The
    // locks come on top of them and depend on the caller.
    request->afFocused = true;
    request->afLensNotMoving = true;
    request->aeConverged = true;
    request->afLock = afLock;
    request->aeLock = aeLock;
    // Without tagged, the ids and their valid flags keep the defaults of the record.
    if (tagged) {
        request->jobIdValid = true;
        request->instanceIdValid = true;
        getTagIds(request->jobId, request->instanceId);
    }
    request->captureRequest = createCameraMetadata();
    // The result is non-null here, so constructRequest adds the record like the others. Its valid
    // = false makes matchDualFrameRequest refuse frames for it.
    if (!request->captureRequest) {
        KYV_LOGE("%s: could not create capture request", __func__);
        request->valid = false;
        return request;
    }
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    capture.edgeModeSet = 1;
    capture.edgeMode = edgeHighQuality ? ANDROID_EDGE_MODE_HIGH_QUALITY : ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode =
            nrHighQuality ? ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY : ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
    // The AE lock is stored twice: in the record, where it makes matching test the reported state,
    // and in the capture settings, where it asks the camera to lock. Without it the setting is
    // left unset rather than set to off.
    if (aeLock) {
        capture.aeLockSet = 1;
        capture.aeLock = 1;
    }
    // The AWB lock goes into the capture settings alone. matchDualFrameRequest has no test for it,
    // so a frame is not refused over its white balance.
    if (awbLock) {
        capture.awbLockSet = 1;
        capture.awbLock = 1;
    }
    applyCustomAsfWnr(__func__, capture, overrides);
    return request;
}

bool KyvRequestFilterDual::matchFilterSignature(const sp<Kyv_request_t>& request, const sp<KyvFrameData>& frame) {
    // Taken up front for the log lines, with a fallback because the request may be null.
    const char* cameraId = request != nullptr ? request->cameraId.c_str() : "";
    // These checks apply to a usable request. A null or invalid one goes straight on to
    // matchFramePair, which receives the request as it is.
    if (request != nullptr && request->valid) {
        if (getStateMachine() == nullptr) {
            KYV_LOGE("%s: [%s] missing state machine", __func__, cameraId);
            return false;
        }
        if (!getConfig()) {
            KYV_LOGE("%s: [%s] missing configuration", __func__, cameraId);
            return false;
        }
    }
    const sp<KyvFrameData_t> data = matchFramePair(LOG_TAG, request, frame, ANDROID_LOG_WARN);
    if (data == nullptr) return false;
    // Copies are taken of this map and of the two metadata maps below, so the lookups are not
    // disturbed if the frame's data changes meanwhile.
    const auto fullFrames = data->mFullFrames.copy();
    if (fullFrames.size() != 2) {
        KYV_LOGW("%s: [%s] incomplete full frame data %d", __func__, cameraId, static_cast<int>(fullFrames.size()));
        return false;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] frameDataT ts=%" PRId64 " alt-ts=%" PRId64, __func__, cameraId,
              data->mTimestamp.load(), data->mAltTimestamp.load());
    const std::shared_ptr<KyvConfig>& config = getConfig();
    const auto requests = data->mCaptureRequests.copy();
    const auto results = data->mCaptureResults.copy();
    // Gives null for an id that is not in the map. matchDualFrameRequest reports that as missing
    // metadata and refuses the frame, so the lookup needs no check of its own.
    auto find = [](const auto& map, const std::string& id) {
        const auto it = map.find(id);
        return it != map.end() ? it->second : nullptr;
    };
    const std::string key = config->getKeyStream();
    bool matched = matchDualFrameRequest(request, key, find(requests, key), find(results, key));
    // The alternate camera is examined only after the key camera has matched. Both have to pass,
    // since one failing half makes the pair useless for the request.
    if (matched) {
        const std::string alternate = config->getAlternateStream();
        matched = matchDualFrameRequest(request, alternate, find(requests, alternate), find(results, alternate));
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] X matched=%d", __func__, cameraId, matched ? 1 : 0);
    return matched;
}

// Checks one camera's half of the pair. The order is: required objects, edge and noise reduction
// modes, tag, then AF and AE lock. The first failure ends it with false, and settings that the
// request leaves unset are not compared.
bool KyvRequestFilterDual::matchDualFrameRequest(const sp<Kyv_request_t>& request, const std::string& cameraId,
                                                 const std::shared_ptr<KyvCameraMetadata>& requestMetadata,
                                                 const std::shared_ptr<KyvCameraMetadata>& resultMetadata) {
    if (request == nullptr) {
        KYV_LOGE("%s: missing filter request", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: invalid filter request", __func__);
        return false;
    }
    if (!request->captureRequest) {
        KYV_LOGE("%s: missing filter's capture request", __func__);
        return false;
    }
    if (!requestMetadata || !resultMetadata) {
        KYV_LOGE("%s: missing frame metadata", __func__);
        return false;
    }
    if (getStateMachine() == nullptr) {
        KYV_LOGE("%s: missing state machine", __func__);
        return false;
    }
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return false;
    }
    const std::shared_ptr<Kyv_StateMachine_config_t> section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing state machine configuration", __func__);
        return false;
    }
    const char* id = cameraId.c_str();
    const Kyv_CaptureRequest_t& capture = *request->captureRequest;
    // The criteria text is assembled only when this log flag is on, which spares the string work
    // for every frame in normal operation.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_REQUEST_FILTER) != 0) {
        std::string criteria = "filter criteria:";
        if (request->afLock) criteria += " af-lock=true";
        if (request->aeLock) criteria += " ae-lock=true";
        char text[64];
        if (capture.jobIdValid != 0) {
            std::snprintf(text, sizeof(text), " job-id=%x", capture.jobId);
            criteria += text;
        }
        if (capture.instanceIdValid != 0) criteria += " instance-id=" + std::to_string(capture.instanceId);
        if (capture.edgeModeSet != 0) criteria += " edge-mode=" + std::to_string(capture.edgeMode);
        if (capture.noiseReductionModeSet != 0) criteria += " nr-mode=" + std::to_string(capture.noiseReductionMode);
        if (capture.asfSet != 0) {
            std::snprintf(text, sizeof(text), " asfType=%" PRIx64 " asf=%d", capture.asfType, capture.asf);
            criteria += text;
        }
        if (capture.wnrSet != 0) {
            std::snprintf(text, sizeof(text), " wnrType=%" PRIx64 " wnr=%d", capture.wnrType, capture.wnr);
            criteria += text;
        }
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] %s", __func__, id, criteria.c_str());
        requestMetadata->DEBUG_logInfo();
        resultMetadata->DEBUG_logInfo();
    }
    uint8_t value = 0;
    // Compared with the request metadata, so this tells whether the frame was captured with the
    // wanted setting. A tag that cannot be read counts as a mismatch and is logged as -1.
    if (capture.edgeModeSet != 0) {
        const bool read = readMetadata(requestMetadata.get(), ANDROID_EDGE_MODE, value);
        if (!read || value != capture.edgeMode) {
            KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] edge not matched (%d, expected %d)", __func__, id,
                      read ? value : -1, capture.edgeMode);
            return false;
        }
    }
    if (capture.noiseReductionModeSet != 0) {
        const bool read = readMetadata(requestMetadata.get(), ANDROID_NOISE_REDUCTION_MODE, value);
        if (!read || value != capture.noiseReductionMode) {
            KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] nr not matched (%d, expected %d)", __func__, id,
                      read ? value : -1, capture.noiseReductionMode);
            return false;
        }
    }
    // The tag packs two ids: bits 16 to 30 hold the job and the low 16 bits the instance. A tag of
    // 0x00120003 gives job bits 0x00120000 and instance 3. It is made unsigned first so that
    // masking does not depend on the sign.
    const auto tag = static_cast<uint32_t>(requestMetadata->getRequestTag());
    // Bit 31 is masked out on both sides and cannot cause a mismatch. The low half is excluded as
    // well, as the instance is compared on its own below. The valid flag tested is the one in the
    // capture settings, not the one in the request record.
    if (capture.jobIdValid != 0 && (tag & 0x7FFF0000u) != (capture.jobId & 0x7FFF0000u)) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] job-id not matched (%d, expected %d)", __func__, id,
                  static_cast<int32_t>(tag & 0x7FFF0000u), static_cast<int32_t>(capture.jobId));
        return false;
    }
    if (capture.instanceIdValid != 0 && (tag & 0xFFFFu) != capture.instanceId) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] instance-id not matched (%d, expected %d)", __func__, id,
                  static_cast<int32_t>(tag & 0xFFFFu), static_cast<int32_t>(capture.instanceId));
        return false;
    }
    // The locks are judged by the role of the camera, so the id is compared with both configured
    // streams.
    const bool isKey = cameraId == config->getKeyStream();
    const bool isAlternate = cameraId == config->getAlternateStream();
    const Kyv_stateMachineSubConfig_t& fusion = section->lowlightFusionConfig;
    // The key camera must show the AF lock whenever the request asks for it. The alternate is
    // tested only if the configuration says its AF metadata counts; otherwise its half passes
    // without this test.
    if (request->afLock && (isKey || (isAlternate && fusion.dualAltAfMeta))) {
        uint8_t mode = 0;
        uint8_t state = 0;
        if (!readMetadata(resultMetadata.get(), ANDROID_CONTROL_AF_MODE, mode)) {
            KYV_LOGD("%s: unable to get AF mode", __func__);
            return false;
        }
        if (!readMetadata(resultMetadata.get(), ANDROID_CONTROL_AF_STATE, state)) {
            KYV_LOGD("%s: unable to get AF state", __func__);
            return false;
        }
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] AF mode %d AF state %d", __func__, id, mode, state);
        // With AF on, state 4 or 5 passes and state 2, for example, is refused. With AF off, the
        // state is ignored.
        if (mode != kRequestFilterDualModeOff && state != kAfFocusedLocked && state != kAfNotFocusedLocked) {
            KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] AF not locked (%d), not matched", __func__, id, state);
            return false;
        }
    }
    // Same rule as for AF, with a configuration switch of its own, so the alternate camera can be
    // tested for one lock and not for the other.
    if (request->aeLock && (isKey || (isAlternate && fusion.dualAltAeMeta))) {
        uint8_t mode = 0;
        uint8_t state = 0;
        uint8_t lock = 0;
        // Mode, state and lock are all read before the mode is judged. A result that lacks one of
        // them is refused even if AE is off.
        if (!readMetadata(resultMetadata.get(), ANDROID_CONTROL_AE_MODE, mode)) {
            KYV_LOGD("%s: unable to get AE mode", __func__);
            return false;
        }
        if (!readMetadata(resultMetadata.get(), ANDROID_CONTROL_AE_STATE, state)) {
            KYV_LOGD("%s: unable to get AE state", __func__);
            return false;
        }
        if (!readMetadata(resultMetadata.get(), ANDROID_CONTROL_AE_LOCK, lock)) {
            KYV_LOGD("%s: unable to get AE lock", __func__);
            return false;
        }
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] AE mode=%d AE state=%d lock=%d", __func__, id, mode, state, lock);
        if (mode != kRequestFilterDualModeOff) {
            if (state != kAeLocked) {
                KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] AE state not locked (%d), not matched", __func__, id,
                          state);
                return false;
            }
            // The state alone is not enough: the result must also show the lock control switched
            // on. State 3 with lock 0 is refused.
            if (lock != kRequestFilterDualAeLockOn) {
                KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] AE lock not on (%d), not matched", __func__, id, lock);
                return false;
            }
        }
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: [%s] matched", __func__, id);
    return true;
}

}  // namespace kyv
