// Capture decision records: Kyv_state_machine_def_t, Kyv_scene_mode_params_t and Kyv_StateMachine_external_criteria_t.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvCaptureFeatures.h"

namespace kyv {

class KyvAlgParametersBase;

// One capture action: the state machine to build, the enabled algorithm
// records of its chain (in chain order), its output slot and its priority.
struct Kyv_state_machine_def_t {
    Kyv_capture_features_e feature = KYV_CAPTURE_NONE;
    std::vector<std::shared_ptr<const KyvAlgParametersBase>> algParams;
    Kyv_shotSlot_e shotSlot = KYV_SHOT_SLOT_DFLT;
    int32_t priority = 0;
};

// The capture decision of one snapshot, owned by the capture manager. The
// configuration writes sceneType and appends to actions; origSceneType is the
// scene type the application asked for before any fallback.
struct Kyv_scene_mode_params_t {
    Kyv_scene_type_features_e sceneType = KYV_SCENE_NORMAL;
    Kyv_scene_type_features_e origSceneType = KYV_SCENE_NORMAL;
    int32_t reserved = 0;
    // 0 no face result, 2 exactly one face, 4 two or more faces.
    int32_t faceAttribute = 0;
    std::vector<Kyv_state_machine_def_t> actions;
};

// What of the snapshot besides the scene decides which state machines run.
struct Kyv_StateMachine_external_criteria_t {
    float zoomRatio = 1.0f;
};

}  // namespace kyv
