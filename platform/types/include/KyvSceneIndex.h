// KyvSceneIndex_e: the AI scene reported by the scene detectors.
#pragma once

#include <cstdint>

namespace kyv {

// The enumerator names after KYV_AI_SCENE_ are the texts of the AI-scene callback.
enum KyvSceneIndex_e : int32_t {
    KYV_AI_SCENE_NONE = 0,
    KYV_AI_SCENE_FOOD = 1,
    KYV_AI_SCENE_TEXT = 2,
    KYV_AI_SCENE_PET_STILL = 3,
    KYV_AI_SCENE_PET_MOTION = 4,
    KYV_AI_SCENE_TODDLER_STILL = 5,
    KYV_AI_SCENE_TODDLER_MOTION = 6,
    KYV_AI_SCENE_PORTRAIT = 7,
    KYV_AI_SCENE_NIGHT = 8,
    KYV_AI_SCENE_HOLIDAY_LIGHTS = 9,
    KYV_AI_SCENE_SUNRISE_SUNSET = 10,
    KYV_AI_SCENE_MOON = 11,
    KYV_AI_SCENE_FIREWORKS = 12,
    KYV_AI_SCENE_MACRO = 13,
    KYV_AI_SCENE_BLUE_SKY = 14,
};

}  // namespace kyv
