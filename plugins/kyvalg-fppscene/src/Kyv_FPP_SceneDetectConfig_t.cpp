// Kyv_FPP_SceneDetectConfig_t: reading the "facepp-scene-detect" part of the "ai-scene-detect" node.
#include "Kyv_FPP_SceneDetectConfig_t.h"

#include <rapidjson/document.h>

// Fills the detector's record from JSON in three steps: the shared AI-scene keys, the Face++
// object, and one threshold per class name. A failing step ends the parse with false and may leave
// the record partly filled, so it is complete only after true. Within a step, reading goes on past
// a bad key so that one load can report several.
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
    // A key that fails is named, a missing one too.
    KyvJsonKeyReader keys(node, sensorIndex, "parseFaceppJson");
    bool ok = keys.read("vendor", faceppVendor);
    // The read stands to the left of && so that it runs even when an earlier key has failed.
    ok = keys.read("use-downscale", useDownscale) && ok;
    ok = keys.read("ability", ability) && ok;
    ok = keys.read("fps", fps) && ok;
    ok = keys.read("dps", dps) && ok;
    ok = keys.read("use-snpe", useSnpe) && ok;
    ok = keys.read("bind-smallcpu", bindSmallCpu) && ok;
    if (!KyvJsonUtils::checkExists(node, "confidenceThresholds")) {
        KYV_LOGE("%s: Error: missing JSON value: %s", __func__, "confidenceThresholds");
        ok = false;
    }
    // Must return before the lookup below, because rapidjson's operator[] requires the member to
    // exist.
    if (!ok) return false;
    return parseConfidenceThresholds(node["confidenceThresholds"], sensorIndex);
}

bool Kyv_FPP_SceneDetectConfig_t::parseConfidenceThresholds(const rapidjson::Value& node, int32_t sensorIndex) {
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return false;
    }
    size_t read = 0;
    // Driven by the label table, not by the JSON, so extra names in the object are ignored.
    for (const auto& entry : sceneNameToIndexMap) {
        int32_t threshold = 0;
        const int status = KyvJsonUtils::parseValue(node, entry.first.c_str(), threshold, sensorIndex);
        if (status == KYV_JSON_OK) {
            confidenceThresholds[entry.first] = threshold;
            ++read;
        } else if (status == KYV_JSON_MISSING) {
            KYV_LOGE("%s: Error: missing JSON value: %s", __func__, entry.first.c_str());
        }
    }
    // One missing or mistyped name leaves read short of the table's size and fails the whole
    // parse, though the thresholds already read stay in the map.
    return read == sceneNameToIndexMap.size();
}

}  // namespace kyv
