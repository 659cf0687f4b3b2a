// KyvRequestFilterSuperResolution: the streamed or stacked burst, the ZSL-crop match and the sharpest frames kept.
#include "KyvRequestFilterSuperResolution.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvPixelFrameData.h"
#include "KyvSaturatedMath.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorTagId.h"

// Collects a burst of frames and keeps the sharpest of them. constructRequest first settles
// whether frames come from the running stream or from a new stacked capture, and that choice is
// stored because matchFilterSignature later tests frames differently for each. Each request
// carries its own score maps: preCheck scores a frame and handleSharpnessScores decides whether it
// displaces a weaker one, after which checkCompleted can tell if the request is done. The first
// matched frame also passes its ISO and exposure time to the state machine.
#define LOG_TAG "KyvRequestFilterSuperResolution"
#include "KyvLog.h"

namespace kyv {

namespace {

// Reserves room for the frames a request may discard: numFrame less those it
// keeps, nothing below 1. No request examines more than numFrame frames, so a
// keep count below 0 (the document's any int) reserves numFrame at most.
void reserveDiscarded(KyvRequestFilterSuperResolution::ScoreMap& map, int32_t numFrame, int32_t kept) {
    // Subtracting in 64 bits keeps a negative keep count from overflowing. With numFrame 8, a keep
    // count of 3 gives 5, while -2 gives 10 and is held at 8.
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(numFrame) - kept, numFrame);
    // A negative count must not reach the cast, where it would become a huge size.
    if (count > 0) map.reserve(static_cast<size_t>(count));
}

}  // namespace

// ---------------------------------------------------------------- request

KyvRequestFilterSuperResolution::Kyv_SR_request_t::Kyv_SR_request_t()
    : mSharpnessScoreMap(std::make_shared<ScoreMap>()) {}

// There are two ways to finish: enough frames examined with enough of them held, or the kept set
// judged sharp enough before that. The flag is only ever set here, not cleared, so a finished
// request stays finished.
void KyvRequestFilterSuperResolution::Kyv_SR_request_t::checkCompleted() {
    KYV_LOGD("%s: mCheckedFrameCount=%d framesSize=%zu mFullySatisfied=%d", __func__, mCheckedFrameCount,
             frames.size(), mFullySatisfied ? 1 : 0);
    if ((mCheckedFrameCount >= numFrame && static_cast<int64_t>(frames.size()) >= minRequiredFrames) ||
        mFullySatisfied) {
        completed = true;
    }
}

// Returns true when the frame should be kept. Frames refused before scoring, be it for a missing
// image, a known timestamp or a failed calculation, do not raise mCheckedFrameCount and so do not
// bring the request nearer to its end.
bool KyvRequestFilterSuperResolution::Kyv_SR_request_t::preCheck(const sp<KyvFrameData_t>& frame,
                                                                 const sp<KyvStateMachineBase>& stateMachine) {
    if (frame == nullptr || stateMachine == nullptr) {
        KYV_LOGE("%s: newFrame or state machine is nullptr", __func__);
        return false;
    }
    const sp<KyvPixelFrameData> full = frame->getFullFrame(cameraId);
    if (full == nullptr) {
        KYV_LOGE("%s: input is nullptr", __func__);
        return false;
    }
    const int64_t ts = full->getTimestamp();
    // Both maps are searched, so a frame that is held or was turned down on arrival is not scored
    // and counted a second time.
    if (mSharpnessScoreMap->count(ts) != 0 || discardedScores.count(ts) != 0) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: frame ts=%" PRId64 " was checked already", __func__, ts);
        return false;
    }
    // Scoring is an optional interface of the state machine, so the cast yields null for one that
    // does not implement it.
    auto* scorer = dynamic_cast<KyvSuperResolutionSmIntf*>(stateMachine.get());
    if (scorer == nullptr) {
        KYV_LOGE("%s: %s scores no sharpness", __func__, stateMachine->getName().c_str());
        return false;
    }
    double sharpness = 0.0;
    if (scorer->calcSharpness(full, sharpness) != KYV_OK) {
        KYV_LOGE("%s: failed to calculate sharpness", __func__);
        return false;
    }
    return handleSharpnessScores(ts, sharpness, scorer->getSharpnessRatioThreshold());
}

