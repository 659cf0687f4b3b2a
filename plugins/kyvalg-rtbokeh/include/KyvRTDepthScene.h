// KyvRTDepthScene: the In parameters of the real-time bokeh that its depth thread reads.
#pragma once

#include <cstdint>

#include "KyvQuorinRTBokehParams.h"
#include "Kyv_TEvent_t.h"
#include "camera_face_t.h"

namespace kyv {

// What the depth step reads of the In parameters: the engine copies them on
// the preview thread with each frame it processes, and the depth thread reads
// the latest copy when it handles a depth frame (KyvRTBokeh's accessors).
struct KyvRTDepthScene {
    float averagedLux = -1.0f;  // -1: no lux
    camera_face_t largestFace;  // id 0: no face
    Kyv_TEvent_t touch;         // all zero: no touch
    int32_t snapshotWidth = 0;
    int32_t snapshotHeight = 0;
};

}  // namespace kyv
