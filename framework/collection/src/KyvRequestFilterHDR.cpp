// KyvRequestFilterHDR: choosing the EV bracket, planning each exposure along the curve, and the bracket requests.
#include "KyvRequestFilterHDR.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "KyvCallback.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvMakernoteTags.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"

// Plans and queues the captures of an HDR bracket. constructRequest picks a list of EV steps by
// lux, mode and scene, reads the current exposure, and has calcExposureAtEv turn each step into a
// gain, boost and time. These become capture requests that share one time window, with an optional
// focus request ahead of them and an optional AE-restore request behind them, and are queued in
// one addRequest call. The planned values are also written to the makernotes. The ISO conversion
// and flicker rounding come from the exposure-bracket base class, and the ISO conversion must
// succeed before exposures can be planned.
#define LOG_TAG "KyvRequestFilterHDR"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr double kSameGain = 0.0001;
constexpr double kRequestFilterHDRNsToMs = 0.000001;

}  // namespace

KyvRequestFilterHDR::KyvRequestFilterHDR(KyvStateMachineBase* stateMachine, std::shared_ptr<KyvConfig> config,
                                         uint32_t filterId)
    : KyvRequestFilterExposureBracket(stateMachine, std::move(config), filterId, LOG_TAG) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterHDR");
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// A missing state machine or engine reads as no scene, so getEvBracket then uses its ordinary
// tables.
KyvSceneIndex_e KyvRequestFilterHDR::getLastAIScene() {
    KyvStateMachineBase* owner = getStateMachine();
    KyvEngine* engine = owner != nullptr ? owner->getEngine() : nullptr;
    return engine != nullptr ? engine->getAISceneCallbackManager().getLastScene() : KYV_AI_SCENE_NONE;
}

// The returned reference points into the configuration or to mNoEvs, and constructRequest copies
// the list straight away. Missing lux, a missing configuration or no fitting row leads to the
// default bracket; a missing state machine configuration leads to mNoEvs.
const std::vector<double>& KyvRequestFilterHDR::getEvBracket(KyvCameraMetadata* captureResult) {
    const auto section = getStateMachineConfig();
    if (!section) return mNoEvs;
    const Kyv_stateMachineSubConfigHdr_t& hdr = section->HDRConfig;
    float lux = 0.0f;
    if (captureResult == nullptr || !captureResult->getLux(lux)) {
        KYV_LOGE("%s: Lux not available", __func__);
        return hdr.frameEvDefault;
    }
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: KYV Config is null", __func__);
        return hdr.frameEvDefault;
    }
    const KyvSceneIndex_e scene = getLastAIScene();
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: Last Scene Detected %d: %s", __func__, static_cast<int32_t>(scene),
              sceneName(scene));
    const Kyv_Mode_e mode = config->getHdrMode();
    const std::vector<Kyv_LuxBracket_t>* table = &hdr.frameEvOnLux;
    if (mode == KYV_MODE_AUTO) {
        // The blue-sky table is used in auto mode alone, and an empty one falls back to the
        // ordinary auto table.
        table = scene == KYV_AI_SCENE_BLUE_SKY && !hdr.frameEvAutoBlueSkyLux.empty() ? &hdr.frameEvAutoBlueSkyLux
                                                                                     : &hdr.frameEvAutoLux;
    }
    if (table->empty()) {
        KYV_LOGE("%s: lux bracket table is empty for mode %d", __func__, static_cast<int32_t>(mode));
    }
    // The first row whose threshold is reached wins, so the rows must run from bright to dark.
    // With thresholds 1000, 200 and 0, a lux of 350 takes the row of 200; in rising order the row
    // of 0 would take every non-negative lux.
    for (const Kyv_LuxBracket_t& row : *table) {
        if (lux >= row.lux) return row.ev;
    }
    KYV_LOGE("%s: Did not find a bracket for lux %f in mode %d", __func__, static_cast<double>(lux),
             static_cast<int32_t>(mode));
    return hdr.frameEvDefault;
}

