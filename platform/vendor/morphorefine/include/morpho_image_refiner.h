// morpho_image_refiner: our image-refiner engine (the morpho_ImageRefiner_ calls): burst noise reduction and exposure fusion.
#pragma once

#include <cstdint>

#include "morpho_ImageRefiner_InitParam.h"

// The engine merges a burst of YUV 4:2:0 semi-planar frames of one scene
// into the output image. When every frame added has the same exposure it
// reduces noise: each pixel is the average of the frames, where a frame
// whose 4x4 block differs from the first frame's by more than the ghost
// threshold (from the frame's ISO and the ghost-removal strength) gives way
// to the first frame there, so that what moved is taken from the first
// frame alone. A frame rejected in more than the ghost-rate threshold of its
// blocks is left out of the merge and counted in the merge status. When the
// exposures differ it fuses them: each pixel is the weighted mean of the
// frames, weighted by how well exposed the frame is there (a Gaussian of the
// luma around mid-grey, its weight spread over 4x4 blocks so that the blend
// stays smooth).
//
// A context serves one merge at a time on the caller's thread. Every byte the
// engine keeps lies in the buffer handed to initialize, whose size
// getBufferSize tells; frames are read in place and must stay valid until
// process returns. The setters store their values; the engine uses the
// ghost-removal strengths ("GhostRemovalStrength", and the MFNR one when
// that is set) and the ghost-rate threshold, and keeps the others.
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
    MORPHO_IR_OK = 0,
    MORPHO_IR_ERROR_GENERAL = static_cast<int32_t>(0x80000000u),
    MORPHO_IR_ERROR_PARAM = static_cast<int32_t>(0x80000001u),
    MORPHO_IR_ERROR_STATE = static_cast<int32_t>(0x80000002u),
    MORPHO_IR_ERROR_MALLOC = static_cast<int32_t>(0x80000004u),
    MORPHO_IR_ERROR_UNSUPPORTED = static_cast<int32_t>(0x80000010u),
};

// Merge status bits (getMergeStatus).
enum {
    // At least one frame was left out as too different from the first.
    MORPHO_IR_STATUS_FRAMES_REJECTED = 0x1,
    // Only the first frame was usable: the output is that frame.
    MORPHO_IR_STATUS_SINGLE_FRAME = 0x2,
};

// Largest number of frames one merge takes.
enum { MORPHO_IR_MAX_IMAGES = 16 };

typedef struct {
    void* p;
} morpho_ImageRefiner;

// Bytes of working memory for the largest merge of params; negative for
// parameters the engine cannot serve.
int32_t morpho_ImageRefiner_getBufferSize(const morpho_ImageRefiner_InitParam* params);
int32_t morpho_ImageRefiner_initialize(morpho_ImageRefiner* engine, void* buffer, int32_t size,
                                       const morpho_ImageRefiner_InitParam* params);
int32_t morpho_ImageRefiner_setMode(morpho_ImageRefiner* engine, int32_t mode);
int32_t morpho_ImageRefiner_setOutputImageEx(morpho_ImageRefiner* engine, const morpho_ImageDataEx* image);
int32_t morpho_ImageRefiner_start(morpho_ImageRefiner* engine, int32_t width, int32_t height, int32_t numImages);
// exposure in ns; first is 1 for the reference frame (the first one added).
int32_t morpho_ImageRefiner_addImageEx(morpho_ImageRefiner* engine, const morpho_ImageDataEx* image,
                                       int64_t exposure, int32_t iso, int32_t first);
