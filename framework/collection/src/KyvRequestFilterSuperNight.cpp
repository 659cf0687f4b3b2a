// KyvRequestFilterSuperNight: the night exposure plan and its bracket requests.
#include "KyvRequestFilterSuperNight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvConfigEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"

// Turns one capture result into a burst of bracketed night captures. constructRequest gathers the
// current exposure, the gain limits and the average lux, then superNightDynamicExposureAlgo lays
// out one exposure per configured step through calcExposureAtEv. The plan comes back with the
// exposure of index 3 in front, and the requests are cut from it by position, so the order of the
// plan decides which capture gets which exposure. Gains are multipliers and times are nanoseconds.
// The optional restore request reuses the first exposure of the plan.
#define LOG_TAG "KyvRequestFilterSuperNight"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int32_t kSuperNightDebugFlag = 31;
constexpr int32_t kLuxFrames = 3;
// The level the support tag must report before a capture asks for the ZSL crop.
constexpr uint8_t kZslCropLevel = 2;
// Used for log lines only; the calculations stay in nanoseconds. A time of 33000000 is logged as
// 33.
constexpr double kRequestFilterSuperNightNsToMs = 0.000001;

bool debugOn() { return gKyvAlgorithmDebugFlags[kSuperNightDebugFlag].load() != 0; }

// The ratio for lux: the first range entry at or above it, 1.0 above them all.
double ratioFor(const std::vector<double>& range, const std::vector<double>& values, double lux) {
    double ratio = 1.0;
    if (!KyvRequestFilterSuperNight::getValueFromLookupTable(range, values, lux, ratio)) return 1.0;
    return ratio;
}

}  // namespace

// The engine is held as a plain pointer and may be null here: constructRequest tests it before the
// first use.
KyvRequestFilterSuperNight::KyvRequestFilterSuperNight(KyvStateMachineBase* stateMachine,
                                                       std::shared_ptr<KyvConfig> config, KyvConfigEngineIntf* engine,
                                                       uint32_t filterId)
    : KyvRequestFilterExposureBracket(stateMachine, std::move(config), filterId, LOG_TAG), mEngine(engine) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", "KyvRequestFilterSuperNight");
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// Scans from the front and takes the value of the first key that is not below x, so the keys must
// rise for the result to mean a range. With keys 5, 20 and values 2.0, 1.5, an x of 5 gives 2.0,
// 12 gives 1.5, and 30 returns false with out left as it was.
bool KyvRequestFilterSuperNight::getValueFromLookupTable(const std::vector<double>& keys,
                                                         const std::vector<double>& values, double x, double& out) {
    // The sizes must agree because the index found in keys is used in values without a further
    // check.
    if (keys.empty() || keys.size() != values.size()) return false;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (x <= keys[i]) {
            out = values[i];
            return true;
        }
    }
    return false;
}