// Keeps the best minRequiredFrames scores. With 2 to keep and a ratio of 0.8, scores 5 and 9 fill
// the set; 5 is below 7.2, so it goes on. An 8 then replaces the 5, the least is now 8, and the
// set is fully satisfied. The new frame itself is not put into frames here: the return value tells
// whether it belongs there.
bool KyvRequestFilterSuperResolution::Kyv_SR_request_t::handleSharpnessScores(int64_t ts, double sharpness,
                                                                              float ratioThreshold) {
    ++mCheckedFrameCount;
    ScoreMap& kept = *mSharpnessScoreMap;
    bool keep = true;
    // While the set is filling up, a frame is accepted whatever its score.
    if (static_cast<int64_t>(kept.size()) < minRequiredFrames) {
        kept[ts] = sharpness;
        if (sharpness < minSharpness) {
            minSharpness = sharpness;
            minSharpnessTs = ts;
        }
    } else if (sharpness <= minSharpness) {
        // A tie with the weakest kept frame is also turned down, so equal frames do not cause a
        // swap.
        discardedScores[ts] = sharpness;
        keep = false;
    } else {
        // The weakest frame leaves both the frame list and the score map, which have to stay in
        // step. This must happen before the scan below moves minSharpnessTs to another frame.
        removeFrame(minSharpnessTs);
        kept.erase(minSharpnessTs);
        kept[ts] = sharpness;
    }
    // The whole set is scanned again because a swap removes the old minimum, and the next weakest
    // is not known without looking. The set is no larger than the number of frames to keep, so the
    // scan is short.
    if (static_cast<int64_t>(kept.size()) >= minRequiredFrames) {
        double least = std::numeric_limits<double>::max();
        int64_t leastTs = minSharpnessTs;
        double most = 0.0;
        for (const auto& [keptTs, keptSharpness] : kept) {
            if (keptSharpness < least) {
                least = keptSharpness;
                leastTs = keptTs;
            }
            most = std::max(most, keptSharpness);
        }
        minSharpness = least;
        minSharpnessTs = leastTs;
        // The weakest frame is measured against the best one, not against a fixed score, so the
        // test adapts to how much detail the scene has. The flag stays set once raised.
        if (minSharpness >= most * static_cast<double>(ratioThreshold)) mFullySatisfied = true;
    }
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
              "%s: %s new frame ts=% " PRId64 " sharpness=%f minSharpnessTs=%" PRId64
              " minSharpness=%f mSharpnessScoreMapSize=%zu ratioThreshold=%f",
              __func__, keep ? "Got" : "Discard", ts, sharpness, minSharpnessTs, minSharpness, kept.size(),
              static_cast<double>(ratioThreshold));
    if (mFullySatisfied) {
        for (const auto& [keptTs, keptSharpness] : kept) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Fully satisfied sharpness=%f ts=%" PRId64, __func__, keptSharpness,
                      keptTs);
        }
    }
    return keep;
}

// Drops the first frame with this timestamp; without a match nothing happens. The scores are keyed
// by the timestamp of the full frame, while this compares the record's own, so the two have to
// agree for the swap to find its frame.
void KyvRequestFilterSuperResolution::Kyv_SR_request_t::removeFrame(int64_t ts) {
    auto it = std::find_if(frames.begin(), frames.end(), [ts](const sp<KyvFrameData_t>& held) {
        return held != nullptr && held->mTimestamp.load() == ts;
    });
    if (it != frames.end()) frames.erase(it);
}

// ---------------------------------------------------------------- filter

