// Kyv_FPP_SceneDetectConfig_t: reading the "facepp-scene-detect" part of the "ai-scene-detect" node.
#include "Kyv_FPP_SceneDetectConfig_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgInterface_FaceppSceneDetect"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_FPP_SceneDetectConfig_t::Kyv_FPP_SceneDetectConfig_t() = default;

Kyv_FPP_SceneDetectConfig_t::~Kyv_FPP_SceneDetectConfig_t() = default;

bool Kyv_FPP_SceneDetectConfig_t::parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!Kyv_AISD_config_t::parseJsonDerived(node, sensorIndex)) return false;
    if (!KyvJsonUtils::checkExists(node, "facepp-scene-detect")) return false;
    return parseFaceppJson(node["facepp-scene-detect"], sensorIndex);
}

bool Kyv_FPP_SceneDetectConfig_t::parseFaceppJson(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return false;
    }
    bool ok = KyvJsonUtils::parseValue(node, "vendor", faceppVendor, sensorIndex) == KYV_JSON_OK;
    ok = KyvJsonUtils::parseValue(node, "use-downscale", useDownscale, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "ability", ability, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "fps", fps, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "dps", dps, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "use-snpe", useSnpe, sensorIndex) == KYV_JSON_OK && ok;
    ok = KyvJsonUtils::parseValue(node, "bind-smallcpu", bindSmallCpu, sensorIndex) == KYV_JSON_OK && ok;
    if (!KyvJsonUtils::checkExists(node, "confidenceThresholds")) ok = false;
    if (!ok) return false;
    return parseConfidenceThresholds(node["confidenceThresholds"], sensorIndex);
}

bool Kyv_FPP_SceneDetectConfig_t::parseConfidenceThresholds(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return false;
    }
    size_t read = 0;
    for (const auto& entry : sceneNameToIndexMap) {
        int32_t threshold = 0;
        if (KyvJsonUtils::parseValue(node, entry.first.c_str(), threshold, sensorIndex) == KYV_JSON_OK) {
            confidenceThresholds[entry.first] = threshold;
            ++read;
        }
    }
    return read == sceneNameToIndexMap.size();
}

}  // namespace kyv
