// KyvRTDepthScene: what a depth frame of the real-time bokeh carries besides its planes.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvQuorinRTBokehParams.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// What a depth frame carries besides its planes: the In parameters the
// depth step reads, copied on the preview thread when the frame is posted.
class KYV_ALG_EXPORT KyvRTDepthScene : public RefBase {
public:
    float averagedLux = -1.0f;
    camera_face_t largestFace;
    Kyv_RtBokehTouch_t touch;
    int32_t snapshotWidth = 0;
    int32_t snapshotHeight = 0;
    int32_t colourStride = 0;
    int32_t monoStride = 0;
};

}  // namespace kyv
