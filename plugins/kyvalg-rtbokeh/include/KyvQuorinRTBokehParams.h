// KyvQuorinRTBokehInParams, KyvQuorinRTBokehOutParams: the In and Out parameters of the real-time preview bokeh, one layout for the adapter and the plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Kyv_RtBokeh_Config_t.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// The latest touch: a point in a touch frame of width x height.
struct Kyv_RtBokehTouch_t {
    bool set = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Refreshed by the preview adapter before each prepare on the preview
// thread. The plug-in reads it there and copies what its depth thread needs
// with each frame it processes; the depth thread reads the latest copy when
// it handles a depth frame.
class KyvQuorinRTBokehInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_RtBokeh_Config_t> config;
    std::string otpCalibration;
    float averagedLux = -1.0f;  // -1: no lux
    camera_face_t largestFace;  // id 0: no face
    Kyv_RtBokehTouch_t touch;
    int32_t snapshotWidth = 0;
    int32_t snapshotHeight = 0;
    bool capture = false;  // a capture uses the preview
};

// The plug-in writes nothing here.
class KyvQuorinRTBokehOutParams : public RefBase {};

}  // namespace kyv
