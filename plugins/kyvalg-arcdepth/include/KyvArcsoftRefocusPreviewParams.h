// KyvArcsoftRefocusPreviewInParams, KyvArcsoftRefocusPreviewOutParams: the In and Out parameters of the refocus preview, one layout for the adapter and the plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "Kyv_RefocusPreview_Config_t.h"
#include "Kyv_TEvent_t.h"
#include "RefBase.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

// Refreshed by the preview adapter before each prepare on the preview
// thread; the plug-in reads it on the same thread.
class KyvArcsoftRefocusPreviewInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_RefocusPreview_Config_t> config;
    std::string calibrationText;
    sp<KyvAdvBuffer> calibration;     // bytes and count handed to the vendor
    std::vector<camera_face_t> faces;  // of the colour frame, preview pixels
    float zoomRatio = 0.0f;
    float averagedLux = -1.0f;        // last 3 frames
    float mainLux = -1.0f;
    float auxLux = -1.0f;
    camera_face_t largestFace;        // id 0: no face
    Kyv_TEvent_t touch;               // the latest touch
    int64_t snapshotWidth = 0;
    int64_t snapshotHeight = 0;
    int64_t altSnapshotWidth = 0;
    int64_t altSnapshotHeight = 0;
};

// The plug-in writes nothing here.
class KyvArcsoftRefocusPreviewOutParams : public RefBase {};

}  // namespace kyv