int32_t morpho_ImageRefiner_process(morpho_ImageRefiner* engine);
int32_t morpho_ImageRefiner_finalize(morpho_ImageRefiner* engine);
int32_t morpho_ImageRefiner_getMergeStatus(morpho_ImageRefiner* engine, int32_t* status);
int32_t morpho_ImageRefiner_setSharpnessSortingEnabled(morpho_ImageRefiner* engine, int32_t enabled);
int32_t morpho_ImageRefiner_setGhostMapSharingEnabled(morpho_ImageRefiner* engine, int32_t enabled);
int32_t morpho_ImageRefiner_setExposureFusionFaceCareEnabled(morpho_ImageRefiner* engine, int32_t enabled);
int32_t morpho_ImageRefiner_setMfnrFaceCareEnabled(morpho_ImageRefiner* engine, int32_t enabled);
int32_t morpho_ImageRefiner_setCameraMotionThreshold(morpho_ImageRefiner* engine, double threshold);
int32_t morpho_ImageRefiner_setMfnrMaxNumMergedImages(morpho_ImageRefiner* engine, int32_t count);
int32_t morpho_ImageRefiner_setMfnrMaxNumMergedImagesList(morpho_ImageRefiner* engine, const int32_t* list,
                                                          int32_t count);
int32_t morpho_ImageRefiner_setMfnrGhostRemovalStrength(morpho_ImageRefiner* engine, double strength);
int32_t morpho_ImageRefiner_setMfnrGhostRemovalStrengthForFace(morpho_ImageRefiner* engine, double strength);
int32_t morpho_ImageRefiner_setMfnrTexturePreservationLevel(morpho_ImageRefiner* engine, int32_t level);
int32_t morpho_ImageRefiner_setLumaNoiseReductionTable(morpho_ImageRefiner* engine, const float* table,
                                                       int32_t count);
int32_t morpho_ImageRefiner_setLumaNoiseReductionTables(morpho_ImageRefiner* engine, const float* tables,
                                                        int32_t count);
int32_t morpho_ImageRefiner_setLumaNoiseReductionCoeff(morpho_ImageRefiner* engine, float coeff);
int32_t morpho_ImageRefiner_setChromaNoiseReductionTable(morpho_ImageRefiner* engine, const int32_t* table,
                                                         int32_t count);
int32_t morpho_ImageRefiner_setChromaNoiseReductionCoeff(morpho_ImageRefiner* engine, float coeff);
int32_t morpho_ImageRefiner_setChromaNoiseReductionIteration(morpho_ImageRefiner* engine, int32_t iterations);
int32_t morpho_ImageRefiner_setMfnrSaturationCompensationLevel(morpho_ImageRefiner* engine, int32_t level);
int32_t morpho_ImageRefiner_setMfnrLuminanceGain(morpho_ImageRefiner* engine, double gain);
int32_t morpho_ImageRefiner_setMfnrColorGamma(morpho_ImageRefiner* engine, double gamma);
int32_t morpho_ImageRefiner_setMfnrContrastStrength(morpho_ImageRefiner* engine, int32_t strength);
int32_t morpho_ImageRefiner_setGhostRemovalStrength(morpho_ImageRefiner* engine, double strength);
int32_t morpho_ImageRefiner_setGhostRateThreshold(morpho_ImageRefiner* engine, double threshold);
int32_t morpho_ImageRefiner_setColorEnhancementLevels(morpho_ImageRefiner* engine, double luma, double chroma);
int32_t morpho_ImageRefiner_setSharpnessEnhancementLevel(morpho_ImageRefiner* engine, int32_t level);
int32_t morpho_ImageRefiner_setWeakUvNrRefWeights(morpho_ImageRefiner* engine, const double* weights);
int32_t morpho_ImageRefiner_setWeakUvNrStrength(morpho_ImageRefiner* engine, double strength);
int32_t morpho_ImageRefiner_setWeakUvNrIteration(morpho_ImageRefiner* engine, int32_t iterations);
int32_t morpho_ImageRefiner_setSharpnessEvaluationRect(morpho_ImageRefiner* engine, int32_t left, int32_t top,
                                                       int32_t right, int32_t bottom);
int32_t morpho_ImageRefiner_setSyntheticEvStop(morpho_ImageRefiner* engine, double stop);

}  // extern "C"
