// KyvCapabilities: one imager's published capabilities, lists of integers or texts by capability id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kyv {

// Capability ids: what an imager can do, as published by the configuration
// records while the configuration loads and read by the app through the host.
enum KyvApiCaps_e : int32_t {
    KYV_CAPS_BARCODE = 0,                    // the barcode record declares 0, 1 and 2 together
    KYV_CAPS_BARCODE_QR = 1,
    KYV_CAPS_BARCODE_1D = 2,
    KYV_CAPS_HDR = 5,                        // HDR modes
    KYV_CAPS_BEAUTY = 6,                     // beauty modes
    KYV_CAPS_SELECTIVE_COLOR = 7,
    KYV_CAPS_CLEARSIGHT = 10,
    KYV_CAPS_FLASH = 11,                     // flash modes
    KYV_CAPS_BLUR = 14,
    KYV_CAPS_RT_BOKEH = 16,
    KYV_CAPS_RT_BOKEH_SEGMENTATION = 17,
    KYV_CAPS_BEAUTY_LIMIT_FPS_NEED = 18,
    KYV_CAPS_BEAUTY_MAX_FPS = 19,
    KYV_CAPS_RT_BOKEH_MAX_FPS = 20,
    KYV_CAPS_RT_BOKEH_RESOLUTION = 21,
    KYV_CAPS_RT_BOKEH_PIXEL_CAPABILITY = 22,
    KYV_CAPS_DEPTH = 23,                     // depth rendering supported
    KYV_CAPS_DEPTH_MIN_HW_REV = 24,
    KYV_CAPS_DEPTH_MIN_CALIBRATION_VERSION = 25,
    KYV_CAPS_DEPTH_RECOMMENDED_CALIBRATION_VERSION = 26,
    KYV_CAPS_DEPTH_CALIBRATION_VERSION = 27,
    KYV_CAPS_DEPTH_MIN_RAM_SIZE_DUAL_STREAM = 28,  // gigabytes
    KYV_CAPS_DEPTH_ZSL_REPROCESS_FIX = 29,
    KYV_CAPS_RT_BOKEH_MAX_BLUR_LEVEL = 30,
    KYV_CAPS_RT_BOKEH_DEFAULT_BLUR_LEVEL = 31,
    KYV_CAPS_RT_BOKEH_MODE = 32,
    KYV_CAPS_SELECTIVE_COLOR_MAX_FPS = 33,
    KYV_CAPS_DEVICE_MOTION = 35,
    KYV_CAPS_BEST_SHOT_VIDEO = 36,
    KYV_CAPS_SUBJECT_MOTION = 37,
    KYV_CAPS_SUPER_RESOLUTION = 41,
    KYV_CAPS_ML_TRAINING = 42,
    KYV_CAPS_ML_TRAINING_LABELS = 43,        // a text list
    KYV_CAPS_RT_BOKEH_CHROMA = 44,
    KYV_CAPS_BS_DEPTH = 45,
    KYV_CAPS_BEAUTY_HDR = 46,
    KYV_CAPS_ML_INCEPTION = 47,
    KYV_CAPS_ML_SSD_MOBILENET = 48,
    KYV_CAPS_ML_HANDS = 49,
    KYV_CAPS_BEAUTY_BOKEH = 50,
    KYV_CAPS_AUTO_CAPTURE_SMILE = 51,
    KYV_CAPS_COMPOSITION = 52,
    KYV_CAPS_ML_GESTURE = 53,
    KYV_CAPS_AUTO_CAPTURE_GESTURE = 54,
    KYV_CAPS_SUPER_NIGHT = 60,
    KYV_CAPS_AI_SCENE = 61,
    KYV_CAPS_LOW_LIGHT_EDGE_NR = 62,
    KYV_CAPS_SUPER_RESOLUTION_EDGE_NR = 63,
    KYV_CAPS_WATERMARK = 64,
    KYV_CAPS_IMAGE_REFINER = 65,
    KYV_CAPS_PASSIVE_FOCUS = 66,
};

// Capability ids are KyvApiCaps_e values chosen by the records that publish
// them. Lists are stored as copies and handed out as shared constant lists, so
// a reader never sees a list change.
class KyvCapabilities {
public:
    KyvCapabilities() = default;
    KyvCapabilities(const KyvCapabilities&) = delete;
    KyvCapabilities& operator=(const KyvCapabilities&) = delete;

    // Any thread. Sets (replaces) the list of a capability. Answers 0, or 8
    // for a null list (nothing changes).
    int setIntArrCaps(int32_t capabilityId, std::shared_ptr<std::vector<int32_t>> values);
    int setStringArrCaps(int32_t capabilityId, std::shared_ptr<std::vector<std::string>> values);

    // Any thread. The list of a capability, or null when none was set.
    std::shared_ptr<const std::vector<int32_t>> getIntArrCaps(int32_t capabilityId) const;
    std::shared_ptr<const std::vector<std::string>> getStringArrCaps(int32_t capabilityId) const;

private:
    mutable std::mutex mLock;  // guards both maps
    std::map<int32_t, std::shared_ptr<const std::vector<int32_t>>> mIntCaps;
    std::map<int32_t, std::shared_ptr<const std::vector<std::string>>> mStringCaps;
};

}  // namespace kyv
