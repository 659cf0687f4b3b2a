// kyvFinalizeSceneMode: the final scene type of a snapshot from the app's scene mode, the configuration and the burst state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "KyvCaptureFeatures.h"

namespace kyv {

// What the decision reads of the configuration and the analysis, gathered by
// the capture manager for one snapshot.
struct KyvSceneModeInputs {
    std::optional<int32_t> debugMask1;  // debug parameter mask 1 while debug parameters are enabled
    bool dualCapable = false;
    bool zslStreamMode = false;
    bool lowlightFusionEnabled = false;  // "lowlight-fusion" "enable"
    bool pscsFusionEnabled = false;      // "pscs-fusion" "enable"
    bool displayFlashEnabled = false;    // "display-flash" "enable"
    bool zodarizeEnabled = false;        // "zodarize" "enable"
    bool zodarizeUserModeOn = false;     // the ZodArize user mode is On
    // Whether the scene classifier sees a ZodArize scene; asked only for a
    // normal shot that is not a pseudo burst, with ZodArize enabled and On.
    std::function<bool()> zodarizeScene;
    bool pseudoBurst = false;
    // The auto-capture block of the event's type (smile or gesture), when it
    // exists and is enabled: its user mode (Kyv_Mode_e).
    std::optional<int32_t> autoCaptureUserMode;
};

// The snapshot's own values the decision reads.
struct KyvSceneModeShot {
    Kyv_scene_type_features_e appSceneMode = KYV_SCENE_NORMAL;
    float zoomRatio = 1.0f;
    int32_t autoCaptureType = 0;
    int64_t autoCaptureRefTimestampNs = -1;
};

// Any thread. Logs each rewrite with the capture manager's lines.
Kyv_scene_type_features_e kyvFinalizeSceneMode(const KyvSceneModeShot& shot, const KyvSceneModeInputs& inputs);

}  // namespace kyv
