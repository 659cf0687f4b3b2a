// Kyv_algorithms_e: the algorithm identifiers (0 to 51) that key configurations, adapters and plug-ins.
#pragma once

#include <cstdint>

namespace kyv {

// The numbering is part of the contract with the configuration document, the
// plug-ins and the background job description: gaps included, never renumber.
// The comment gives the document block the configuration is read from.
enum Kyv_algorithms_e : int32_t {
    KYV_ALGO_NONE = 0,                       // target of model 0
    KYV_ALGO_FLASH_EYE = 1,                  // "flash-eye"
    KYV_ALGO_PHOTO_SOLID = 2,                // "dis"
    KYV_ALGO_HDR = 3,                        // "VNR0-hdr"
    KYV_ALGO_UNASSIGNED_4 = 4,
    KYV_ALGO_BEAUTY_ARCSOFT = 5,             // "beauty-shot"
    KYV_ALGO_BEAUTY_FOTONATION = 6,          // "beauty-shot-fotonation"
    KYV_ALGO_FEATURE7_CHAIN = 7,             // no block; default chain of capture feature 7 only
    KYV_ALGO_BLUR = 8,                       // "test-blur"
    KYV_ALGO_CLEARSIGHT = 9,                 // "VNR1-dual-cam-fusion"
    KYV_ALGO_BEST_SHOT = 10,                 // "bestshot"
    KYV_ALGO_DDM = 11,                       // "VNR1-depth-render"
    KYV_ALGO_SELECTIVE_COLOR = 12,           // "selective-color"
    KYV_ALGO_ZODARIZE = 13,                  // "VNR1-ubifocus"
    KYV_ALGO_SUPER_RESOLUTION = 14,          // "super-resolution"
    KYV_ALGO_ARCSOFT_REFOCUS = 15,           // "arcsoft-depth-render"
    KYV_ALGO_BS_DEPTH = 16,                  // "BS-depth-render"
    KYV_ALGO_COMPOSITION = 17,               // "composition"
    KYV_ALGO_RELIGHTING = 18,                // "relighting-facepp"
    KYV_ALGO_IMAGE_REFINER = 19,             // "mt-imagerefiner"
    KYV_ALGO_SUPER_NIGHT = 20,               // "AR-supernight"
    KYV_ALGO_WATERMARK = 21,                 // "mt-watermark"
    KYV_ALGO_BLINK_AVOIDANCE = 22,           // "blink-avoidance"
    KYV_ALGO_MORPHO_REFINER_HDR = 23,        // "morpho-image-refiner"
    KYV_ALGO_MORPHO_REFINER_DIS = 24,        // "morpho-image-refiner"
    KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW = 25,    // same record as 5
    KYV_ALGO_BEAUTY_FOTONATION_PREVIEW = 26, // same record as 6
    KYV_ALGO_UNASSIGNED_27 = 27,
    KYV_ALGO_SELECTIVE_COLOR_PREVIEW = 28,   // same record as 12
    KYV_ALGO_RT_BOKEH = 29,                  // "rt-bokeh"
    KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW = 30,   // "arcsoft-rt-bokeh"
    KYV_ALGO_RT_BOKEH_BS = 31,               // "rt-bokeh-bs"
    KYV_ALGO_RELIGHTING_PREVIEW = 32,        // same record as 18
    KYV_ALGO_FRAME_STAT = 33,                // "frame-stat"
    KYV_ALGO_BARCODE = 34,                   // "VNR4-barcodedecode"
    KYV_ALGO_AGE_GENDER = 35,                // same record as 5
    KYV_ALGO_BG_FACE_ANALYSIS = 36,          // "BG-faceanalysis"
    KYV_ALGO_OFFLINE_FACE_DETECT = 37,       // "offline-face-det"
    KYV_ALGO_DRSD = 38,                      // "quorin-drsd"
    KYV_ALGO_DEVICE_MOTION = 39,             // "quorin-device-motion"
    KYV_ALGO_BEST_SHOT_VIDEO = 40,           // "best-shot-video"
    KYV_ALGO_MORPHO_BOKEH_SEGMENTATION = 41, // "morpho-bokeh-preview"
    KYV_ALGO_MORPHO_BOKEH_PREVIEW = 42,      // "morpho-bokeh-preview"
    KYV_ALGO_MORPHO_BOKEH_CAPTURE = 43,      // "morpho-bokeh-capture"
    KYV_ALGO_MORPHO_DEPTH_CAPTURE = 44,      // "morpho-bokeh-capture"
    KYV_ALGO_SUBJECT_MOTION = 45,            // "quorin-subject-motion"
    KYV_ALGO_AI_SCENE = 46,                  // "ai-scene-detect"
    KYV_ALGO_SENSOR_DETECT = 47,             // "quorin-sensor-detect"
    KYV_ALGO_ML_INCEPTION = 48,              // "ml-model-inception-v3"
    KYV_ALGO_ML_SSD_MOBILENET = 49,          // "ml-model-ssd-mobilenet-v1"
    KYV_ALGO_ML_HANDS = 50,                  // "ml-model-ssdlite-mobilenet-v2-hands"
    KYV_ALGO_ML_GESTURE = 51,                // "ml-model-gesture-mv1"
    KYV_ALGO_COUNT = 52,
};

}  // namespace kyv
