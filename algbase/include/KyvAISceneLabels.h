// gKyvAISceneLabels: the class labels of the scene detectors and the AI scene each selects.
#pragma once

#include <map>
#include <string>

#include "KyvSceneIndex.h"

namespace kyv {

// Label text to AI scene, ordered by label. A detector that names its classes
// maps them through this table; a label missing here selects no scene. "Night"
// selects NONE on purpose: night scenes come from the framework's lux rule.
// Built before main and never changed, so any thread may read it; look labels
// up with find(), never with operator[].
inline const std::map<std::string, KyvSceneIndex_e> gKyvAISceneLabels{
    {"BlueSky", KYV_AI_SCENE_BLUE_SKY},
    {"Building", KYV_AI_SCENE_NONE},
    {"Cat", KYV_AI_SCENE_PET_STILL},
    {"Document", KYV_AI_SCENE_TEXT},
    {"Dog", KYV_AI_SCENE_PET_STILL},
    {"Face", KYV_AI_SCENE_NONE},
    {"Fireworks", KYV_AI_SCENE_FIREWORKS},
    {"Flower", KYV_AI_SCENE_NONE},
    {"Food", KYV_AI_SCENE_FOOD},
    {"Meadow", KYV_AI_SCENE_NONE},
    {"Night", KYV_AI_SCENE_NONE},
    {"Plants", KYV_AI_SCENE_NONE},
    {"SandBeach", KYV_AI_SCENE_NONE},
    {"Snow", KYV_AI_SCENE_NONE},
    {"Succulents", KYV_AI_SCENE_NONE},
    {"Sunriseset", KYV_AI_SCENE_SUNRISE_SUNSET},
    {"christmas", KYV_AI_SCENE_HOLIDAY_LIGHTS},
    {"kids", KYV_AI_SCENE_TODDLER_STILL},
    {"moon", KYV_AI_SCENE_MOON},
};

}  // namespace kyv
