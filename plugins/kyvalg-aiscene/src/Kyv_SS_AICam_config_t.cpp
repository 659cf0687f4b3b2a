// Kyv_SS_AICam_config_t: reading the "ss-aicamera" part of the "ai-scene-detect" node.
#include "Kyv_SS_AICam_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_SS_AICam_config_t"
#include "KyvJsonNodes.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {

Kyv_SS_AICam_config_t::Kyv_SS_AICam_config_t() = default;

Kyv_SS_AICam_config_t::~Kyv_SS_AICam_config_t() = default;

bool Kyv_SS_AICam_config_t::parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!Kyv_AISD_config_t::parseJsonDerived(node, sensorIndex)) return false;
    const rapidjson::Value* camera = KyvJsonNodes::objectAtImager(node, "ss-aicamera", sensorIndex);
    if (camera == nullptr) {
        KYV_LOGE("%s: ss-aicamera Object type expected but not found", __func__);
        return false;
    }
    const rapidjson::Value* thresholds = KyvJsonNodes::objectAtImager(*camera, "confidenceThresholds", sensorIndex);
    if (thresholds == nullptr) {
        KYV_LOGE("%s: confidenceThresholds Object type expected but not found", __func__);
        return false;
    }
    return parseConfidenceThresholds(*thresholds, sensorIndex);
}

bool Kyv_SS_AICam_config_t::parseConfidenceThresholds(const rapidjson::Value& node, int32_t sensorIndex) {
    bool ok = true;
    for (const Kyv_SSAICamScene_t& scene : KYV_SS_AICAM_SCENES) {
        int32_t threshold = 0;
        if (KyvJsonUtils::parseValue(node, scene.key, threshold, sensorIndex) == KYV_JSON_OK) {
            confidenceThresholds[scene.code] = threshold;
        } else {
            KYV_LOGE("%s: missing or bad threshold %s", __func__, scene.key);
            ok = false;
        }
    }
    return ok;
}

}  // namespace kyv
