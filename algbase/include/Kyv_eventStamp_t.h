// Kyv_eventStamp_t: the leading part of a snapshot event, as the long-term analysis and its plug-ins see it.
#pragma once

#include <cstdint>
#include <memory>

#include "Kyv_TEvent_t.h"

namespace kyv {

// A value record; touchUp.touch tells a shutter press (KYV_TOUCH_UP) from a
// cancellation.
struct Kyv_eventStamp_t {
    int32_t jobId = 0;
    Kyv_TEvent_t touchUp;
    int32_t sceneMode = 0;      // Kyv_scene_type_features_e bits
    int32_t origSceneMode = 0;  // Kyv_scene_type_features_e bits
    // Opaque object travelling with the event; the app events leave it empty.
    std::shared_ptr<const void> attachment;
    int32_t orientation = 0;
};

}  // namespace kyv
