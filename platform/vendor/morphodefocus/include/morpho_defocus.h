// morpho_defocus: our single-camera defocus engine (the morpho_DefocusFaceDnn_ calls): subject segmentation, background blur, depth map.
#pragma once

#include <cstdint>

// The engine separates a portrait's subject from its background and blurs
// the background. A refine finds the largest face of the picture and takes
// as subject the head and shoulders under it: an ellipse over the face and
// a widening band from the chin down, whose edges are then pulled onto the
// picture's own edges by a guided filter on the luma. The mask is kept at a
// working size (longest side at most 640 pixels). A render blurs the
// background (radius from the blur level) from the background alone, the
// subject left out of the blur's weights, and lays the sharp picture over it
// through the mask; the depth map is the mask itself (255 nearest).
//
// Threads. With use_async set, refine copies the picture, hands it to the
// engine's worker thread and returns at once; the worker writes the refine's
// result into the caller's status word and then calls refine_callback
// (also after a failed refine). Without use_async, refine works on the
// caller's thread, writes the status word, returns the result and calls no
// callback. Every other call runs on the caller's thread; calls on one
// engine are not serialised by the engine (the caller does that), except
// that a render may overlap a refine in flight: it uses the mask the last
// completed refine made. finalize waits for a refine in flight.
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
    MORPHO_DEFOCUS_OK = 0,
    MORPHO_DEFOCUS_ERROR_GENERAL = static_cast<int32_t>(0x80000000u),
    MORPHO_DEFOCUS_ERROR_PARAM = static_cast<int32_t>(0x80000001u),
    MORPHO_DEFOCUS_ERROR_STATE = static_cast<int32_t>(0x80000002u),
    MORPHO_DEFOCUS_ERROR_MALLOC = static_cast<int32_t>(0x80000004u),
    MORPHO_DEFOCUS_ERROR_UNSUPPORTED = static_cast<int32_t>(0x80000010u),
    // The refine found no face, so no subject.
    MORPHO_DEFOCUS_ERROR_NOTFOUND = static_cast<int32_t>(0x80000020u),
};

typedef struct {
    void* p;
} morpho_DefocusFaceDnn;

typedef void (*morpho_DefocusFaceDnn_RefineCallback)(void* user, int32_t status);

typedef struct {
    int32_t input_width;
    int32_t input_height;
    int32_t image_rotation;
    int32_t mask_mode;
    int32_t refine_mode;
    int32_t blur_mode;
    // "YUV420_SEMIPLANAR" (NV12), "YVU420_SEMIPLANAR" (NV21) or
    // "YUV420_PLANAR" (refused: the engine reads semi-planar pictures).
    const char* p_format;
    int32_t use_async;
    morpho_DefocusFaceDnn_RefineCallback refine_callback;
    void* p_refine_callback_user_data;
    int32_t gain_up;
    int32_t num_thread;
    int32_t do_multiple_segmentation;
    void* p_ext_dnn_model;
    int32_t ext_dnn_model_size;
    int32_t ext_dnn_image_size;
    int32_t ext_dnn_heap_size;
} morpho_DefocusFaceDnn_InitParam;

// Bytes of working memory for params; negative for parameters the engine
// cannot serve (a size below 16 or above 16384, no format).
int32_t morpho_DefocusFaceDnn_getBufferSize(const morpho_DefocusFaceDnn_InitParam* params);
// Sets the engine up in buffer (size bytes, at least getBufferSize; the
// masks live there, so it must outlive the engine).
int32_t morpho_DefocusFaceDnn_initialize(morpho_DefocusFaceDnn* engine, void* buffer, int32_t size,
                                         const morpho_DefocusFaceDnn_InitParam* params);
// Waits for a refine in flight and releases the engine; safe on an engine
// that was never initialised.
int32_t morpho_DefocusFaceDnn_finalize(morpho_DefocusFaceDnn* engine);
// Segments image (of the initialised size). status receives the result; it
// must stay valid until the refine completed (the callback, or finalize).
int32_t morpho_DefocusFaceDnn_refine(morpho_DefocusFaceDnn* engine, const morpho_ImageDataEx* input,
                                     int32_t* status);
// Blurs input's background into output (both of the initialised size;
// they may be the same picture). MORPHO_DEFOCUS_ERROR_STATE before the first
// successful refine. blurLevel 0 copies; each step widens the blur.
int32_t morpho_DefocusFaceDnn_render(morpho_DefocusFaceDnn* engine, const morpho_ImageDataEx* output,
                                     const morpho_ImageDataEx* input, double blurLevel);
// Rotation of the pictures (0, 90, 180, 270): kept and reported back.
int32_t morpho_DefocusFaceDnn_setRotation(morpho_DefocusFaceDnn* engine, int32_t rotation);
int32_t morpho_DefocusFaceDnn_getRotation(morpho_DefocusFaceDnn* engine, int32_t* rotation);
// 0 .. 10: how much of the blur a render applies at its widest (10 all).
int32_t morpho_DefocusFaceDnn_setCoarseBokehLevel(morpho_DefocusFaceDnn* engine, int32_t level);
// Size of the depth map: the working size of the mask.
int32_t morpho_DefocusFaceDnn_getDepthMapSize(morpho_DefocusFaceDnn* engine, int32_t* width, int32_t* height);
// Writes the 8-bit depth map into image's plane 0 (at least the map's
// size); near and far receive the distances that 255 and 0 stand for.
// MORPHO_DEFOCUS_ERROR_STATE before the first successful refine.
int32_t morpho_DefocusFaceDnn_getDepthMapImage(morpho_DefocusFaceDnn* engine, const morpho_ImageDataEx* image,
                                               double* nearDistance, double* farDistance, int32_t flags);

}  // extern "C"