// Works out one exposure of the plan in three stages: a target ISO on a logarithmic scale, a time
// adjusted for the lux, and a split of the gain that respects the limits. From the time cap onward
// the product of gain and time is what the later stages try to keep, trading one against the
// other.
void KyvRequestFilterSuperNight::calcExposureAtEv(const Kyv_expInfo& base, const Kyv_expInfo& limits, double step,
                                                  AntibandingMode_e abMode, float gainPerIso, int32_t index,
                                                  int32_t minIso, int32_t currentIso, double lowIsoStep,
                                                  double upperIsoStep, float lux, float expBoost, float isoBoost,
                                                  float expSuppressRatio, float extremeNightThres, Kyv_expInfo& out) {
    // Indices 0 to 3 climb from the minimum ISO towards the current one; from index 4 on the climb
    // starts at the current ISO. The split is by position in the list, whatever value the step
    // itself has.
    const bool lower = index < 4;
    const double start = lower ? minIso : currentIso;
    const double isoStep = lower ? lowIsoStep : upperIsoStep;
    // ISO below 1 has no logarithm: the scale starts at 1.
    double targetIso = std::exp(isoStep * step + std::log(std::max(start, 1.0)));
    if (debugOn()) {
        KYV_LOGD("original targetIso:%4.2f isLowerPart:%d step:%4.2f start:%4.2f", targetIso, lower ? 1 : 0, isoStep,
                 start);
    }
    double t = base.time;
    // Above the threshold, indices 0 to 2 are shortened: 40 ms with a ratio of 2 becomes 20 ms. At
    // or below it, indices 4 and up get a longer time and a higher ISO instead. Index 3 starts
    // from the base time in both cases.
    if (lux > extremeNightThres) {
        if (index <= 2) t = base.time / expSuppressRatio;
    } else if (index >= 4) {
        t = base.time * expBoost;
        targetIso *= isoBoost;
    }
    double g = targetIso * gainPerIso;
    // The cap comes before the product is taken, so time lost here is not made up with gain.
    t = std::min(t, kMaxTimeNs);
    const double total = g * t;
    // Despite its name this is a gain, the largest that gain and boost reach together, and not a
    // product with time like total.
    const double maxTotal = limits.gain * limits.boost;
    // Gain beyond the limit is turned into time. With a limit of 16, a gain of 32 at 10 ms becomes
    // 16 at 20 ms, and the product stays 320. A limit of zero skips the step and so avoids a
    // division by zero.
    if (g > maxTotal && maxTotal > 0.0) {
        g = maxTotal;
        t = total / maxTotal;
    }
    if (debugOn()) {
        KYV_LOGD("before anti-banding exp:%6.2f gain:%f evSteps:%4.2lf maxExptime:%f",
                 t * kRequestFilterSuperNightNsToMs, g, step, kMaxTimeNs * kRequestFilterSuperNightNsToMs);
    }
    // The time may move here to suit the antibanding mode. Total is passed along because a changed
    // time needs a new gain to keep the same brightness.
    const double rounded = roundToAntibanding(t, total, maxTotal, abMode);
    // The gain is derived again only if the time moved: a total of 320 at 25 ms instead of 20 ms
    // needs 12.8 instead of 16.
    if (rounded != t) {
        t = rounded;
        g = total / t;
    }
    // The reported gain is never below 1.0, even when the calculated one is.
    double gain = std::max(g, 1.0);
    double boost = 1.0;
    // What exceeds the plain gain limit goes into the boost. With limits of 8 for gain and 4 for
    // boost, a gain of 16 is reported as gain 8 and boost 2.
    if (g > limits.gain && g <= maxTotal) {
        gain = std::max(limits.gain, 1.0);
        boost = g / limits.gain;
    } else if (g > maxTotal) {
        // Reached when a shorter rounded time has pushed the gain over the limit again. Both parts
        // go to their limits and the time is stretched to hold the product, which takes it off the
        // rounded value.
        gain = std::max(limits.gain, 1.0);
        boost = limits.boost;
        if (maxTotal > 0.0) t = total / maxTotal;
    }
    out.gain = gain;
    out.boost = boost;
    out.time = t;
    if (debugOn()) {
        KYV_LOGD("after anti-banding exp:%6.2f gain:%f boost:%f", t * kRequestFilterSuperNightNsToMs, gain, boost);
    }
}