KyvRequestFilterSuperResolution::KyvRequestFilterSuperResolution(KyvStateMachineBase* stateMachine,
                                                                 std::shared_ptr<KyvConfig> config,
                                                                 uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// Gives null if the state machine lacks this interface, which the callers here have to test for.
KyvSuperResolutionSmIntf* KyvRequestFilterSuperResolution::srStateMachine() const {
    return dynamic_cast<KyvSuperResolutionSmIntf*>(getStateMachine());
}

// The capture type must be settled first, as it selects the request built here and the matching
// rule applied later. A request that could not be built is not added, and the result is still
// KYV_OK.
int32_t KyvRequestFilterSuperResolution::constructRequest() {
    initStreamingCaptureType();
    const sp<Kyv_request_t> request = mStreamingCapture ? constructPostSRRequest() : constructStackedPostFrameRequest(0);
    if (request != nullptr) addRequest(request);
    return KYV_OK;
}

void KyvRequestFilterSuperResolution::initStreamingCaptureType() {
    const auto section = getConfig() ? getStateMachineConfig() : nullptr;
    if (!section) {
        KYV_LOGE("%s: missing configuration", __func__);
        // Without a configuration the earlier choice stays in force.
        return;
    }
    // Streaming needs both the setting and a short enough exposure; otherwise the stacked capture
    // is used.
    mStreamingCapture = section->superResolutionConfig.streamingCaptureEnable && !isLongExposureScene();
}

// Compares the exposure time of the state machine's sequence parameters with a configured limit.
// The limit itself does not count as long: with 50 ms configured, 50 ms is false and 60 ms is
// true. Without a configuration or an owner the answer is false.
bool KyvRequestFilterSuperResolution::isLongExposureScene() {
    const auto section = getConfig() ? getStateMachineConfig() : nullptr;
    if (!section) {
        KYV_LOGE("%s: missing configuration", __func__);
        return false;
    }
    const int64_t threshold = section->superResolutionConfig.streamingCapExposureThresholdNs;
    // Zero or a negative threshold switches the check off.
    if (threshold <= 0) {
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: skip checking", __func__);
        return false;
    }
    const KyvStateMachineBase* owner = getStateMachine();
    const int64_t expTime = owner != nullptr ? owner->getSeq3aParams().expTime : 0;
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: expTimeNS=%" PRId64 " refExpTimeNs=%" PRId64, __func__, expTime,
              threshold);
    return expTime > threshold;
}

// The keep count is fixed when the request is made, and is 0 if the state machine lacks the
// interface.
sp<KyvRequestFilterSuperResolution::Kyv_SR_request_t> KyvRequestFilterSuperResolution::newRequest() {
    sp<Kyv_SR_request_t> request = sp<Kyv_SR_request_t>::make();
    KyvSuperResolutionSmIntf* owner = srStateMachine();
    request->minRequiredFrames = owner != nullptr ? owner->getMinRequiredFrameCount() : 0;
    return request;
}

// Describes frames to be picked from the running stream, so no capture request is attached and the
// frames are not tied to a tag. The time window hangs on the last touch instead of the current
// time.
sp<Kyv_request_t> KyvRequestFilterSuperResolution::constructPostSRRequest() {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_SR_request_t> request = newRequest();
    const int32_t n = section->superResolutionConfig.framesRequired;
    const auto [down, up] = getTouchEvents();
    const double upTime = static_cast<double>(up.timestamp);
    // Equal down and up timestamps start the window right at the touch; otherwise it starts after
    // the delay. The end includes the delay in both cases, so the first case has the longer
    // window.
    const double start = down.timestamp == up.timestamp ? upTime : upTime + static_cast<double>(kPostTouchDelayNs);
    const double end = upTime + static_cast<double>(kPostTouchDelayNs) + static_cast<double>(kStreamingWindowNs);
    request->valid = true;
    request->id = 0;
    request->numFrame = n;
    request->numFramesToRequest = n;
    request->cameraId = config->getKeyStream();
    request->postFramesRequired = false;
    request->collectFromStreaming = true;
    request->descendingSearch = false;
    // Formed in double precision; an end beyond the int64 range is held at its limit.
    request->timeLower = kyvInt64FromDouble(start);
    request->timeUpper = kyvInt64FromDouble(end);
    request->frameType = 2;
    // These conditions take the place of a tag: streamed frames were not captured for this
    // request, so they are chosen by the state of lens and exposure.
    request->afLensNotMoving = true;
    request->afLock = true;
    request->aeConverged = true;
    request->afFocused = false;
    request->aeLock = false;
    // A negative frame count from the configuration would turn into a huge size in the cast, hence
    // the floor at 0.
    request->mSharpnessScoreMap->reserve(static_cast<size_t>(std::max(n, 0)));
    reserveDiscarded(request->discardedScores, n, request->minRequiredFrames);
    return request;
}

