// Kyv_RtBokeh_BS_Config_t: reading of "rt-bokeh-bs" and its capabilities.
#include "Kyv_RtBokeh_BS_Config_t.h"

#include <vector>

#include <rapidjson/document.h>

// Reads an RT bokeh record of the BS kind and publishes its limits. parseJson does its checks
// itself, in the order object type, enable flag, keys, run-time reset, and returns null as soon as
// one of the first three fails. setCapabilities then works from the finished record.
#define LOG_TAG "KyvConfig"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


std::shared_ptr<std::vector<int32_t>> list(std::initializer_list<int32_t> values) {
    // Makes a new vector on each call, so no two capabilities share one list.
    return std::make_shared<std::vector<int32_t>>(values);
}

}  // namespace

Kyv_RtBokeh_BS_Config_t::Kyv_RtBokeh_BS_Config_t() : Kyv_RtBokeh_Config_t(KYV_ALGO_RT_BOKEH_BS) {}

Kyv_RtBokeh_BS_Config_t::~Kyv_RtBokeh_BS_Config_t() = default;

std::shared_ptr<Kyv_RtBokeh_BS_Config_t> Kyv_RtBokeh_BS_Config_t::parseJson(const rapidjson::Value& node,
                                                                            int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_RtBokeh_BS_Config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    using J = KyvJsonUtils;
    // A missing, unreadable or false "enable" ends here, before the other keys are looked at, and
    // this method adds no message of its own.
    if (J::parseValue(node, "enable", record->enable, sensorIndex) != KYV_JSON_OK || !record->enable) {
        return nullptr;
    }
    int32_t maxBlurLevel = 0;
    // A key that fails is named, a missing one too.
    KyvJsonKeyReader keys(node, sensorIndex, "parseJson");
    // ok is the right-hand partner of &= from here on, so a failed key does not keep the next ones
    // from being read and named.
    bool ok = keys.read("mode", record->bokehMode);
    ok &= keys.read("max-fps", record->maxFps);
    ok &= keys.read("resolution", record->resolution);
    ok &= keys.read("pixel-capability", record->pixelCapability);
    ok &= keys.read("bokeh-max-blur-level", maxBlurLevel);
    ok &= keys.read("low-light-lux", record->lowLightLux);
    ok &= keys.read("bokeh-default-blur-level", record->defaultBlurLevel);
    ok &= keys.read("min-hw-rev-support-depth", record->minHwRevSupportDepth);
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse RT Bokeh config JSON node", __func__);
        return nullptr;
    }
    // Read through a plain integer and stored only after the keys succeeded; initDynamicParams
    // below leaves it as it is.
    record->maxBlurLevel = maxBlurLevel;
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_RtBokeh_BS_Config_t::initDynamicParams() {
    // Calls the base of the parent class and skips the parent's own version. That one would
    // replace maxBlurLevel with the size of bokehBlurLevelMapping, which parseJson here does not
    // read.
    KyvAlgParametersBase::initDynamicParams();
    userMode = 0;
    activeMode = enable ? 1 : 0;
}

void Kyv_RtBokeh_BS_Config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH, list({0, 1}));
    caps->setIntArrCaps(KYV_CAPS_DEPTH, list({0, 1}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_FPS, list({maxFps}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_RESOLUTION, list({resolution}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_PIXEL_CAPABILITY, list({pixelCapability}));
    // load() takes one snapshot, so the published list does not follow later changes of the level.
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_BLUR_LEVEL, list({maxBlurLevel.load()}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_DEFAULT_BLUR_LEVEL, list({defaultBlurLevel}));
    caps->setIntArrCaps(KYV_CAPS_DEPTH_MIN_HW_REV, list({minHwRevSupportDepth}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MODE, list({bokehMode}));
}

void Kyv_RtBokeh_BS_Config_t::DEBUG_logInfo() const {}

}  // namespace kyv
