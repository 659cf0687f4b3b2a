// Kyv_AISD_config_t: the shared AI-scene keys and the AI-scene capability.
#include "Kyv_AISD_config_t.h"

#include <rapidjson/document.h>

// Reads the AI-scene settings for one sensor and publishes the matching capability.
// parseJsonDerived fills the fields and, once all keys are read, marks the record active.
// setCapabilities looks at the same enabled field, so the parse has to come first.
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

// Does nothing and does not call the base version; activeMode is set by parseJsonDerived.
void Kyv_AISD_config_t::initDynamicParams() {}

void Kyv_AISD_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enabled) return;
    caps->setIntArrCaps(KYV_CAPS_AI_SCENE, capsList({1, 0}));
}

void Kyv_AISD_config_t::DEBUG_logInfo() const {}

bool Kyv_AISD_config_t::parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) {
    using J = KyvJsonUtils;
    // The result code covers a missing or mistyped key and the second test an explicit false. Both
    // end the parse before the other keys are needed.
    if (J::parseValue(node, "enabled", enabled, sensorIndex) != KYV_JSON_OK || !enabled) {
        KYV_LOGAD(kAisdDebugFlag, "%s: no AISD enabled on this device/sensor.", __func__);
        return false;
    }
    // The other keys in their order; the first one missing or mistyped ends the read.
    const auto read = [&node, sensorIndex](const char* key, auto& out) {
        // Each call builds a new reader, so no failure state carries over; the && chain below does
        // the stopping.
        return KyvJsonKeyReader(node, sensorIndex, "parseJsonDerived").read(key, out);
    };
    // Values read before a failing key stay in their fields, so callers must go by the return
    // value.
    const bool ok = read("analysisDelayMs", analysisDelayMs) && read("macroLensPercentage", macroLensPercentage) &&
                    read("luxThresholdForNight", luxThresholdForNight) &&
                    read("luxThresholdForPortrait", luxThresholdForPortrait) &&
                    read("motionThresholdForAction", motionThresholdForAction) &&
                    read("minZoomRatioForMoon", minZoomRatioForMoon) &&
                    read("maxZoomRatioForPortrait", maxZoomRatioForPortrait) &&
                    read("luxThresholdForFireworks", luxThresholdForFireworks) &&
                    read("luxThresholdForHoliday", luxThresholdForHoliday);
    if (!ok) {
        KYV_LOGE("%s: bad json parse for ai-scene-detect.", __func__);
        return false;
    }
    activeMode = 1;
    needCheckUserMode = true;
    return true;
}

}  // namespace kyv
