// arcsoft_dcvr: our dual-camera video refocus library (the ARC_DCVR_ calls): preview bokeh over the stereo core.
#pragma once

#include <cstdint>

#include "asvloffscreen.h"

extern "C" {

// Depth conditions of the focus point answered by ARC_DCVR_Process.
enum {
    ARC_DCVR_SUBJECT_TOO_FAR = 65545,   // 0x10009: beyond the far limit
    ARC_DCVR_SUBJECT_TOO_NEAR = 65546,  // 0x1000A: nearer than the disparity search reaches
    ARC_DCVR_NO_DEPTH = 65547,          // 0x1000B: no reliable depth at the focus point
};

enum { ARC_DCVR_MAX_FACES = 32 };

// Calibration: the dual-camera calibration text as bytes.
struct ARC_DCVR_CALI_DATA {
    void* pCalibData;
    int32_t i32CalibDataSize;
};

struct ARC_DCVR_IMAGE_INFO {
    int32_t i32MainWidth;
    int32_t i32MainHeight;
    int32_t i32AuxWidth;
    int32_t i32AuxHeight;
};

struct ARC_DCVR_REFOCUS_PARAM {
    MPOINT ptFocus;             // colour-frame pixels
    int32_t i32BlurIntensity;   // 0 .. 100
    int32_t i32Reserved[3];     // callers pass 0, 1, 0; not read
    MRECT* prtFaces;            // ARC_DCVR_MAX_FACES entries
    int32_t* pi32FaceAngles;    // ARC_DCVR_MAX_FACES entries
    int32_t i32FacesNum;        // 0 .. ARC_DCVR_MAX_FACES
};

// segmentation 1: the background is also drained of colour.
MRESULT ARC_DCVR_Init(MHandle* phEngine, int32_t segmentation);
// MOK when the text holds the calibration groups the matcher uses, else
// MERR_INVALID_PARAM (the engine then keeps no calibration).
MRESULT ARC_DCVR_SetCaliData(MHandle hEngine, const ARC_DCVR_CALI_DATA* calibration);
MRESULT ARC_DCVR_SetCameraImageInfo(MHandle hEngine, const ARC_DCVR_IMAGE_INFO* info);
// 0, 90, 180 or 270; the views are matched along rows whatever the degree.
MRESULT ARC_DCVR_SetImageDegree(MHandle hEngine, int32_t degree);
// 100 at no zoom, 100 / zoom otherwise: the far limit (a disparity in
// preview pixels) grows with the zoom as disparities do.
MRESULT ARC_DCVR_SetDistanceParam(MHandle hEngine, uint32_t distance);
// Matches colour and mono at a preview working size, renders the bokeh of the
// colour frame focused at the focus point into render (the colour frame's
// size), and answers MOK or the focus point's depth condition (the render is
// made in every case but a bad argument).
MRESULT ARC_DCVR_Process(MHandle hEngine, const ASVLOFFSCREEN* colour, const ASVLOFFSCREEN* mono,
                         ASVLOFFSCREEN* render, const ARC_DCVR_REFOCUS_PARAM* param);
MRESULT ARC_DCVR_Uninit(MHandle* phEngine);

}  // extern "C"
