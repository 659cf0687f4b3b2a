// KyvQuorinRTBokehInParams, KyvQuorinRTBokehOutParams: the In and Out parameters of the real-time preview bokeh, one layout for the adapter and the plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAdvBuffer.h"
#include "Kyv_RtBokeh_Config_t.h"
#include "Kyv_TEvent_t.h"
#include "RefBase.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

// Refreshed by the preview adapter before each prepare on the preview
// thread. The plug-in reads it there and copies what its depth thread needs
// with each frame it processes; the depth thread reads the latest copy when
// it handles a depth frame. Made with the record, zero numbers and flags and
// a face whose eye and mouth points are (-2000, -2000).
class KyvQuorinRTBokehInParams : public RefBase {
public:
    KyvQuorinRTBokehInParams() {
        for (int32_t* point : {mLargestFace.left_eye, mLargestFace.right_eye, mLargestFace.mouth}) {
            point[0] = point[1] = -2000;
        }
    }

    std::shared_ptr<const Kyv_RtBokeh_Config_t> mConfig;
    std::string mOtpCalibrationStr;          // the system camera calibration's text
    sp<KyvAdvBuffer> mOtpCalibrationData;    // its raw OTP bytes
    float mAveragedLux = 0.0f;               // of the scene classifier's last 3 frames, -1: none
    camera_face_t mLargestFace;              // id 0: no face
    Kyv_TEvent_t mTouchEvent;                // the latest touch, all zero when none
    uint64_t mSnapshotWidth = 0;             // snapshot size of the key stream
    uint64_t mSnapshotHeight = 0;
    uint64_t mAltSnapshotWidth = 0;          // and of the alternate stream
    uint64_t mAltSnapshotHeight = 0;
    bool mCaptureActive = false;             // a capture uses the preview
};

// The plug-in writes nothing here.
class KyvQuorinRTBokehOutParams : public RefBase {};

}  // namespace kyv
