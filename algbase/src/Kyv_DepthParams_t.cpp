// Kyv_DepthParams_t: construction and the calibration-version capability.
#include "Kyv_DepthParams_t.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include <rapidjson/document.h>

// Fills the depth settings of a record from a JSON node, converts the limits given as text into
// integers and publishes them as capabilities. readDepthKeys stores values as it goes and reports
// through its result whether the reads worked. publishDepthCapabilities later copies the stored
// limits into the capability store, for an enabled record only, so it has to run after the keys
// are read. The calibration version takes a path of its own: updateCalibrationVersion finds it in
// a text and publishes it under the same id that publishDepthCapabilities fills from its argument.
#define LOG_TAG "Kyv_DepthParams_t"
#include "KyvAlgDebugIndex.h"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// A C-notation integer text into out, read as strtol with base 0 reads it:
// the leading number counts, text without one gives 0. A number beyond 32
// bits leaves out as it is rather than wrapping into another value.
void textToInt(const std::string& text, int32_t& out) {
    // A caller's string is still empty when no value was read into it, so the field keeps its
    // earlier number instead of becoming 0.
    if (text.empty()) return;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // "0x10" gives 16 and "010" gives 8, while "0x80000000" is 2147483648, one above INT32_MAX,
    // and leaves out alone.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return;
    out = static_cast<int32_t>(value);
}

// "<digits>GB" into out; any other text, or digits beyond 32 bits, leave out
// (silently, as a text that is not "<digits>GB").
void gigabytesToInt(const std::string& text, int32_t& out) {
    const size_t suffix = text.find('G');
    // From the first G on the text must be exactly "GB", with at least one digit and nothing but
    // digits before it: "6GB" has suffix 1 and passes, "GB", "6 GB" and "6GBx" do not. The npos
    // test has to precede compare, which throws for a position past the end.
    if (suffix == 0 || suffix == std::string::npos || text.compare(suffix, std::string::npos, "GB") != 0 ||
        !std::all_of(text.begin(), text.begin() + suffix, [](char c) { return c >= '0' && c <= '9'; })) {
        return;
    }
    int32_t value = 0;
    // The range needs no terminating zero, and as its characters are known to be digits, a number
    // too large for 32 bits is the one error left.
    const auto result = std::from_chars(text.data(), text.data() + suffix, value);
    if (result.ec != std::errc()) return;
    out = value;
}

// An array and not a pointer, so that sizeof yields the text length plus its terminating zero.
constexpr char kVersionMarker[] = "Calibration OTP format version = ";

}  // namespace

Kyv_DepthParams_t::Kyv_DepthParams_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_DepthParams_t::~Kyv_DepthParams_t() = default;

// Takes what stands between the first marker and the next newline as the version. The newline is
// required: a text that ends right after the number counts as not found.
void Kyv_DepthParams_t::updateCalibrationVersion(std::shared_ptr<KyvCapabilities>& caps,
                                                 const std::string& calibrationText) {
    const size_t marker = calibrationText.find(kVersionMarker);
    // npos is handed on from step to step, because adding the marker length to it would wrap round
    // to a small position that looks valid.
    const size_t start = marker == std::string::npos ? marker : marker + sizeof(kVersionMarker) - 1;
    const size_t newline = start == std::string::npos ? start : calibrationText.find('\n', start);
    bool found = newline != std::string::npos;
    long long version = 0;
    if (found) {
        // Base 0 as in C: decimal, 0x hexadecimal or leading-0 octal; a text
        // that starts with no number reads 0.
        const std::string digits = calibrationText.substr(start, newline - start);
        errno = 0;
        version = std::strtoll(digits.c_str(), nullptr, 0);
        // The range is checked before the cast to int32_t below, so a larger number is refused
        // instead of being cut to its low bits.
        found = errno == 0 && version >= INT32_MIN && version <= INT32_MAX;
    }
    if (!found) {
        KYV_LOGE("%s: cannot find valid calibration version info", __func__);
        return;
    }
    // Without a capability store the version is only logged.
    if (caps) caps->setIntArrCaps(KYV_CAPS_DEPTH_CALIBRATION_VERSION, capsList({static_cast<int32_t>(version)}));
    // Logged in hexadecimal whatever the base in the text: a version written as 16 appears as
    // 0x10.
    KYV_LOGAD(KYV_LOGAD_DEPTH_MAP, "%s: Current Calibration Version=0x%lx", __func__, static_cast<unsigned long>(version));
}

