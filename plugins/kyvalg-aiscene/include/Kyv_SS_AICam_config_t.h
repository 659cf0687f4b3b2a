// Kyv_SS_AICam_config_t: AI-scene record of the Samsung AI camera detector (algorithm 46, vendor 1) and its scene-code table.
#pragma once

#include <cstdint>
#include <map>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvSceneIndex.h"
#include "Kyv_AISD_config_t.h"

namespace kyv {

// One Samsung scene code: the key of its threshold in "confidenceThresholds"
// and the AI scene it selects.
struct Kyv_SSAICamScene_t {
    int32_t code;
    const char* key;
    KyvSceneIndex_e scene;
};

// The scene codes 1 to 8, in code order. Code 0 and any code not listed
// select no scene.
inline constexpr Kyv_SSAICamScene_t KYV_SS_AICAM_SCENES[] = {
    {1, "food", KYV_AI_SCENE_FOOD},
    {2, "text", KYV_AI_SCENE_TEXT},
    {3, "pet", KYV_AI_SCENE_PET_STILL},
    {4, "moon", KYV_AI_SCENE_MOON},
    {5, "sunriseSunset", KYV_AI_SCENE_SUNRISE_SUNSET},
    {6, "person", KYV_AI_SCENE_NONE},
    {7, "holidayLights", KYV_AI_SCENE_HOLIDAY_LIGHTS},
    {8, "fireworks", KYV_AI_SCENE_FIREWORKS},
};

// Made by the framework's AI-scene parser when an imager's "ai-scene-detect"
// node holds "ss-aicamera"; then shared as a constant record with the
// Samsung detector's wrapper.
class KYV_ALG_EXPORT Kyv_SS_AICam_config_t : public Kyv_AISD_config_t {
public:
    Kyv_SS_AICam_config_t();
    ~Kyv_SS_AICam_config_t() override;

    // The loading thread. The shared AI-scene keys, then the "ss-aicamera"
    // object must hold the object "confidenceThresholds" with an integer for
    // each of the eight keys of KYV_SS_AICAM_SCENES; false otherwise. Values
    // inside the objects may differ by imager.
    bool parseJsonDerived(const rapidjson::Value& node, int32_t sensorIndex) override;
    // Reads the eight thresholds of a "confidenceThresholds" object into the
    // map under their codes; true only when all eight were read.
    bool parseConfidenceThresholds(const rapidjson::Value& node, int32_t sensorIndex);

    // Scene code to threshold in thousandths: a result is taken when its
    // confidence reaches the threshold.
    std::map<int32_t, int32_t> confidenceThresholds;
};

}  // namespace kyv