// Asks the camera for new frames, with locked exposure and white balance and a tag to recognise
// them by. The window opens now and grows with the number of frames, so a longer burst gets more
// time to arrive.
sp<Kyv_request_t> KyvRequestFilterSuperResolution::constructStackedPostFrameRequest(uint32_t requestId) {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    const auto section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    const Kyv_stateMachineSubConfigSR_t& sr = section->superResolutionConfig;
    sp<Kyv_SR_request_t> request = newRequest();
    const int32_t n = sr.framesRequired;
    const int64_t now = getCurrentTimeNanos();
    // Converting each factor first keeps the product of frame count and nanoseconds out of integer
    // arithmetic, where a large count could overflow.
    const double span = static_cast<double>(n) * static_cast<double>(kStackedNsPerFrame) +
                        static_cast<double>(kStackedWindowNs);
    request->valid = true;
    request->id = requestId;
    request->numFrame = n;
    request->numFramesToRequest = n;
    request->cameraId = config->getKeyStream();
    request->timeLower = now;
    request->timeUpper = now + static_cast<int64_t>(span);
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->frameType = 2;
    // The focus and exposure conditions are all off because matchFilterSignature recognises these
    // frames by their tag alone.
    request->afFocused = false;
    request->afLensNotMoving = false;
    request->aeConverged = false;
    request->afLock = false;
    request->aeLock = false;
    request->jobIdValid = true;
    request->instanceIdValid = true;
    getTagIds(request->jobId, request->instanceId);
    request->mSharpnessScoreMap->reserve(static_cast<size_t>(std::max(n, 0)));
    reserveDiscarded(request->discardedScores, n, request->minRequiredFrames);
    request->DEBUG_logInfo();

    // This has to be present: without it matchFilterSignature turns frames down in the stacked
    // mode.
    request->captureRequest = createCameraMetadata();
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    capture.edgeModeSet = 1;
    capture.edgeMode = ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
    // With both locks on, the frames of the stack keep the same brightness and colour, as merging
    // them needs.
    capture.aeLockSet = 1;
    capture.aeLock = 1;
    capture.awbLockSet = 1;
    capture.awbLock = 1;

    // Crop: the image processor's ZSL crop where the camera fully supports
    // it, else the whole active array (no zoom, no preview).
    const auto characteristics = config->getCameraCharacteristics(request->cameraId);
    uint8_t level = 0;
    // The level is read only when the setting is on and the characteristics exist; if one of these
    // is missing, the tag is not consulted and the crop region below applies.
    if (sr.useZslCrop && characteristics && characteristics->get(KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL, level)) {
        if (level == kZslCropLevel) {
            capture.zslCropSet = 1;
            capture.zslCrop = 1;
        } else {
            KYV_LOGE("%s: unexpected zsl_crop_supported_level=%d", __func__, level);
        }
    } else {
        capture.cropRegionSet = 1;
        if (characteristics) characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, capture.cropRegion);
        capture.needPreview = false;
        KYV_LOGW("%s: zsl_crop_supported vendor tag not found, force non-zoom", __func__);
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER,
              "%s: [%s] jobId=%#08X instanceId=%#04X stacked post-frame request, tsLower: %" PRId64
              " tsUpper: %" PRId64,
              __func__, getStateMachineName().c_str(), request->jobId, static_cast<uint32_t>(request->instanceId),
              request->timeLower, request->timeUpper);
    return request;
}

