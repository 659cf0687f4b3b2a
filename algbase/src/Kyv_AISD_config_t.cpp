// Kyv_AISD_config_t: the shared AI-scene keys and the AI-scene capability.
#include "Kyv_AISD_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_AISD"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kAisdDebugFlag = 12;

}  // namespace

Kyv_AISD_config_t::Kyv_AISD_config_t() : KyvAlgParametersBase(KYV_ALGO_AI_SCENE) {}

Kyv_AISD_config_t::~Kyv_AISD_config_t() = default;

void Kyv_AISD_config_t::initDynamicParams() {}

void Kyv_AISD_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enabled) return;
    caps->setIntArrCaps(KYV_CAPS_AI_SCENE, capsList({1, 0}));
}

void Kyv_AISD_config_t::DEBUG_logInfo() const {}

bool Kyv_AISD_config_t::parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) {
    using J = KyvJsonUtils;
    if (J::parseValue(node, "enabled", enabled, sensorIndex) != KYV_JSON_OK || !enabled) {
        KYV_LOGAD(kAisdDebugFlag, "%s: no AISD enabled on this device/sensor.", __func__);
        return false;
    }
    // The other keys in their order; the first one missing or mistyped ends the read.
    const bool ok = J::parseValue(node, "analysisDelayMs", analysisDelayMs, sensorIndex) == KYV_JSON_OK &&
                    J::parseValue(node, "macroLensPercentage", macroLensPercentage, sensorIndex) == KYV_JSON_OK &&
                    J::parseValue(node, "luxThresholdForNight", luxThresholdForNight, sensorIndex) == KYV_JSON_OK &&
                    J::parseValue(node, "luxThresholdForPortrait", luxThresholdForPortrait, sensorIndex) ==
                            KYV_JSON_OK &&
                    J::parseValue(node, "motionThresholdForAction", motionThresholdForAction, sensorIndex) ==
                            KYV_JSON_OK &&
                    J::parseValue(node, "minZoomRatioForMoon", minZoomRatioForMoon, sensorIndex) == KYV_JSON_OK &&
                    J::parseValue(node, "maxZoomRatioForPortrait", maxZoomRatioForPortrait, sensorIndex) ==
                            KYV_JSON_OK &&
                    J::parseValue(node, "luxThresholdForFireworks", luxThresholdForFireworks, sensorIndex) ==
                            KYV_JSON_OK &&
                    J::parseValue(node, "luxThresholdForHoliday", luxThresholdForHoliday, sensorIndex) == KYV_JSON_OK;
    if (!ok) {
        KYV_LOGE("%s: bad json parse for ai-scene-detect.", __func__);
        return false;
    }
    activeMode = 1;
    needCheckUserMode = true;
    return true;
}

}  // namespace kyv
