// Kyv_RtBokeh_BS_Config_t: reading of "rt-bokeh-bs" and its capabilities.
#include "Kyv_RtBokeh_BS_Config_t.h"

#include <vector>

#include <rapidjson/document.h>

#define LOG_TAG "KyvConfig"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


std::shared_ptr<std::vector<int32_t>> list(std::initializer_list<int32_t> values) {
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
    if (J::parseValue(node, "enable", record->enable, sensorIndex) != KYV_JSON_OK || !record->enable) {
        return nullptr;
    }
    int32_t maxBlurLevel = 0;
    bool ok = J::parseValue(node, "mode", record->bokehMode, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "max-fps", record->maxFps, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "resolution", record->resolution, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "pixel-capability", record->pixelCapability, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "bokeh-max-blur-level", maxBlurLevel, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "low-light-lux", record->lowLightLux, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "bokeh-default-blur-level", record->defaultBlurLevel, sensorIndex) == KYV_JSON_OK;
    ok &= J::parseValue(node, "min-hw-rev-support-depth", record->minHwRevSupportDepth, sensorIndex) == KYV_JSON_OK;
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse RT Bokeh config JSON node", __func__);
        return nullptr;
    }
    record->maxBlurLevel = maxBlurLevel;
    record->initDynamicParams();
    record->needCheckUserMode = true;
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_RtBokeh_BS_Config_t::initDynamicParams() {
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
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MAX_BLUR_LEVEL, list({maxBlurLevel.load()}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_DEFAULT_BLUR_LEVEL, list({defaultBlurLevel}));
    caps->setIntArrCaps(KYV_CAPS_DEPTH_MIN_HW_REV, list({minHwRevSupportDepth}));
    caps->setIntArrCaps(KYV_CAPS_RT_BOKEH_MODE, list({bokehMode}));
}

void Kyv_RtBokeh_BS_Config_t::DEBUG_logInfo() const {}

}  // namespace kyv
