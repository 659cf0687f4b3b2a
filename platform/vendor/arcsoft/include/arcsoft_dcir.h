// arcsoft_dcir: our dual-camera image refocus library (the ARC_DCIR_ calls) over the stereo core.
#pragma once

#include <cstdint>

#include "asvloffscreen.h"

extern "C" {

struct ARC_DCIR_VERSION {
    int64_t lCodebase;
    int64_t lMajor;
    int64_t lMinor;
    int64_t lBuild;
    const char* Version;
    const char* BuildDate;
    const char* CopyRight;
};

// Calibration: the dual-camera calibration text as bytes.
struct ARC_DCIR_CALI_DATA {
    void* pCalibData;
    int32_t i32CalibDataSize;
};

struct ARC_DCIR_IMAGE_INFO {
    int32_t i32MainWidth;
    int32_t i32MainHeight;
    int32_t i32AuxWidth;
    int32_t i32AuxHeight;
};

struct ARC_DCIR_FACE_PARAM {
    int32_t i32RotateDegree;
    MRECT* prtFaces;
    int32_t* pi32FaceAngles;
    int32_t i32FacesNum;
};

struct ARC_DCIR_REFOCUS_PARAM {
    MPOINT ptFocus;
    int32_t i32BlurIntensity;  // 0 .. 100
};

// The depth data (80 bytes): 8-bit depth (255 nearest) at i32Width x
// i32Height, rows i32Pitch apart (a multiple of 32); extra information (the number of disparity
// levels and the size factor, two int32) at pExtraInfo.
struct ARC_DC_DEPTHDATA {
    int32_t i32Reserved0;   // 0
    int32_t i32Width;       // 4
    int32_t i32Height;      // 8
    int32_t i32Reserved1;   // 12
    uint8_t* pDepthData;    // 16
    uint8_t reserved2[24];  // 24
    int32_t i32Pitch;       // 48
    uint8_t reserved3[12];  // 52
    void* pExtraInfo;       // 64
    int32_t i32ExtraInfoSize;  // 72
    int32_t i32Reserved4;   // 76
};

// Effect modes: 0 refocus, 6 refocus with an alpha matte.
MRESULT ARC_DCIR_Init(MHandle* phEngine, int32_t mode);
const ARC_DCIR_VERSION* ARC_DCIR_GetVersion(MHandle hEngine);
MRESULT ARC_DCIR_SetRefocusEffectMode(MHandle hEngine, int32_t mode);
MRESULT ARC_DCIR_SetCaliData(MHandle hEngine, const ARC_DCIR_CALI_DATA* calibration);
MRESULT ARC_DCIR_SetCameraImageInfo(MHandle hEngine, const ARC_DCIR_IMAGE_INFO* info);
// Both images NV21 or NV12 of the sizes given by SetCameraImageInfo.
MRESULT ARC_DCIR_CalcDisparityData(MHandle hEngine, const ASVLOFFSCREEN* primary, const ASVLOFFSCREEN* aux,
                                   const ARC_DCIR_FACE_PARAM* faces);
// Points the record at the engine's depth (valid until the next calculation).
MRESULT ARC_DCIR_GetGDepthData(MHandle hEngine, ARC_DC_DEPTHDATA* depth);
// Renders src (focus point in its pixels) into dst of the same size.
MRESULT ARC_DCIR_GProcess(MHandle hEngine, const ARC_DC_DEPTHDATA* depth, const ASVLOFFSCREEN* src,
                          const ARC_DCIR_REFOCUS_PARAM* param, ASVLOFFSCREEN* dst);
// In effect mode 6, after GProcess: the matte of the last render (255 in the
// in-focus band), one gray plane of the render's size owned by the engine.
MRESULT ARC_DCIR_GetAlphaMatte(MHandle hEngine, ASVLOFFSCREEN* alpha);
MRESULT ARC_DCIR_Uninit(MHandle* phEngine);

}  // extern "C"

static_assert(sizeof(ARC_DC_DEPTHDATA) == 80, "depth record");
