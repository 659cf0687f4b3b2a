// Kyv_ArcsoftRefocus_param_t: parsing, depth capabilities and blur-level mapping of the refocus configuration.
#include "Kyv_ArcsoftRefocus_param_t.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KYV_AlgArcsoftRefocusInterface"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvProperties.h"

namespace kyv {
namespace {

constexpr uint32_t kLogConfigDump = 0x200000;  // gKyvLogDD: configuration record dumps

// Reads a member; an absent member keeps the default, a member of the wrong
// kind is a failure.
template <typename T>
bool readOptional(const rapidjson::Value& node, const char* key, T& out, int32_t sensorIndex) {
    return KyvJsonUtils::parseValue(node, key, out, sensorIndex) != KYV_JSON_BAD_VALUE;
}

// A C-notation integer text into out; other text, or a number beyond 32 bits,
// leaves out as it is.
void textToInt(const std::string& text, const char* key, int32_t& out) {
    int64_t value = 0;
    if (text.empty()) return;
    if (!KyvProperties::parseCInteger(text, &value) || value < INT32_MIN || value > INT32_MAX) {
        KYV_LOGW("%s: %s is not a 32-bit number: \"%s\"", "parseJson", key, text.c_str());
        return;
    }
    out = static_cast<int32_t>(value);
}

// "<digits>GB" into out; any other text, or digits beyond 32 bits, leave out.
void gigabytesToInt(const std::string& text, int32_t& out) {
    const size_t suffix = text.find('G');
    if (suffix == 0 || suffix == std::string::npos || text.compare(suffix, std::string::npos, "GB") != 0 ||
        !std::all_of(text.begin(), text.begin() + suffix, [](char c) { return c >= '0' && c <= '9'; })) {
        return;
    }
    int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + suffix, value);
    if (result.ec != std::errc()) {
        KYV_LOGW("%s: min-ram-size-for-zsl-depth out of range: \"%s\"", "parseJson", text.c_str());
        return;
    }
    out = value;
}

}  // namespace

Kyv_ArcsoftRefocus_param_t::Kyv_ArcsoftRefocus_param_t() : Kyv_DepthParams_t(KYV_ALGO_ARCSOFT_REFOCUS) {}

Kyv_ArcsoftRefocus_param_t::~Kyv_ArcsoftRefocus_param_t() = default;