// Checks the configured lists, lays out the two halves of the ISO scale and fills out with one
// exposure per step. The checks come first, so on failure out is left untouched; on success its
// earlier content is replaced.
int32_t KyvRequestFilterSuperNight::superNightDynamicExposureAlgo(
        const Kyv_expInfo& base, const Kyv_expInfo& limits, AntibandingMode_e abMode, float lux,
        const std::shared_ptr<Kyv_StateMachine_config_t>& config, float isoPerGain, float gainPerIso,
        std::vector<Kyv_expInfo>& out) {
    if (!config) {
        KYV_LOGE("%s, smConfig null", __func__);
        return KYV_FAILED;
    }
    const Kyv_stateMachineSubConfigSuperNight_t& sn = config->superNightConfig;
    if (sn.frameEvStep.empty()) {
        KYV_LOGE("%s: missing frameEvSteps from json config", __func__);
        return KYV_FAILED;
    }
    // The plan reorders the first four exposures and asks for the fifth: fewer
    // steps would be read past their end.
    if (sn.frameEvStep.size() < Kyv_stateMachineSubConfigSuperNight_t::KYV_SUPER_NIGHT_MIN_EV_STEPS) {
        KYV_LOGE("%s: frame-ev-step holds %zu entries, at least %zu needed", __func__, sn.frameEvStep.size(),
                 Kyv_stateMachineSubConfigSuperNight_t::KYV_SUPER_NIGHT_MIN_EV_STEPS);
        return KYV_FAILED;
    }
    // A mismatch has to fail here: the lookup would only report no match, and ratioFor would
    // quietly turn that into 1.0.
    if (sn.luxExpThresholdRange.size() != sn.luxExpThresholdValue.size()) {
        KYV_LOGE("%s: lux_exp_threshold_range not match to lux_exp_threshold_value", __func__);
        return KYV_FAILED;
    }
    if (sn.luxIsoThresholdRange.size() != sn.luxIsoThresholdValue.size()) {
        KYV_LOGE("%s: lux_iso_threshold_range not match to lux_iso_threshold_value", __func__);
        return KYV_FAILED;
    }
    // Two empty lists pass the size checks above, yet would also end in a silent ratio of 1.0.
    if (sn.luxExpThresholdRange.empty() || sn.luxIsoThresholdRange.empty()) {
        KYV_LOGE("%s: empty lux threshold lists (exposure %zu, ISO %zu entries)", __func__,
                 sn.luxExpThresholdRange.size(), sn.luxIsoThresholdRange.size());
        return KYV_FAILED;
    }
    // Time and ISO have separate tables, so the same lux can raise them by different amounts.
    const float expBoost = static_cast<float>(ratioFor(sn.luxExpThresholdRange, sn.luxExpThresholdValue, lux));
    const float isoBoost = static_cast<float>(ratioFor(sn.luxIsoThresholdRange, sn.luxIsoThresholdValue, lux));
    // ISO values below 1 have no logarithm: each end of the scale is at least 1.
    // Held at the int32 limits: a manual exposure or a camera's ratio may
    // give a product beyond them.
    const int32_t currentIso = std::max(1, kyvInt32FromDouble(base.gain * isoPerGain * base.boost));
    // The bottom of the scale is the ISO that belongs to a gain of 1.0.
    const int32_t minIso = std::max(1, kyvInt32FromDouble(isoPerGain));
    const int32_t maxIso = std::max(1, sn.maxIsoCap);
    // An integer division: 6 steps and 7 steps both give 3.
    const int32_t half = static_cast<int32_t>(sn.frameEvStep.size() / 2);
    // One step is an equal ratio of ISO, not an equal difference. From 100 to 800 with half at 3
    // it is ln(8) / 3, about 0.693, so step values of 1, 2 and 3 give ISO 200, 400 and 800.
    const double lowIsoStep = (std::log(static_cast<double>(currentIso)) - std::log(static_cast<double>(minIso))) / half;
    // Becomes negative when the cap lies below the current ISO; positive step values then lead
    // down towards the cap.
    const double upperIsoStep = (std::log(static_cast<double>(maxIso)) - std::log(static_cast<double>(currentIso))) / half;
    if (debugOn()) {
        KYV_LOGD("inputFramePostProcessFlag:%d", sn.inputFramePostprocess);
        KYV_LOGD("expSuppressRatio:%4.2lf extremeLowNightThres:%4.2f maxISOCap:%d",
                 static_cast<double>(sn.expSuppressRatio), static_cast<double>(sn.extremeNightThres), sn.maxIsoCap);
        for (size_t i = 0; i < sn.luxExpThresholdRange.size(); ++i) {
            KYV_LOGD("LuxExpThresholdRange[%d] = %4.2lf", static_cast<int32_t>(i), sn.luxExpThresholdRange[i]);
            KYV_LOGD("LuxExpThresholdValue[%d] = %4.2lf", static_cast<int32_t>(i), sn.luxExpThresholdValue[i]);
        }
        for (size_t i = 0; i < sn.luxIsoThresholdRange.size(); ++i) {
            KYV_LOGD("luxIsoThresRange[%d] = %4.2lf", static_cast<int32_t>(i), sn.luxIsoThresholdRange[i]);
            KYV_LOGD("luxIsoThresValue[%d] = %4.2lf", static_cast<int32_t>(i), sn.luxIsoThresholdValue[i]);
        }
        KYV_LOGD("currentLux:%4.2f expBoostRatio:%4.2f isoBoostRatio:%4.2f ISP digital gain:%.2f",
                 static_cast<double>(lux), static_cast<double>(expBoost), static_cast<double>(isoBoost), base.boost);
        KYV_LOGD("minISO:%d maxISO:%d currentISO:%d curExp:%6.2lf", minIso, maxIso, currentIso,
                 base.time * kRequestFilterSuperNightNsToMs);
        KYV_LOGD("lowIsoStep:%4.2lf upperIsoStep:%4.2lf", lowIsoStep, upperIsoStep);
    }
    out.clear();
    for (size_t i = 0; i < sn.frameEvStep.size(); ++i) {
        Kyv_expInfo e{0.0, 1.0, 0.0};
        calcExposureAtEv(base, limits, sn.frameEvStep[i], abMode, gainPerIso, static_cast<int32_t>(i), minIso,
                         currentIso, lowIsoStep, upperIsoStep, lux, expBoost, isoBoost, sn.expSuppressRatio,
                         sn.extremeNightThres, e);
        out.push_back(e);
    }
    // e0 e1 e2 e3 -> e3 e0 e1 e2.
    std::rotate(out.begin(), out.begin() + 3, out.begin() + 4);
    return KYV_OK;
}