// Reads key after key with &=, which still evaluates its right side once ok is false, so one bad
// key does not stop the later ones. On a false result the record is already partly changed.
bool Kyv_DepthParams_t::readDepthKeys(const rapidjson::Value& node, int32_t sensorIndex) {
    blurLevelOff = false;
    kyv_depth_param_t& depth = depthParam;
    std::string minHwRev;
    std::string minCaliVer;
    std::string recCaliVer;
    std::string minRam;
    bool ok = KyvJsonUtils::parseOptional(node, "debugDraw", debugDraw, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "debugDemo", debugDemo, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "frameDump", frameDump, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "reprocess-data-blob-type", reprocessDataBlobType, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "depth-usePriDataForAux", depth.usePriDataForAux, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "depth-enable", depth.depthEnable, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "depth-sensorConfiguration", depth.sensorConfiguration, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "depth-mode", depth.depthMode, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "min-hw-rev-support-depth", minHwRev, sensorIndex);
    textToInt(minHwRev, minHwRevSupportDepth);
    ok &= KyvJsonUtils::parseOptional(node, "min-cali-ver-support-depth", minCaliVer, sensorIndex);
    textToInt(minCaliVer, minCaliVerSupportDepth);
    ok &= KyvJsonUtils::parseOptional(node, "rec-cali-ver-support-depth", recCaliVer, sensorIndex);
    textToInt(recCaliVer, recCaliVerSupportDepth);
    ok &= KyvJsonUtils::parseOptional(node, "min-ram-size-for-zsl-depth", minRam, sensorIndex);
    // Converted only if the reads up to here succeeded, unlike the three texts above, which are
    // converted in either case.
    if (ok) gigabytesToInt(minRam, minRamSizeSupportDualStreamDepth);

    bool render = false;
    int32_t effect = 0;
    float level = 0.0f;
    ok &= KyvJsonUtils::parseOptional(node, "zsl-reprocess-fix-needed", zslReprocessFixNeeded, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-enable", render, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-override-app", overrideAppSettings, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-effect-debug", effect, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-focusPoint-x-debug", focusBlock[0], sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-focusPoint-y-debug", focusBlock[1], sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-intensity-debug", level, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "render-brightness", brightness, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "bokeh-blur-level-mapping", bokehBlurLevelMapping, sensorIndex);
    ok &= KyvJsonUtils::parseOptional(node, "thread-priority-boost", boost, sensorIndex);
    // These three are assigned even after a failed read. Where no value arrived the members take
    // the locals' start values false, 0 and 0.0, and do not keep what they held before.
    renderEnable = render;
    renderType = effect;
    intensity = level;
    removeBGinOrg = false;
    return ok;
}

void Kyv_DepthParams_t::publishDepthCapabilities(std::shared_ptr<KyvCapabilities>& caps,
                                                 int32_t calibrationVersion) const {
    // A disabled record publishes nothing at all, not even a 0 for depth.
    if (!caps || !enable) return;
    const std::pair<KyvApiCaps_e, int32_t> published[] = {
            {KYV_CAPS_DEPTH, 1},
            {KYV_CAPS_DEPTH_MIN_HW_REV, minHwRevSupportDepth},
            {KYV_CAPS_DEPTH_MIN_CALIBRATION_VERSION, minCaliVerSupportDepth},
            {KYV_CAPS_DEPTH_RECOMMENDED_CALIBRATION_VERSION, recCaliVerSupportDepth},
            {KYV_CAPS_DEPTH_CALIBRATION_VERSION, calibrationVersion},
            {KYV_CAPS_DEPTH_MIN_RAM_SIZE_DUAL_STREAM, minRamSizeSupportDualStreamDepth},
            {KYV_CAPS_DEPTH_ZSL_REPROCESS_FIX, zslReprocessFixNeeded ? 1 : 0},
    };
    for (const auto& [id, value] : published) {
        caps->setIntArrCaps(id, capsList({value}));
    }
}

}  // namespace kyv
