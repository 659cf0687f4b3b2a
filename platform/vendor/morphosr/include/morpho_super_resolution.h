// morpho_super_resolution: our super-resolution engine (the morpho_SuperResolution2_ calls) and its sharpness calculator.
#pragma once

#include <cstdint>

// The engine merges a burst of frames of one zoomed scene. addImageEx aligns
// each frame to the first one added (the caller adds the sharpest first) to
// a quarter of a pixel, resamples it onto the first frame's grid and adds it
// to the sums kept in the caller's buffer, then hands the frame back through
// the input-completed callback. getOutputImageEx averages the sums, crops
// the 1/zoom region around the centre set in the parameters, enlarges it to
// the output size (bilinear) and sharpens the luma with an unsharp mask when
// do_unsharp is above 0. The sharpness calculator scores a frame by the mean
// gradient energy of the central 1/zoom region of its luma.
//
// A context serves one merge at a time on the caller's thread; _cancel may
// come from any other thread. Every byte the engine uses lies in the buffer
// handed to initialize, whose size getBufferSize tells.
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
    MORPHO_SR_OK = 0,
    // A long call stopped because _cancel was called.
    MORPHO_SR_CANCELED = 0x20000,
    MORPHO_SR_ERROR_GENERAL = static_cast<int32_t>(0x80000000u),
    MORPHO_SR_ERROR_PARAM = static_cast<int32_t>(0x80000001u),
    MORPHO_SR_ERROR_STATE = static_cast<int32_t>(0x80000002u),
    MORPHO_SR_ERROR_MALLOC = static_cast<int32_t>(0x80000004u),
    MORPHO_SR_ERROR_UNSUPPORTED = static_cast<int32_t>(0x80000010u),
};

// Largest number of frames one merge takes.
enum { MORPHO_SR_MAX_IMAGES = 16 };

typedef struct {
    void* p;
} morpho_SuperResolution2;

typedef struct {
    void* p;
} morpho_SuperResolution2SharpnessCalculator;

// Tuning of a merge. This engine uses noise_level (the unsharp mask leaves
// differences below noise_level / 2 alone), unsharp_sigma and do_unsharp
// (amount = 10% x do_unsharp x unsharp_sigma, none when do_unsharp <= 0) and
// the centre of the crop; the other fields are kept and read back only.
typedef struct {
    double deghost_deg;
    double input_blur;
    double noise_level;
    double noise_level_uv;
    double noise_level_4ghost_ratio;
    int32_t num_nr_times_y;
    int32_t num_nr_times_uv;
    double unsharp_sigma;
    double unsharp_sigma2;
    int32_t do_unsharp;
    double do_unsharp_rate_for_skin;
    int32_t unsharp_method;
    // Centre of the crop in input pixels; clamped so that the crop stays
    // inside the frame.
    int32_t roi_center_x;
    int32_t roi_center_y;
} morpho_SuperResolution2Param;

// The shooting condition getRecommendParam reads. zoom_ratio may be the zoom
// (>= 1) or its reciprocal, the scale (< 1): z below is the one >= 1.
typedef struct {
    double zoom_ratio;
    int32_t iso;
    int64_t exposure_time;  // nanoseconds
} morpho_SuperResolution2Condition;

// Called by addImageEx when it is done with a frame (user as registered).
typedef int32_t (*morpho_SuperResolution2_InputCompletedCallbackEx)(morpho_ImageDataEx* image, void* user);

const char* morpho_SuperResolution2_getVersion(void);

// Bytes the engine needs; 0 for arguments it cannot serve (sizes below 2 or
// odd, output size other than the input size, merge counts outside
// 1 .. MORPHO_SR_MAX_IMAGES, a format other than "YUV420_SEMIPLANAR" or
// "YVU420_SEMIPLANAR", scale outside (0, 1]).
int32_t morpho_SuperResolution2_getBufferSize(int32_t in_width, int32_t in_height, int32_t out_width,
                                              int32_t out_height, int32_t max_images, int32_t merge_num,
                                              const char* format, double scale);
