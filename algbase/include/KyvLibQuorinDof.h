// The function table of the maker's depth-of-field library "libQuorinDoF.so" and its loader.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvLibLoader.h"

// Objects of the depth-of-field library (outside the system, hence outside
// its namespace); their interfaces are the library's.
class QuorinOpenclBuf;
class QuorinDepthGlue;
class DualCamEffectIntf;
class QuorinDepthSceneIntf;

namespace kyv {

// Entry points of the library, in table order (the lookup order differs).
struct QuorinDofFuncTable_t {
    QuorinOpenclBuf* (*QuorinOpenclBuf_create)() = nullptr;
    void (*QuorinOpenclBuf_destroy)(QuorinOpenclBuf* buffers) = nullptr;
    // Depth engine for width x height luma, with its mode and whether the
    // planes come down-scaled by 4.
    QuorinDepthGlue* (*QuorinDepthGlue_create)(int32_t width, int32_t height, int32_t mode,
                                               bool quarterScale) = nullptr;
    void (*QuorinDepthGlue_destroy)(QuorinDepthGlue* glue) = nullptr;
    // Resizes one 8-bit plane; 0 on success.
    int32_t (*resize_img)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                          int32_t srcStride, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                          int32_t dstStride) = nullptr;
    // Debug dumps of an 8-bit plane and of an NV12 frame.
    void (*dump_frame)(const char* name, const uint8_t* data, int32_t width, int32_t height,
                       int32_t stride) = nullptr;
    void (*dump_yuv)(const char* name, const uint8_t* luma, const uint8_t* chroma, int32_t width,
                     int32_t height, int32_t stride) = nullptr;
    DualCamEffectIntf* (*dualCamEffectIntf_create)(int32_t width, int32_t height,
                                                   int32_t blurStrength) = nullptr;
    DualCamEffectIntf* (*dualCamEffectIntf_createEx)(int32_t width, int32_t height,
                                                     int32_t blurStrength, bool disparityPositive,
                                                     int32_t option1, int32_t option2) = nullptr;
    void (*dualCamEffectIntf_destroy)(DualCamEffectIntf* effect) = nullptr;
    QuorinDepthSceneIntf* (*QuorinDepthSceneIntf_create)(int32_t width, int32_t height) = nullptr;
    void (*QuorinDepthSceneIntf_destroy)(QuorinDepthSceneIntf* scene) = nullptr;
};

namespace KyvLibQuorinDofPrivate {

// Opens "libQuorinDoF.so" and fills table; KYV_LIB_LOAD_OK or
// KYV_LIB_LOAD_FAILED (after one error line naming the library or the first
// missing entry point). Slots found before a missing one keep their values.
// Callers go through KyvLibQuorinDofContainer, which runs it once per process.
KYV_ALG_EXPORT int32_t KyvLibQuorinDofLoader(QuorinDofFuncTable_t* table);

}  // namespace KyvLibQuorinDofPrivate

using KyvLibQuorinDofContainer =
        KyvLibLoader::KyvLibContainer<QuorinDofFuncTable_t,
                                      &KyvLibQuorinDofPrivate::KyvLibQuorinDofLoader>;

}  // namespace kyv