// Finds a gain, boost and time whose product is the base exposure scaled by 2 to the power ev, as
// far as the limits allow. The anchors give the path: along one segment the time grows at a fixed
// gain, along the next the gain grows at a fixed time. Rounding to the flicker period and the
// split into gain and boost come after that. out is written on success alone.
int32_t KyvRequestFilterHDR::calcExposureAtEv(const Kyv_expInfo& base, const Kyv_expInfo& limits, double ev,
                                              AntibandingMode_e abMode, Kyv_expInfo& out) {
    const auto section = getStateMachineConfig();
    const std::vector<Kyv_expInfo> noAnchors;
    const std::vector<Kyv_expInfo>& anchors = section ? section->HDRConfig.expCurveAnchors : noAnchors;
    // The configuration reader accepts an empty curve, and a camera without
    // limits would make every division below by zero: no plan for either.
    if (anchors.empty()) {
        KYV_LOGE("%s: exp-curve-anchors is empty, no exposure for ev %f", __func__, ev);
        return KYV_FAILED;
    }
    // Written as negated comparisons so that a NaN limit is refused as well.
    if (!(limits.gain > 0.0) || !(limits.boost > 0.0) || !(limits.time > 0.0)) {
        KYV_LOGE("%s: exposure limits gain %f boost %f time %f, no exposure for ev %f", __func__, limits.gain,
                 limits.boost, limits.time, ev);
        return KYV_FAILED;
    }
    // An ev of -1 on gain 2, boost 1 and 10 ms halves the product of 20 ms to a total of 10 ms at
    // gain 1.
    const double total = std::pow(2.0, ev) * base.gain * base.boost * base.time;
    const Kyv_expInfo& last = anchors.back();
    // Beyond the last anchor its gain is kept and the time takes the rest. The loop below replaces
    // this when the total falls within the curve.
    double g = last.gain;
    double t = g > 0.0 ? total / g : last.time;
    if (total <= 0.0) {
        g = anchors.front().gain;
        t = anchors.front().time;
    } else {
        // Finds the first anchor whose product reaches the total, so the products must not fall
        // along the list. For gain and ms anchors (1, 0), (1, 20), (4, 20), a total of 10 gives
        // gain 1 and 10 ms, 60 gives gain 3 and 20 ms, and 120 runs past the end to gain 4 and 30
        // ms. Since total is positive here, an anchor that reaches it has no zero to divide by.
        for (size_t i = 1; i < anchors.size(); ++i) {
            const Kyv_expInfo& a = anchors[i];
            if (total > a.gain * a.time) continue;
            if (std::fabs(anchors[i - 1].gain - a.gain) < kSameGain) {
                g = a.gain;
                t = total / a.gain;
            } else {
                t = a.time;
                g = total / a.time;
            }
            break;
        }
    }
    // Despite its name this is a combined gain, the most that sensor gain and boost give together,
    // and not an exposure total.
    const double maxTotal = limits.gain * limits.boost;
    // The rounding is held to the curve's own highest gain where that is lower than the camera's,
    // so it lengthens the time before it asks for more gain than the curve has.
    const double curveMax = std::min(last.gain, maxTotal);
    if (g > maxTotal) {
        g = maxTotal;
        t = total / maxTotal;
    }
    // A gain segment keeps its time and lowers the gain for a darker frame;
    // below unit gain the sensor cannot go darker that way, so the time takes
    // the rest. Held at the segment's time, an under-exposed bracket frame
    // would be as bright as the frame it is meant to stay below.
    if (total > 0.0 && g < 1.0) {
        t = total;
        g = 1.0;
    }
    const double rounded = roundToAntibanding(t, total, curveMax, abMode);
    // The gain is worked out again from the rounded time, so the product, and with it the
    // brightness, stays the same.
    if (rounded != t) {
        t = rounded;
        g = total / t;
    }
    bool warned = false;
    double gain = 1.0;
    double boost = 1.0;
    // Sensor gain is used up before boost is added. With a gain limit of 8 and a boost limit of 2,
    // a gain of 12 becomes 8 with boost 1.5. Above 16 both stay at their limits and the time is
    // stretched to total divided by 16.
    if (g <= limits.gain) {
        gain = std::max(g, 1.0);
    } else if (g <= maxTotal) {
        gain = std::max(limits.gain, 1.0);
        boost = g / limits.gain;
    } else {
        KYV_LOGW("%s: Warning: max gain exceeded", __func__);
        warned = true;
        t = total / maxTotal;
        gain = std::max(limits.gain, 1.0);
        boost = limits.boost;
    }
    if (t > limits.time) {
        KYV_LOGW("%s: Warning: max exposure exceeded", __func__);
        warned = true;
        // While there is gain left, the time is held at its limit and gain makes up for it. With
        // the same limits, a time limit of 40 ms and a total of 480, the needed gain of 12 becomes
        // 8 with boost 1.5. If the need is above 16, boost stops at its limit and the frame comes
        // out darker than asked.
        if (gain * boost < maxTotal) {
            t = limits.time;
            gain = limits.gain;
            boost = total / limits.time <= maxTotal ? (total / limits.time) / limits.gain : limits.boost;
        }
    }
    out.gain = gain;
    out.boost = boost;
    out.time = t;
    if (warned || (gKyvLogDD.load() & KYV_LOGDD_REQUEST_FILTER) != 0) {
        KYV_LOGE(
            "%s: baseGain=%f, baseBoost=%f, baseExp=%f ms, ev=%f, newGain=%f, newBoost=%f, newExp=%f ms, "
            "abMode=%d, gainRange=[%f, %f], boostRange=[%f, %f], expRange=[%f, %f]",
            __func__, base.gain, base.boost, base.time * kRequestFilterHDRNsToMs, ev, out.gain, out.boost,
            out.time * kRequestFilterHDRNsToMs, static_cast<int32_t>(abMode), 1.0, limits.gain, 1.0, limits.boost, 0.0,
            limits.time * kRequestFilterHDRNsToMs);
    }
    return KYV_OK;
}