// Sets up a context in buffer (buffer_size bytes, kept until finalize);
// threads must be at least 1 (the engine runs on the caller's thread).
// The parameters start at getRecommendParam of (scale, ISO 100, 33 ms) with
// the crop centred.
int32_t morpho_SuperResolution2_initialize(morpho_SuperResolution2* context, void* buffer, int32_t buffer_size,
                                           int32_t in_width, int32_t in_height, int32_t out_width,
                                           int32_t out_height, int32_t max_images, double scale, int32_t merge_num,
                                           int32_t threads, const char* format);
int32_t morpho_SuperResolution2_finalize(morpho_SuperResolution2* context);
int32_t morpho_SuperResolution2_getParam(morpho_SuperResolution2* context, morpho_SuperResolution2Param* param);
int32_t morpho_SuperResolution2_setParam(morpho_SuperResolution2* context, const morpho_SuperResolution2Param* param);
// The parameters for a condition (the centre fields are left as they are),
// with L = log2(max(iso, 100) / 100) and t = exposure_time / 33 ms capped to
// [0, 4]:
//   deghost_deg = 0.5 + 0.125 t, input_blur = 0.25 (z - 1) capped to 1,
//   noise_level = 2 + 3 L, noise_level_uv = 1.5 noise_level,
//   noise_level_4ghost_ratio = 2, num_nr_times_y = min(3, floor(L / 2)),
//   num_nr_times_uv = num_nr_times_y + 1, unsharp_sigma = min(2, 0.5 z),
//   unsharp_sigma2 = 2 unsharp_sigma, do_unsharp = z >= 1.5 ? 3 : 2,
//   do_unsharp_rate_for_skin = 0.5, unsharp_method = 0.
int32_t morpho_SuperResolution2_getRecommendParam(morpho_SuperResolution2Param* param,
                                                  const morpho_SuperResolution2Condition* condition);
int32_t morpho_SuperResolution2_setOnInputCompletedCallbackEx(
        morpho_SuperResolution2* context, morpho_SuperResolution2_InputCompletedCallbackEx callback, void* user);
// Starts a merge: the sums are cleared, a cancel of an earlier merge is forgotten.
int32_t morpho_SuperResolution2_start(morpho_SuperResolution2* context);
// Any thread: the running or next addImageEx / getOutputImageEx of this
// merge returns MORPHO_SR_CANCELED, and so does every later one until _start.
int32_t morpho_SuperResolution2_cancel(morpho_SuperResolution2* context);
// Adds one frame of the input size (at most merge_num per merge).
int32_t morpho_SuperResolution2_addImageEx(morpho_SuperResolution2* context, morpho_ImageDataEx* image);
// Writes the merge into output (the output size; not one of the inputs).
int32_t morpho_SuperResolution2_getOutputImageEx(morpho_SuperResolution2* context, morpho_ImageDataEx* output);

// The calculator: same format names; scale = 1 / zoom in (0, 1].
int32_t morpho_SuperResolution2SharpnessCalculator_getBufferSize(int32_t width, int32_t height, const char* format,
                                                                 double scale);
int32_t morpho_SuperResolution2SharpnessCalculator_initialize(morpho_SuperResolution2SharpnessCalculator* context,
                                                              void* buffer, int32_t buffer_size, int32_t in_width,
                                                              int32_t in_height, int32_t out_width,
                                                              int32_t out_height, int32_t threads, double scale,
                                                              const char* format);
int32_t morpho_SuperResolution2SharpnessCalculator_finalize(morpho_SuperResolution2SharpnessCalculator* context);
// score = mean over the central round(width x scale) x round(height x scale)
// luma pixels of (I(x+1, y) - I(x, y))^2 + (I(x, y+1) - I(x, y))^2.
int32_t morpho_SuperResolution2SharpnessCalculator_calcSharpnessEx(
        morpho_SuperResolution2SharpnessCalculator* context, morpho_ImageDataEx* image, double* score);

}  // extern "C"
