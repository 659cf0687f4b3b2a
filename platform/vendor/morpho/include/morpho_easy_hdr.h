// morpho_easy_hdr: our easy-HDR engine (the morpho_EasyHDR_ calls): fusion of bracketed exposures into one picture.
#pragma once

#include <cstdint>

// The engine aligns every frame to the middle one (whole-pixel shifts found
// by threshold bitmaps), weighs each pixel of each frame by its local
// contrast, colour saturation and well-exposedness, and blends the frames
// through Laplacian pyramids of the luma (chroma by the same weights at
// chroma resolution). Where a frame disagrees with the middle frame by more
// than the exposure ratio between them explains (something moved), the
// pixel comes from the middle frame.
//
// A context serves one merge at a time on the caller's thread; suspend may
// come from any other thread while mergeEx runs. Every byte the engine uses
// lies in the buffer handed to initialize, whose size getBufferSize tells.
extern "C" {

// The engine's context: a handle into the caller's buffer.
typedef struct {
    void* p;
} morpho_EasyHDR;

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
    MORPHO_OK = 0,
    // mergeEx stopped because suspend was called.
    MORPHO_EASYHDR_SUSPENDED = 8,
    MORPHO_ERROR_GENERAL = static_cast<int32_t>(0x80000000u),
    MORPHO_ERROR_PARAM = static_cast<int32_t>(0x80000001u),
    MORPHO_ERROR_STATE = static_cast<int32_t>(0x80000002u),
    MORPHO_ERROR_MALLOC = static_cast<int32_t>(0x80000004u),
    MORPHO_ERROR_UNSUPPORTED = static_cast<int32_t>(0x80000010u),
};

// Merge status bits (getMergeStatus).
enum {
    MORPHO_EASYHDR_STATUS_ALIGNMENT_FAILURE = 1,   // no frame pair could be aligned; the middle frame is the result
    MORPHO_EASYHDR_STATUS_EXP_ESTIMATION_FAILURE = 2,  // no unclipped pixels to estimate an exposure ratio from
    MORPHO_EASYHDR_STATUS_MOSTLY_GHOST = 4,        // ghost rate above the threshold
    MORPHO_EASYHDR_STATUS_POSSIBLE_HALO = 32,
};

// Largest number of frames a context merges (initialize's second number).
enum { MORPHO_EASYHDR_MAX_IMAGES = 4 };

// Version text of the engine.
const char* morpho_EasyHDR_getVersion(void);

// Bytes the engine needs for frames of width x height in format
// ("YUV420_SEMIPLANAR" or "YVU420_SEMIPLANAR") with the given ghost
// detection shrink ratio (1 .. 16); 0 for arguments it cannot serve.
int32_t morpho_EasyHDR_getBufferSize(int32_t width, int32_t height, const char* format, int32_t shrink_ratio);

// Sets up a context in buffer (buffer_size bytes, kept by the caller until
// finalize) for up to max_images frames (2 .. MORPHO_EASYHDR_MAX_IMAGES);
// flags must be 0.
int32_t morpho_EasyHDR_initialize(morpho_EasyHDR* context, void* buffer, int32_t buffer_size, int32_t max_images,
                                  int32_t flags);
// Ends the context; the buffer may go afterwards.
int32_t morpho_EasyHDR_finalize(morpho_EasyHDR* context);

int32_t morpho_EasyHDR_setImageFormat(morpho_EasyHDR* context, const char* format);
// Only 1.0 is served: the output has the inputs' size.
int32_t morpho_EasyHDR_setZoom(morpho_EasyHDR* context, double zoom);

// Tuning. Sigma of the well-exposedness weight in thousandths of the range
// (1 .. 1000; 150 by default below, the caller usually sets it).
int32_t morpho_EasyHDR_setFMSigma(morpho_EasyHDR* context, int32_t sigma);
// Ghost detection sensitivity 0 .. 10: the higher, the smaller the
// difference beyond the exposure ratio that marks a ghost.
int32_t morpho_EasyHDR_setGhostDetectionSensitivityLevel(morpho_EasyHDR* context, int32_t level);
// Ghost rate (percent of the compared pixels, 0 .. 100) above which the
// merge status carries MOSTLY_GHOST.
int32_t morpho_EasyHDR_setGhostRateThreshold(morpho_EasyHDR* context, int32_t threshold);
// Share (percent) of a frame that must take part in the shift estimate for
// its alignment to count; below it the frame aligns with no shift.
int32_t morpho_EasyHDR_setReliableRectRateThreshold(morpho_EasyHDR* context, int32_t threshold);
// Exponents of the contrast and saturation weights in tenths (0 .. 20;
// 10 is the plain product of the three weights).
int32_t morpho_EasyHDR_setFMColorCorrectionLevels(morpho_EasyHDR* context, int32_t contrast_level,
                                                  int32_t saturation_level);
// Dynamic-range check sensitivity; 0 switches the check off (the only
// value served).
int32_t morpho_EasyHDR_setDRCheckerSensitivityLevel(morpho_EasyHDR* context, int32_t level);
// Ghost detection works on blocks of ratio x ratio pixels (1 .. 16).
int32_t morpho_EasyHDR_setGhostDetectionShrinkRatio(morpho_EasyHDR* context, int32_t ratio);

// Merges num frames (in exposure order, darkest first; 2 .. the context's
// max_images, all of one size) into output, which may not be one of them.
// MORPHO_OK, MORPHO_EASYHDR_SUSPENDED after suspend, or an error.
int32_t morpho_EasyHDR_mergeEx(morpho_EasyHDR* context, morpho_ImageDataEx* output, morpho_ImageDataEx* input[],
                               int32_t num);
// Any thread: stops a running mergeEx (and the next one) with
// MORPHO_EASYHDR_SUSPENDED. The merge looks for it between its passes and
// before each band of 16 rows within them, so it ends within a band's work
// (well under a millisecond on a 12 MP frame); the output is left as it was
// unless the suspend comes while the merge writes it.
int32_t morpho_EasyHDR_suspend(morpho_EasyHDR* context);
// Status bits of the last merge.
int32_t morpho_EasyHDR_getMergeStatus(morpho_EasyHDR* context);

}  // extern "C"