// The exposures are all planned before a request is built, so a failed plan returns with nothing
// queued. The capture result is required even when params brings its own exposure, because lux,
// limits, ISO conversion and flicker mode are read from it.
int32_t KyvRequestFilterHDR::constructRequest(KyvCameraMetadata* captureResult,
                                              const Kyv_sequence_3a_params_t& params, bool aeRestore) {
    if (captureResult == nullptr) {
        KYV_LOGE("%s: CaptureResult not available for frame data", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::vector<double> evs = getEvBracket(captureResult);
    float isoPerGain = 0.0f;
    float gainPerIso = 0.0f;
    if (!getIsoToGain(*captureResult, isoPerGain, gainPerIso)) return KYV_FAILED;
    Kyv_expInfo current{0.0, 1.0, 0.0};
    Kyv_expInfo limits{0.0, 1.0, 0.0};
    if (!cameraCaptureResult_getExpValue(captureResult, gainPerIso, current, limits)) return KYV_OBJECT_MISSING;
    // An exposure given by the caller replaces the measured one, while the limits still come from
    // the capture result. Sensitivity is an ISO value, so 200 at 0.02 gain per ISO is gain 4;
    // boost is in percent, so 150 is 1.5.
    if (params.expValid) {
        current.gain = static_cast<double>(gainPerIso * static_cast<float>(params.sensitivity));
        current.boost = params.boost * 0.01;
        current.time = static_cast<double>(params.expTime);
    }
    const AntibandingMode_e abMode = getAntibandingStrategy(captureResult);
    if (evs.empty()) {
        KYV_LOGE("%s, no EV compensation configured", __func__);
        return KYV_FAILED;
    }
    std::vector<Kyv_expInfo> exposures;
    for (double ev : evs) {
        Kyv_expInfo e{0.0, 1.0, 0.0};
        if (calcExposureAtEv(current, limits, ev, abMode, e) != KYV_OK) return KYV_FAILED;
        exposures.push_back(e);
    }
    const int64_t now = getCurrentTimeNanos();
    const Kyv_range64_t window{now, now + kWindowNs};

    std::vector<sp<Kyv_request_t>> requests;
    std::ostringstream gains;
    std::ostringstream times;
    std::ostringstream boostedGains;
    uint32_t nextId = 0;
    // The focus request goes in first, ahead of the bracket. Id 0 stays reserved for it even if it
    // could not be built, so the bracket ids then start at 1.
    if (params.useManualFocus) {
        if (sp<Kyv_request_t> focus = constructFocusRequest(0, window, params.focusDistance)) {
            focus->captureRequest->awbLockSet = 1;
            focus->captureRequest->awbLock = 1;
            requests.push_back(focus);
        }
        nextId = 1;
    }
    for (const Kyv_expInfo& e : exposures) {
        sp<Kyv_request_t> request = constructBracketingRequest(nextId, window, e, isoPerGain, 1);
        if (request != nullptr && request->captureRequest) {
            Kyv_CaptureRequest_t& capture = *request->captureRequest;
            capture.edgeModeSet = 1;
            capture.edgeMode = ANDROID_EDGE_MODE_HIGH_QUALITY;
            capture.noiseReductionModeSet = 1;
            capture.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
            capture.awbLockSet = 1;
            capture.awbLock = 1;
            // Repeats the focus distance with autofocus off on each bracket frame, so that the
            // lens stays where the focus request put it.
            if (params.useManualFocus) {
                capture.afModeSet = 1;
                capture.afMode = 0;
                capture.focusDistanceSet = 1;
                capture.focusDistance = params.focusDistance;
            }
            request->postFramesRequired = true;
            request->collectFromStreaming = false;
            setFastCaptureIfAvailable(*request);
        }
        if (request != nullptr && request->valid) {
            requests.push_back(request);
            gains << e.gain << "; ";
            // The field width applies to the next value alone and is set again each time, while
            // the fixed format and precision stay in the stream.
            times << std::fixed << std::setprecision(6) << std::setw(11) << e.time << "; ";
            boostedGains << e.gain * e.boost << "; ";
            KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: Recorded HDR gain: %f", __func__, e.gain);
        }
        // Counts skipped requests too, so an id keeps telling the position in the EV list.
        ++nextId;
    }
    // Restoring exposure is optional: if its request cannot be built, the bracket is still queued.
    // It uses the camera of the last request in the list, or the key stream when the list is
    // empty.
    if (aeRestore) {
        const std::string cameraId = requests.empty() ? getKeyStream() : requests.back()->cameraId;
        if (sp<Kyv_request_t> restore = constructAERestoreRequest(captureResult, window, nextId, cameraId)) {
            requests.push_back(restore);
            ++nextId;
        } else {
            KYV_LOGE("%s, failed to construct AE-restore request", __func__);
        }
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s, total requests=%u", __func__, nextId);
    if (requests.empty()) return KYV_FAILED;
    const int32_t status = addRequest(requests);
    KyvStateMachineBase* owner = getStateMachine();
    const std::shared_ptr<KyvVendorData> vendorData = owner != nullptr ? owner->getVendorData() : nullptr;
    // The three strings are filled together, one entry for each accepted exposure and in the same
    // order, so entry n of each belongs to the same frame. They stay empty when the list holds no
    // bracket frame.
    if (vendorData && !gains.str().empty()) {
        auto gainTag = std::make_shared<MakernoteHdrExposureGain>();
        gainTag->setString(gains.str());
        auto timeTag = std::make_shared<MakernoteHdrExposureTime>();
        timeTag->setString(times.str());
        auto boostedTag = std::make_shared<MakernoteHdrExposureBoostedGain>();
        boostedTag->setString(boostedGains.str());
        vendorData->add(gainTag);
        vendorData->add(timeTag);
        vendorData->add(boostedTag);
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: HDR gain: now in makernotes %s - with time %s - and boosted gain %s",
                  __func__, gains.str().c_str(), times.str().c_str(), boostedGains.str().c_str());
    }
    return status;
}

// Asks for one capture that moves the lens but is not collected: numFrame 0 with
// completeWithoutFrames lets the request finish without a frame. It carries the same kind of job
// and instance tag as a flash request. Returns null without a configuration.
sp<Kyv_request_t> KyvRequestFilterHDR::constructFocusRequest(uint32_t id, Kyv_range64_t window, float focusDistance) {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return nullptr;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = 0;
    request->numFramesToRequest = 1;
    request->completeWithoutFrames = true;
    request->cameraId = getKeyStream();
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    request->jobIdValid = true;
    request->instanceIdValid = true;
    getTagIds(request->jobId, request->instanceId);
    request->captureRequest = createCameraMetadata();
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    // Auto exposure is off, so sensitivity, exposure time and frame duration must be given by
    // hand. The times are in nanoseconds, and the 25 ms exposure has to fit within the frame
    // duration of about 33.3 ms.
    capture.aeModeSet = 1;
    capture.aeMode = 0;
    capture.sensitivitySet = 1;
    capture.sensitivity = 100;
    capture.exposureTimeSet = 1;
    capture.exposureTime = 25000000;
    capture.frameDurationSet = 1;
    capture.frameDuration = 33333333;
    capture.afModeSet = 1;
    capture.afMode = 0;
    capture.focusDistanceSet = 1;
    capture.focusDistance = focusDistance;
    capture.edgeModeSet = 1;
    capture.edgeMode = ANDROID_EDGE_MODE_OFF;
    capture.noiseReductionModeSet = 1;
    capture.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_OFF;
    return request;
}

// Puts the sensitivity, boost and exposure time of the earlier capture result into one more
// capture with auto exposure off, which like the focus request completes without collecting a
// frame. The camera id comes from the caller, so no configuration is needed here.
sp<Kyv_request_t> KyvRequestFilterHDR::constructAERestoreRequest(KyvCameraMetadata* captureResult,
                                                                 Kyv_range64_t window, uint32_t id,
                                                                 std::string cameraId) {
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->id = id;
    request->numFrame = 0;
    request->numFramesToRequest = 1;
    request->completeWithoutFrames = true;
    request->cameraId = std::move(cameraId);
    request->postFramesRequired = true;
    request->collectFromStreaming = false;
    request->timeLower = window.lower;
    request->timeUpper = window.upper;
    request->frameType = 2;
    request->captureRequest = createCameraMetadata();
    Kyv_CaptureRequest_t& capture = *request->captureRequest;
    bool ok = true;
    // The chain stops at the first value that cannot be read, and the whole request is then
    // dropped, so a restore with just some of the values is not sent.
    if (!readMetadata(captureResult, ANDROID_SENSOR_SENSITIVITY, capture.sensitivity)) {
        KYV_LOGE("%s gain is invalid", "getExp");
        ok = false;
    } else if (!readMetadata(captureResult, ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST,
                             capture.postRawSensitivityBoost)) {
        KYV_LOGE("%s boost is invalid", "getExp");
        ok = false;
    } else if (!readMetadata(captureResult, ANDROID_SENSOR_EXPOSURE_TIME, capture.exposureTime)) {
        KYV_LOGE("%s exposure time is invalid", "getExp");
        ok = false;
    }
    if (!ok) {
        KYV_LOGE("%s: Failed to create AE-restore capture request", __func__);
        return nullptr;
    }
    capture.sensitivitySet = 1;
    capture.postRawSensitivityBoostSet = 1;
    capture.exposureTimeSet = 1;
    capture.aeModeSet = 1;
    capture.aeMode = 0;
    return request;
}

// Both arguments are unused. The request takes frames from the running stream and sets neither a
// capture request nor a time window of its own.
int32_t KyvRequestFilterHDR::constructBestEffortRequest(long, long) {
    if (!getConfig()) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    // The largest 32-bit id stays clear of the bracket ids, which count up from 0.
    request->id = 0xFFFFFFFFu;
    request->numFrame = 3;
    request->numFramesToRequest = 3;
    request->cameraId = getKeyStream();
    request->collectFromStreaming = true;
    request->postFramesRequired = false;
    request->frameType = 2;
    // The list holds one object three times, so a change made through one entry shows in the
    // others.
    return addRequest(std::vector<sp<Kyv_request_t>>{request, request, request});
}

}  // namespace kyv