// Collects the inputs, computes the plan, settles the crop and processing modes, then builds and
// hands over the requests together. A null capture result or unreadable exposure values return
// KYV_OBJECT_MISSING; the other early exits return KYV_FAILED, and nothing is added in either
// case.
int32_t KyvRequestFilterSuperNight::constructRequest(KyvCameraMetadata* captureResult,
                                                     const Kyv_sequence_3a_params_t& params, bool aeRestore) {
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s", __func__);
    if (captureResult == nullptr) {
        KYV_LOGE("%s: CaptureResult not available for frame data", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::shared_ptr<Kyv_StateMachine_config_t> section = getStateMachineConfig();
    if (!section) {
        KYV_LOGE("%s, smConfig null", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvConfig>& config = getConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_FAILED;
    }
    float isoPerGain = 0.0f;
    float gainPerIso = 0.0f;
    if (!getIsoToGain(*captureResult, isoPerGain, gainPerIso)) return KYV_FAILED;
    Kyv_expInfo current{0.0, 1.0, 0.0};
    Kyv_expInfo limits{0.0, 1.0, 0.0};
    if (!cameraCaptureResult_getExpValue(captureResult, gainPerIso, current, limits)) return KYV_OBJECT_MISSING;
    // Valid sequence parameters replace the exposure read from the result, but the limits still
    // come from the result. The boost arrives in percent: 250 becomes 2.5.
    if (params.expValid) {
        current.gain = static_cast<double>(gainPerIso * static_cast<float>(params.sensitivity));
        current.boost = params.boost * 0.01;
        current.time = static_cast<double>(params.expTime);
    }
    const AntibandingMode_e abMode = getAntibandingStrategy(captureResult);
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_FAILED;
    }
    if (!mEngine->hasSceneClassifier()) {
        KYV_LOGE("%s: missing scene classifier", __func__);
        return KYV_FAILED;
    }
    float lux = -1.0f;
    mEngine->getRecentFramesAverageLux(lux, kLuxFrames);
    std::vector<Kyv_expInfo> exposures;
    if (superNightDynamicExposureAlgo(current, limits, abMode, lux, section, isoPerGain, gainPerIso, exposures) !=
        KYV_OK) {
        KYV_LOGE("%s, dynamic exposure algo error", __func__);
        return KYV_FAILED;
    }
    // The window is taken once, before the loop, so that all requests of the burst, the restore
    // one included, share the same time span.
    const int64_t now = getCurrentTimeNanos();
    const Kyv_range64_t window{now, now + kWindowNs};

    // Crop: the zero-shutter-lag crop where the camera supports it fully,
    // else the whole active array.
    bool useCropRegion = true;
    bool useZslCrop = false;
    Kyv_Rect_t activeArray;
    const auto characteristics = config->getCameraCharacteristics(config->getKeyStream());
    const auto currentSection = config->getStateMachineConfig();
    uint8_t zslLevel = 0;
    if (currentSection && currentSection->superNightConfig.useZslCrop &&
        characteristics && characteristics->get(KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL, zslLevel)) {
        useCropRegion = false;
        if (zslLevel == kZslCropLevel) {
            useZslCrop = true;
        } else {
            KYV_LOGE("%s: unexpected zsl_crop_supported_level=%d", __func__, zslLevel);
        }
    }
    if (useCropRegion && characteristics) characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, activeArray);
    // One setting drives both edge and noise reduction modes, so the two stay matched.
    const bool highQuality = section->superNightConfig.inputFramePostprocess == 1;
    const uint8_t edgeMode = highQuality ? ANDROID_EDGE_MODE_HIGH_QUALITY : ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    const uint8_t nrMode =
            highQuality ? ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY : ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;

    std::vector<sp<Kyv_request_t>> requests;
    // Position i picks both the request id and the exposure, which is why the plan must hold at
    // least kRequests entries.
    for (size_t i = 0; i < kRequests; ++i) {
        // Only the last request asks for more than a single frame's worth, by way of
        // kLastRequestFrames.
        const uint32_t frames = i + 1 == kRequests ? kLastRequestFrames : 1;
        sp<Kyv_request_t> request =
                constructBracketingRequest(static_cast<uint32_t>(i), window, exposures[i], isoPerGain, frames);
        // A request that cannot be used is left out without ending the burst. The ids of the
        // others do not shift, so they may have a gap.
        if (request == nullptr || !request->valid || !request->captureRequest) continue;
        Kyv_CaptureRequest_t& capture = *request->captureRequest;
        capture.needPreview = false;
        capture.edgeModeSet = 1;
        capture.edgeMode = edgeMode;
        capture.noiseReductionModeSet = 1;
        capture.noiseReductionMode = nrMode;
        // A locked white balance keeps the colour correction from drifting between frames of
        // different exposure.
        capture.awbLockSet = 1;
        capture.awbLock = 1;
        if (useZslCrop) {
            capture.zslCropSet = 1;
            capture.zslCrop = 1;
        }
        if (useCropRegion) {
            capture.cropRegionSet = 1;
            capture.cropRegion = activeArray;
        }
        request->postFramesRequired = true;
        request->collectFromStreaming = false;
        requests.push_back(request);
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: Recorded SuperNight gain: %f", __func__, exposures[i].gain);
    }
    // The restore request takes the id after the bracket's last one and goes to the end of the
    // list. It uses the zero-shutter-lag modes whatever the post-processing setting says.
    if (aeRestore) {
        if (sp<Kyv_request_t> restore = constructBracketingRequest(static_cast<uint32_t>(kRequests), window,
                                                                   exposures[0], isoPerGain, 1)) {
            // Zero keeps this request from asking for a frame of its own in the result.
            restore->numFrame = 0;
            if (restore->captureRequest) {
                Kyv_CaptureRequest_t& capture = *restore->captureRequest;
                capture.needPreview = false;
                capture.edgeModeSet = 1;
                capture.edgeMode = ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
                capture.noiseReductionModeSet = 1;
                capture.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
            }
            restore->postFramesRequired = true;
            restore->collectFromStreaming = false;
            requests.push_back(restore);
        }
    }
    // A partly built burst is still sent; failure is reported only if no request at all could be
    // made.
    if (requests.empty()) return KYV_FAILED;
    return addRequest(requests);
}

}  // namespace kyv
