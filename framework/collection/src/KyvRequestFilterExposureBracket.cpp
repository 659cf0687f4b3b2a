// KyvRequestFilterExposureBracket: ISO to gain, anti-banding rounding and bracket matching of the exposure-bracket filters.
#include "KyvRequestFilterExposureBracket.h"

#include <cinttypes>
#include <cmath>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"

#include "KyvLog.h"

namespace kyv {

namespace {
// Supplies what exposure-bracket filters share: the conversion between ISO and gain, the choice of
// mains frequency, the rounding of exposure times to flicker periods, and the match of a frame to
// a bracket request. A derived filter such as the HDR one uses the conversion and the rounding
// while planning its exposures. matchFilterSignature then looks through the frames already held by
// the filter's other requests before it compares tags and exposure, so a frame is not counted for
// two of them.
constexpr uint8_t kAntibandingAuto = 3;
// The vendor flicker tag has its own codes, 4 and 5, so its value must not be compared with the
// KYV_ANTIBANDING values as the two Android tags are.
constexpr uint8_t kFlickerVendor50Hz = 4;
constexpr uint8_t kFlickerVendor60Hz = 5;
}  // namespace

// Fills two factors that are the inverse of each other. An iso100_gain of 2.0 gives isoPerGain 50
// and gainPerIso 0.02, so ISO 200 is gain 4. Without a usable tag, a unit-gain ISO of 50 leads to
// the same pair. On false both outputs are left untouched, so callers must check the result.
bool KyvRequestFilterExposureBracket::getIsoToGain(const KyvCameraMetadata& result, float& isoPerGain,
                                                   float& gainPerIso) {
    int32_t unitGain = 0;
    if (const std::shared_ptr<KyvConfig>& config = getConfig()) {
        if (const auto characteristics = config->getCameraCharacteristics(config->getKeyStream())) {
            unitGain = characteristics->getUnitGainISO();
        }
    }
    float iso100Gain = 0.0f;
    const bool present = result.get(KYV_VENDOR_TAG_ISO100_GAIN, iso100Gain);
    // The lower bound on the magnitude keeps the division below away from zero; a smaller value is
    // handled like a missing tag.
    if (present && std::fabs(iso100Gain) >= kMinIso100Gain) {
        isoPerGain = 100.0f / iso100Gain;
        gainPerIso = iso100Gain * 0.01f;
        return true;
    }
    if (!present) {
        __android_log_print(ANDROID_LOG_INFO, mLogTag, "%s: Vendor tag iso100_gain not found", __func__);
    } else {
        __android_log_print(ANDROID_LOG_INFO, mLogTag, "%s: iso100_gain is zero; using default", __func__);
    }
    // A unit-gain ISO of 0 is no conversion either: refuse rather than divide by it.
    if (unitGain < 1) {
        __android_log_print(ANDROID_LOG_ERROR, mLogTag,
                            "%s: no iso100_gain and unit-gain ISO %d, no conversion from ISO to gain", __func__,
                            unitGain);
        return false;
    }
    isoPerGain = static_cast<float>(unitGain);
    gainPerIso = 1.0f / static_cast<float>(unitGain);
    return true;
}

// An explicit 50 or 60 Hz mode wins. In auto mode the scene flicker statistic is asked first and
// the vendor detection second; if neither names a frequency, the answer is no anti-banding.
KyvRequestFilterBase::AntibandingMode_e KyvRequestFilterExposureBracket::getAntibandingStrategy(
        const KyvCameraMetadata* result) {
    uint8_t mode = 0;
    if (!readMetadata(result, ANDROID_CONTROL_AE_ANTIBANDING_MODE, mode)) return KYV_ANTIBANDING_NONE;
    if (mode == KYV_ANTIBANDING_50HZ) return KYV_ANTIBANDING_50HZ;
    if (mode == KYV_ANTIBANDING_60HZ) return KYV_ANTIBANDING_60HZ;
    if (mode != kAntibandingAuto) return KYV_ANTIBANDING_NONE;
    uint8_t flicker = 0;
    if (readMetadata(result, ANDROID_STATISTICS_SCENE_FLICKER, flicker)) {
        if (flicker == KYV_ANTIBANDING_50HZ) return KYV_ANTIBANDING_50HZ;
        if (flicker == KYV_ANTIBANDING_60HZ) return KYV_ANTIBANDING_60HZ;
    }
    uint8_t detected = 0;
    // The pointer is used directly here, which relies on the readMetadata call at the top having
    // already succeeded on the same result.
    if (result->get(KYV_VENDOR_TAG_FLICKER_DETECTION, detected)) {
        if (detected == kFlickerVendor50Hz) return KYV_ANTIBANDING_50HZ;
        if (detected == kFlickerVendor60Hz) return KYV_ANTIBANDING_60HZ;
    }
    return KYV_ANTIBANDING_NONE;
}

// Every mode other than 50 Hz gets the 60 Hz period, so KYV_ANTIBANDING_NONE has to be sorted out
// before the call, as roundToAntibanding does.
double KyvRequestFilterExposureBracket::antibandingPeriod(AntibandingMode_e mode) {
    return mode == KYV_ANTIBANDING_50HZ ? kPeriod50HzNs : kPeriod60HzNs;
}

// total is gain times time, so total divided by the returned time is the gain the caller must
// apply. For a period P, time 2.6P and total 2.6P round to 3P, which would need a gain below 1, so
// the result drops to 2P with gain 1.3. Time 2.4P, total 24P and maxGain 10 round to 2P, which
// reaches just 20P, so it grows to 3P with gain 8. Times up to one period are returned unchanged.
double KyvRequestFilterExposureBracket::roundToAntibanding(double time, double total, double maxGain,
                                                           AntibandingMode_e mode) {
    if (mode == KYV_ANTIBANDING_NONE) return time;
    const double period = antibandingPeriod(mode);
    if (time <= period) return time;
    double rounded = period * std::round(time / period);
    // One period is the shortest flicker-free time: it never goes to zero.
    if (rounded - kAntibandingSlackNs > total) {
        if (rounded > period) rounded -= period;
    } else if ((rounded + kAntibandingSlackNs) * maxGain < total) {
        rounded += period;
    }
    return rounded;
}

bool KyvRequestFilterExposureBracket::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                           const sp<KyvFrameData>& frame) {
    if (request == nullptr || !request->valid || !request->captureRequest) {
        __android_log_print(ANDROID_LOG_ERROR, mLogTag, "%s: Request not valid", __func__);
        return false;
    }
    if (frame == nullptr || frame->getData() == nullptr) return false;
    // Each frame was captured for one capture request: once a request of
    // this bracket holds it, another one asking the same exposure waits for
    // its own frame instead of taking the same picture again.
    const int64_t timestamp = frame->getData()->mTimestamp.load();
    for (const sp<Kyv_request_t>& other : getRequests()) {
        if (other == nullptr || other == request) continue;
        for (const sp<KyvFrameData_t>& held : other->frames) {
            if (held != nullptr && held->mTimestamp.load() == timestamp) {
                if ((gKyvLogDD.load() & KYV_LOGDD_REQUEST_FILTER) != 0) {
                    __android_log_print(ANDROID_LOG_DEBUG, mLogTag, "%s: ts=%" PRId64 " already taken by request %u",
                                        __func__, timestamp, other->id);
                }
                return false;
            }
        }
    }
    // The shared pointers are kept in locals so that the raw pointers passed to the match calls
    // stay valid.
    const auto requestMetadata = frame->getData()->getCaptureRequest(request->cameraId);
    if (!matchRequestTag(request, requestMetadata.get())) return false;
    const auto result = frame->getData()->getCaptureResult(request->cameraId);
    if (!matchAERequest_bracketing(request, requestMetadata.get(), result.get())) return false;
    if (logsEveryMatch() || (gKyvLogDD.load() & KYV_LOGDD_REQUEST_FILTER) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, mLogTag, "%s: Found match", __func__);
    }
    return true;
}

}  // namespace kyv
