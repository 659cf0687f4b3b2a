// KyvScenePropertyScene_t: one scene decision (scene type, confidence and vote counts).
#pragma once

#include <cstdint>

namespace kyv {

// A plain value record; all zero when made.
struct KyvScenePropertyScene_t {
    int32_t sceneMode = 0;   // scene-type bit (Kyv_scene_type_features_e)
    int32_t confidence = 0;  // 0..100
    int32_t hits = 0;        // supporting votes
    int32_t samples = 0;     // frames the decision looked at
};

}  // namespace kyv
