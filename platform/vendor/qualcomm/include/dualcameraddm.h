// dualcameraddm: our dual-camera depth-map library (depth-map size, depth map of a primary and auxiliary pair) over the stereo core.
#pragma once

#include <cstdint>

// The depth-map size for a primary of width x height (the stereo core's
// working size, rounded down to even). False for sizes it cannot work with.
bool dualcameraddm_qSv3fcF7Tp(int width, int height, int& depthWidth, int& depthHeight);

// The 8-bit depth map (255 nearest) of the primary view into dst (dstWidth x
// dstHeight at dstStride; the depth-map size of the primary) and the region of
// the primary where it is reliable. Planes are NV21/NV12 (the chroma planes
// are checked, only luma is matched). The calibration text lines the views up
// (calibration resolutions, principal-point offset, side of the auxiliary
// camera). errorCode: 0 success, 1 an input it refuses, 3 an internal
// failure, DUALCAMERADDM_CANCELLED stopped by the cancel check; errorText
// names the reason (static text). Returns errorCode == 0.
// Cancel check: when cancelRequested is given, the computation asks it (with
// cancelContext, on the caller's thread) before it starts, between its passes
// and between bands of at most 16 rows of the depth map's size within them,
// and stops once it answers true, dst and the region left as they were.
constexpr int DUALCAMERADDM_CANCELLED = 5;
bool dualcameraddm_k5DFT9dbFc(const uint8_t* primaryY, const uint8_t* primaryVU, int primaryWidth,
                              int primaryHeight, int primaryStrideY, int primaryStrideVU,
                              const uint8_t* auxY, const uint8_t* auxVU, int auxWidth, int auxHeight,
                              int auxStrideY, int auxStrideVU, uint8_t* dst, int dstWidth,
                              int dstHeight, int dstStride, int& goodRoiX, int& goodRoiY,
                              int& goodRoiWidth, int& goodRoiHeight,
                              const char* scaleCropRotationDataPrimaryCamera,
                              const char* scaleCropRotationDataAuxiliaryCamera,
                              const char* otpCalibration, float focalLengthPrimaryCamera,
                              int sensorConfiguration, int depthMode, int& errorCode,
                              const char*& errorText, bool (*cancelRequested)(void* context) = nullptr,
                              void* cancelContext = nullptr);
