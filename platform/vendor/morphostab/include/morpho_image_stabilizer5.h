// morpho_image_stabilizer5: our stabilised multi-frame merge (the morpho_ImageStabilizer5_ calls).
#pragma once

#include <cstdint>

// The engine merges a burst of frames of one dark or shaky scene into one
// low-noise frame. getResult takes the sharpest frame added as the
// reference, finds the whole-pixel translation of every other frame to it
// and judges each frame: one that does not align gets merge status 1, one
// much blurrier than the reference ("blur-detect-lvl": its sharpness below
// that share of the reference's) status 2, one whose pixels mostly disagree
// with the reference beyond the noise level status 3; the others (status 0)
// are averaged with the reference pixel by pixel, except where a pixel
// disagrees with the reference beyond the noise level, which then keeps the
// reference's value. The luma noise reduction ("luma-nr-coeff") then blends
// the merge toward its 3x3 Gaussian where the two differ by less than the
// noise level, the chroma noise reduction likewise the chroma
// ("chroma-nr-coeff", "chroma-nr-iteration" passes), and the sharpening
// ("sharpness-lvl" x "sharpness-scale1") is an unsharp mask above the noise
// level. Every other setting is kept and read back only.
//
// The translation is searched on threshold bitmaps of a central window,
// sampled every 4th pixel, up to MORPHO_IMAGE_STABILIZER_MAX_SHIFT pixels.
//
// A context serves one merge at a time on the caller's thread; _cancel may
// come from any other thread. The engine's state and working memory lie in
// the buffer handed to initialize, whose size getBufferSize tells; the input
// frames are read where they lie, from addImageEx until getResult.
extern "C" {

#ifndef MORPHO_IMAGE_DATA_EX_DEFINED
#define MORPHO_IMAGE_DATA_EX_DEFINED
// One picture: width, height, three plane addresses and three pitches
// (bytes). Semi-planar formats use planes 0 (luma) and 1 (chroma pairs).
typedef struct {
    int32_t width;
    int32_t height;
    void* plane[3];
    int32_t pitch[3];
} morpho_ImageDataEx;
#endif

// Results.
enum {
    MORPHO_IMAGE_STABILIZER_OK = 0,
    // A long call stopped because _cancel was called.
    MORPHO_IMAGE_STABILIZER_CANCELED = 0x20000,
    MORPHO_IMAGE_STABILIZER_ERROR_GENERAL = static_cast<int32_t>(0x80000000u),
    MORPHO_IMAGE_STABILIZER_ERROR_PARAM = static_cast<int32_t>(0x80000001u),
    MORPHO_IMAGE_STABILIZER_ERROR_STATE = static_cast<int32_t>(0x80000002u),
    MORPHO_IMAGE_STABILIZER_ERROR_MALLOC = static_cast<int32_t>(0x80000004u),
    MORPHO_IMAGE_STABILIZER_ERROR_UNSUPPORTED = static_cast<int32_t>(0x80000010u),
};

// Merge status of one frame (getMergeStatus).
enum {
    MORPHO_IMAGE_STABILIZER_MERGED = 0,
    MORPHO_IMAGE_STABILIZER_INVALID_MOTION = 1,
    MORPHO_IMAGE_STABILIZER_INSUFFICIENT_SHARPNESS = 2,
    MORPHO_IMAGE_STABILIZER_MOSTLY_GHOST = 3,
};

// Largest number of frames one merge takes; the largest translation found.
enum { MORPHO_IMAGE_STABILIZER_MAX_IMAGES = 16, MORPHO_IMAGE_STABILIZER_MAX_SHIFT = 24 };

// The context: the address of the engine's state in the caller's buffer.
typedef struct {
    void* p;
} morpho_ImageStabilizer5;

const char* morpho_ImageStabilizer5_getVersion(void);

// Bytes the engine needs for num frames of width x height; 0 for arguments it
// cannot serve (sizes below 64 or odd, num outside 1 .. MAX_IMAGES, a format
// other than "YUV420_SEMIPLANAR" or "YVU420_SEMIPLANAR").
int32_t morpho_ImageStabilizer5_getBufferSize(int32_t width, int32_t height, int32_t num, const char* format);
// Sets up a context in buffer (size bytes, kept until finalize) with every
// setting at its default (format "YUV420_SEMIPLANAR", num merged, blur
// detection 0, no noise reduction, no sharpening).
int32_t morpho_ImageStabilizer5_initialize(morpho_ImageStabilizer5* context, void* buffer, int32_t size,
                                           int32_t width, int32_t height, int32_t num);
int32_t morpho_ImageStabilizer5_finalize(morpho_ImageStabilizer5* context);
// Ends the merge under way (the frames added are forgotten); the settings stay.
int32_t morpho_ImageStabilizer5_reset(morpho_ImageStabilizer5* context);
// Any thread: the running or next addImageEx / getResult returns
// MORPHO_IMAGE_STABILIZER_CANCELED, and so does every later one until startEx.
int32_t morpho_ImageStabilizer5_cancel(morpho_ImageStabilizer5* context);

// Settings: each setter refuses values outside its range (ERROR_PARAM) and
// its getter reads back what was set.
int32_t morpho_ImageStabilizer5_setImageFormat(morpho_ImageStabilizer5* context, const char* format);
int32_t morpho_ImageStabilizer5_setNumberOfMergeImages(morpho_ImageStabilizer5* context, int32_t num);
int32_t morpho_ImageStabilizer5_getNumberOfMergeImages(morpho_ImageStabilizer5* context, int32_t* num);
// 0 .. 1 (0: no frame is judged blurred).
int32_t morpho_ImageStabilizer5_setObjBlurDetectionLevel(morpho_ImageStabilizer5* context, double level);
int32_t morpho_ImageStabilizer5_getObjBlurDetectionLevel(morpho_ImageStabilizer5* context, double* level);
int32_t morpho_ImageStabilizer5_setTexturePreservationLevel(morpho_ImageStabilizer5* context, int32_t level);
int32_t morpho_ImageStabilizer5_getTexturePreservationLevel(morpho_ImageStabilizer5* context, int32_t* level);
// 0 .. 10 (0: no sharpening).
int32_t morpho_ImageStabilizer5_setSharpnessEnhanceLevel(morpho_ImageStabilizer5* context, int32_t level);
int32_t morpho_ImageStabilizer5_getSharpnessEnhanceLevel(morpho_ImageStabilizer5* context, int32_t* level);
// 0 .. 4 each.
int32_t morpho_ImageStabilizer5_setSharpnessEnhanceScales(morpho_ImageStabilizer5* context, double scale1,
                                                          double scale2);
int32_t morpho_ImageStabilizer5_getSharpnessEnhanceScales(morpho_ImageStabilizer5* context, double* scale1,
                                                          double* scale2);
// Tables of 16 values; num is the number of frames to merge (1 .. MAX_IMAGES).
int32_t morpho_ImageStabilizer5_setLumaNoiseReductionTable(morpho_ImageStabilizer5* context, const float* table,
                                                           int32_t num);
int32_t morpho_ImageStabilizer5_setChromaNoiseReductionTable(morpho_ImageStabilizer5* context, const int32_t* table,
                                                             int32_t num);
// 0 .. 1 (0: none).
int32_t morpho_ImageStabilizer5_setLumaNoiseReductionCoeff(morpho_ImageStabilizer5* context, float coeff);
int32_t morpho_ImageStabilizer5_getLumaNoiseReductionCoeff(morpho_ImageStabilizer5* context, float* coeff);
int32_t morpho_ImageStabilizer5_setChromaNoiseReductionCoeff(morpho_ImageStabilizer5* context, float coeff);
int32_t morpho_ImageStabilizer5_getChromaNoiseReductionCoeff(morpho_ImageStabilizer5* context, float* coeff);
// 0 .. 8 passes.
int32_t morpho_ImageStabilizer5_setChromaNoiseReductionIteration(morpho_ImageStabilizer5* context, int32_t count);
int32_t morpho_ImageStabilizer5_getChromaNoiseReductionIteration(morpho_ImageStabilizer5* context, int32_t* count);
int32_t morpho_ImageStabilizer5_setWeakUvNrIteration(morpho_ImageStabilizer5* context, int32_t count);
int32_t morpho_ImageStabilizer5_getWeakUvNrIteration(morpho_ImageStabilizer5* context, int32_t* count);
int32_t morpho_ImageStabilizer5_setAutoScaling(morpho_ImageStabilizer5* context, int32_t on);
int32_t morpho_ImageStabilizer5_getAutoScaling(morpho_ImageStabilizer5* context, int32_t* on);
int32_t morpho_ImageStabilizer5_setSaturationLevel(morpho_ImageStabilizer5* context, int32_t level);
int32_t morpho_ImageStabilizer5_getSaturationLevel(morpho_ImageStabilizer5* context, int32_t* level);
int32_t morpho_ImageStabilizer5_setGain(morpho_ImageStabilizer5* context, int32_t gain);
int32_t morpho_ImageStabilizer5_getGain(morpho_ImageStabilizer5* context, int32_t* gain);
int32_t morpho_ImageStabilizer5_setGamma(morpho_ImageStabilizer5* context, int32_t gamma);
int32_t morpho_ImageStabilizer5_getGamma(morpho_ImageStabilizer5* context, int32_t* gamma);
int32_t morpho_ImageStabilizer5_setContrastStrength(morpho_ImageStabilizer5* context, int32_t strength);
int32_t morpho_ImageStabilizer5_getContrastStrength(morpho_ImageStabilizer5* context, int32_t* strength);
// threads >= 1 (the engine runs on the caller's thread); the mask is kept.
int32_t morpho_ImageStabilizer5_setCoreSetting(morpho_ImageStabilizer5* context, int32_t threads, int32_t affinity);

// Starts a merge into output (the initialized size, not one of the inputs)
// of num frames (1 .. the initialized number): the frames of an earlier
// merge are forgotten, and so is a cancel.
int32_t morpho_ImageStabilizer5_startEx(morpho_ImageStabilizer5* context, morpho_ImageDataEx* output, int32_t num);
// Adds one frame of the initialized size (at most num per merge).
int32_t morpho_ImageStabilizer5_addImageEx(morpho_ImageStabilizer5* context, morpho_ImageDataEx* image);
// Merges the frames added (at least one) into the output frame.
int32_t morpho_ImageStabilizer5_getResult(morpho_ImageStabilizer5* context);
// After getResult: the merge status of the frame added index-th.
int32_t morpho_ImageStabilizer5_getMergeStatus(morpho_ImageStabilizer5* context, int32_t* status, int32_t index);
// After getResult: the position, in adding order, of the sharpest frame.
int32_t morpho_ImageStabilizer5_getSharpestImageIndex(morpho_ImageStabilizer5* context, int32_t* index);

}  // extern "C"
