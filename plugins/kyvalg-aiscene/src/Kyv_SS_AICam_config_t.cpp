// Kyv_SS_AICam_config_t: reading the "ss-aicamera" part of the "ai-scene-detect" node.
#include "Kyv_SS_AICam_config_t.h"

#include <rapidjson/document.h>

#include "KyvJsonUtils.h"

namespace kyv {

Kyv_SS_AICam_config_t::Kyv_SS_AICam_config_t() = default;

Kyv_SS_AICam_config_t::~Kyv_SS_AICam_config_t() = default;

bool Kyv_SS_AICam_config_t::parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!Kyv_AISD_config_t::parseJsonDerived(node, sensorIndex)) return false;
    if (!KyvJsonUtils::checkExists(node, "ss-aicamera")) return false;
    const rapidjson::Value& camera = node["ss-aicamera"];
    if (!KyvJsonUtils::checkExists(camera, "confidenceThresholds")) return false;
    // Thresholds that are not an object hold none of the eight keys: refused
    // without the readers' line for each.
    const rapidjson::Value& thresholds = camera["confidenceThresholds"];
    if (!thresholds.IsObject()) return false;
    return parseConfidenceThresholds(thresholds, sensorIndex);
}

bool Kyv_SS_AICam_config_t::parseConfidenceThresholds(const rapidjson::Value& node, int32_t sensorIndex) {
    bool ok = true;
    for (const Kyv_SSAICamScene_t& scene : KYV_SS_AICAM_SCENES) {
        int32_t threshold = 0;
        if (KyvJsonUtils::parseValue(node, scene.key, threshold, sensorIndex) == KYV_JSON_OK) {
            confidenceThresholds[scene.code] = threshold;
        } else {
            ok = false;
        }
    }
    return ok;
}

}  // namespace kyv
