// Kyv_Jpeg_config_t: the JPEG output settings of the device ("jpeg-configuration", then the app's JPEG event).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvRect.h"

namespace kyv {

// One per device. The document gives the first three members; the app's JPEG
// event replaces the record's values as a whole (sizes, mirror), the snapshot
// event sets the orientation. A plain value record.
struct Kyv_Jpeg_config_t {
    // Loading thread. A record, or empty when the node is not an object, JPEG
    // output is disabled, or a key does not read.
    static std::shared_ptr<Kyv_Jpeg_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);
    void DEBUG_logInfo() const;

    bool enable = false;              // "enable"
    int32_t quality = 0;              // "quality"
    int32_t thumbnailQuality = 0;     // "thumbnailQuality"
    bool imageSizeValid = false;
    Kyv_Rect_t imageCrop;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    bool scalerSizeValid = false;
    Kyv_Rect_t scalerCrop;
    int32_t scalerWidth = 0;
    int32_t scalerHeight = 0;
    bool frontMirrorValid = false;
    bool frontMirrorEnabled = false;
    // Watermark settings read by the watermark adapter.
    bool watermarkEnable = false;
    bool watermarkRightToLeft = false;
    int32_t watermarkWidth = 0;
    int32_t watermarkHeight = 0;
    std::string watermarkFile;
    int32_t jpegOrientation = 0;
};

}  // namespace kyv