std::shared_ptr<Kyv_ArcsoftRefocus_param_t> Kyv_ArcsoftRefocus_param_t::parseJson(const rapidjson::Value& node,
                                                                                  int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_ArcsoftRefocus_param_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = readOptional(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;
    record->blurLevelOff = false;

    kyv_depth_param_t& depth = record->depthParam;
    std::string minHwRev;
    std::string minCaliVer;
    std::string recCaliVer;
    std::string minRam;
    ok &= readOptional(node, "sensor-degree", record->sensorDegree, sensorIndex);
    ok &= readOptional(node, "debugDraw", record->debugDraw, sensorIndex);
    ok &= readOptional(node, "debugDemo", record->debugDemo, sensorIndex);
    ok &= readOptional(node, "frameDump", record->frameDump, sensorIndex);
    ok &= readOptional(node, "reprocess-data-blob-type", record->reprocessDataBlobType, sensorIndex);
    ok &= readOptional(node, "depth-usePriDataForAux", depth.usePriDataForAux, sensorIndex);
    ok &= readOptional(node, "depth-enable", depth.depthEnable, sensorIndex);
    ok &= readOptional(node, "depth-sensorConfiguration", depth.sensorConfiguration, sensorIndex);
    ok &= readOptional(node, "depth-mode", depth.depthMode, sensorIndex);
    ok &= readOptional(node, "min-hw-rev-support-depth", minHwRev, sensorIndex);
    textToInt(minHwRev, "min-hw-rev-support-depth", record->minHwRevSupportDepth);
    ok &= readOptional(node, "min-cali-ver-support-depth", minCaliVer, sensorIndex);
    textToInt(minCaliVer, "min-cali-ver-support-depth", record->minCaliVerSupportDepth);
    ok &= readOptional(node, "rec-cali-ver-support-depth", recCaliVer, sensorIndex);
    textToInt(recCaliVer, "rec-cali-ver-support-depth", record->recCaliVerSupportDepth);
    ok &= readOptional(node, "min-ram-size-for-zsl-depth", minRam, sensorIndex);
    if (ok) gigabytesToInt(minRam, record->minRamSizeSupportDualStreamDepth);

    bool renderEnable = false;
    int32_t renderType = 0;
    float intensity = 0.0f;
    ok &= readOptional(node, "zsl-reprocess-fix-needed", record->zslReprocessFixNeeded, sensorIndex);
    ok &= readOptional(node, "render-enable", renderEnable, sensorIndex);
    ok &= readOptional(node, "render-override-app", record->overrideAppSettings, sensorIndex);
    ok &= readOptional(node, "render-effect-debug", renderType, sensorIndex);
    ok &= readOptional(node, "render-focusPoint-x-debug", record->focusBlock[0], sensorIndex);
    ok &= readOptional(node, "render-focusPoint-y-debug", record->focusBlock[1], sensorIndex);
    ok &= readOptional(node, "render-intensity-debug", intensity, sensorIndex);
    ok &= readOptional(node, "render-brightness", record->brightness, sensorIndex);
    ok &= readOptional(node, "bokeh-blur-level-mapping", record->bokehBlurLevelMapping, sensorIndex);
    ok &= readOptional(node, "thread-priority-boost", record->boost, sensorIndex);
    ok &= readOptional(node, "lib-name", record->libName, sensorIndex);
    ok &= readOptional(node, "rotate-depthmap", record->rotateDepthmap, sensorIndex);
    record->renderEnable = renderEnable;
    record->renderType = renderType;
    record->intensity = intensity;
    record->removeBGinOrg = false;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }

    record->userMode.store(1);
    record->activeMode.store(1);
    if ((gKyvLogDD.load() & kLogConfigDump) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_ArcsoftRefocus_param_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    const std::pair<int32_t, int32_t> published[] = {
            {23, 1},
            {24, minHwRevSupportDepth},
            {25, minCaliVerSupportDepth},
            {26, recCaliVerSupportDepth},
            {27, 0},
            {28, minRamSizeSupportDualStreamDepth},
            {29, zslReprocessFixNeeded ? 1 : 0},
    };
    for (const auto& [id, value] : published) {
        caps->setIntArrCaps(id, std::make_shared<std::vector<int32_t>>(1, value));
    }
}

void Kyv_ArcsoftRefocus_param_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: json enable=%d, minHwRevSupportDepth=%x, "
             "minRamSizeSupportDualStreamDepth=%dGB, debugDraw=%d, debugDemo=%d frameDump=%d",
             __func__, enable ? 1 : 0, static_cast<unsigned>(minHwRevSupportDepth), minRamSizeSupportDualStreamDepth,
             debugDraw ? 1 : 0, debugDemo ? 1 : 0, frameDump ? 1 : 0);
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: json depth params: enabled=%d, sensorConfiguration=%d, "
             "focalLengthPrimaryCamera=%.2f",
             __func__, depthParam.depthEnable ? 1 : 0, depthParam.sensorConfiguration,
             static_cast<double>(depthParam.focalLengthPrimaryCamera));
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: depth params: scaleCropRotationDataPrimaryCamera =\n%s", __func__,
             depthParam.scaleCropRotationDataPrimaryCamera.c_str());
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: depth params: scaleCropRotationDataAuxiliaryCamera =\n%s", __func__,
             depthParam.scaleCropRotationDataAuxiliaryCamera.c_str());
    KYV_LOGD("%s: Kyv_ArcsoftRefocus_param_t: json render params: enabled=%d overrideAppSettings=%d renderType=%d, "
             "intensity=%.2f, focus(%d,%d) removeBGinOrg %d",
             __func__, renderEnable.load() ? 1 : 0, overrideAppSettings ? 1 : 0, renderType.load(),
             static_cast<double>(intensity.load()), focusBlock[0], focusBlock[1], removeBGinOrg.load() ? 1 : 0);
}

int32_t Kyv_ArcsoftRefocus_param_t::getRenderIntensity(int32_t level, float& intensityOut) const {
    intensityOut = 0.0f;
    blurLevelOff = level == -1;
    if (bokehBlurLevelMapping.empty()) {
        KYV_LOGE("%s: empty LUT for blur render intensity", __func__);
        return 8;
    }
    const size_t count = bokehBlurLevelMapping.size();
    // A negative level, taken as unsigned, is beyond every table.
    const size_t index =
            static_cast<uint32_t>(level) < count ? static_cast<size_t>(std::max(level, 1) - 1) : count - 1;
    intensityOut = bokehBlurLevelMapping[index];
    return 0;
}

}  // namespace kyv