// Follows the stored capture type: streamed frames must pass the general conditions and carry the
// ZSL crop, stacked ones must bear the request's tag. A match also triggers the one-time report of
// frame parameters.
bool KyvRequestFilterSuperResolution::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                           const sp<KyvFrameData>& frame) {
    if (request == nullptr || frame == nullptr || frame->getData() == nullptr) {
        KYV_LOGE("%s: Null request or frameData", __func__);
        return false;
    }
    if (!request->valid) {
        KYV_LOGE("%s: Request not valid", __func__);
        return false;
    }
    const sp<KyvFrameData_t>& record = frame->getData();
    const std::shared_ptr<KyvCameraMetadata> result = record->getCaptureResult(request->cameraId);
    const std::shared_ptr<KyvCameraMetadata> requestMetadata = record->getCaptureRequest(request->cameraId);
    bool matched = false;
    if (mStreamingCapture) {
        const bool common = matchSimpleRequest(request, result.get(), true);
        // Evaluated even when the general match failed, so that the log line shows both results.
        const bool zslCrop = matchZslCrop(requestMetadata.get());
        matched = common && zslCrop;
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: isCommonMatched=%d, isZslCropMatched=%d, isMatched=%d", __func__,
                  common ? 1 : 0, zslCrop ? 1 : 0, matched ? 1 : 0);
    } else {
        if (!request->captureRequest) {
            KYV_LOGE("%s: Request null", __func__);
            return false;
        }
        matched = matchRequestTag(request, requestMetadata.get());
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: isMatched=%d", __func__, matched ? 1 : 0);
    }
    if (!matched) return false;
    // The flag is set only after the values were read, so a result with missing entries leaves the
    // next matched frame to try again.
    if (!mFrameParamsUpdated) updateRequestConfig(result);
    return true;
}

// Streamed frames were requested elsewhere, so their own capture request is asked whether the crop
// was on. An absent tag counts as off.
bool KyvRequestFilterSuperResolution::matchZslCrop(const KyvCameraMetadata* requestMetadata) {
    if (requestMetadata == nullptr) {
        KYV_LOGE("%s: null capture request", __func__);
        return false;
    }
    uint8_t enabled = 0;
    if (!requestMetadata->get(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, enabled)) {
        KYV_LOGW("%s: zsl crop not found in capture request", __func__);
        return false;
    }
    if (enabled != 1) {
        KYV_LOGW("%s: zsl crop not enabled in capture request", __func__);
        return false;
    }
    return true;
}

// Reports an effective ISO that includes the boost, which Android gives in percent: a sensitivity
// of 400 with a boost of 200 makes 800.
void KyvRequestFilterSuperResolution::updateRequestConfig(std::shared_ptr<KyvCameraMetadata> captureResult) {
    if (captureResult == nullptr) {
        KYV_LOGE("%s: null capture result", __func__);
        return;
    }
    int32_t iso = 0;
    int32_t rawSensitivity = 0;
    int64_t expTime = 0;
    int64_t ts = 0;
    // All four values are needed; if one cannot be read, nothing is passed on and the flag stays
    // clear.
    if (!readMetadata(captureResult.get(), ANDROID_SENSOR_SENSITIVITY, iso) ||
        !readMetadata(captureResult.get(), ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, rawSensitivity) ||
        !readMetadata(captureResult.get(), ANDROID_SENSOR_EXPOSURE_TIME, expTime) ||
        !readMetadata(captureResult.get(), ANDROID_SENSOR_TIMESTAMP, ts)) {
        KYV_LOGE("%s: failed to get iso/rawSensitivity/exposureTime/timestamp from capture result", __func__);
        return;
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: ts=%" PRId64 ", iso=%d, rawSensitivity=%d, expTime=%" PRId64, __func__, ts,
              iso, rawSensitivity, expTime);
    // The product in 64 bits: a large sensitivity times a large boost does
    // not overflow before the division.
    const Kyv_SuperResolution_Parameters_t params{
            static_cast<int32_t>(static_cast<int64_t>(iso) * rawSensitivity / 100), expTime};
    if (KyvSuperResolutionSmIntf* owner = srStateMachine()) owner->setFrameParam(ts, params);
    mFrameParamsUpdated = true;
}

}  // namespace kyv
