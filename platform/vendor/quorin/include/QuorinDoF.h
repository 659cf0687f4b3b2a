// QuorinDoF: our depth-of-field library (libQuorinDoF): the entry points that make and destroy its objects, the plane resize and the dumps.
#pragma once

#include <cstdint>

#include "DualCamEffectIntf.h"
#include "QuorinDepthGlue.h"
#include "QuorinDepthSceneIntf.h"
#include "QuorinOpenclBuf.h"

extern "C" {

// Each create returns a new object (null for sizes below 8) that only its
// destroy releases; destroy accepts null.
QuorinOpenclBuf* QuorinOpenclBuf_create();
void QuorinOpenclBuf_destroy(QuorinOpenclBuf* buffers);
QuorinDepthGlue* QuorinDepthGlue_create(int32_t width, int32_t height, int32_t mode, bool quarterScale);
void QuorinDepthGlue_destroy(QuorinDepthGlue* glue);
// Box-filtered resize of one 8-bit plane; 0, or -1 for a bad argument.
int32_t resize_img(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride, uint8_t* dst,
                   int32_t dstWidth, int32_t dstHeight, int32_t dstStride);
// Writes the plane (or the NV12 frame) under the base library's dump folder,
// the name cut to its last path part.
void dump_frame(const char* name, const uint8_t* data, int32_t width, int32_t height, int32_t stride);
void dump_yuv(const char* name, const uint8_t* luma, const uint8_t* chroma, int32_t width, int32_t height,
              int32_t stride);
DualCamEffectIntf* dualCamEffectIntf_create(int32_t width, int32_t height, int32_t blurStrength);
DualCamEffectIntf* dualCamEffectIntf_createEx(int32_t width, int32_t height, int32_t blurStrength,
                                              bool disparityPositive, int32_t option1, int32_t option2);
void dualCamEffectIntf_destroy(DualCamEffectIntf* effect);
QuorinDepthSceneIntf* QuorinDepthSceneIntf_create(int32_t width, int32_t height);
void QuorinDepthSceneIntf_destroy(QuorinDepthSceneIntf* scene);

}  // extern "C"
