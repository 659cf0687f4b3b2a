// KyvWatermarkInParams, KyvWatermarkOutParams: the In and Out parameter objects of the watermark plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"

namespace kyv {

// Filled by the owner (from the JPEG settings, or from a job description)
// before prepare; the plug-in only reads them. Its JSON form has one key per
// field, from "enable" to "cameraId" in field order.
class KYV_ALG_EXPORT KyvWatermarkInParams : public KyvAlgorithmWrapperParamBase {
public:
    int32_t serialize(Allocator& allocator, rapidjson::Value& value) const override;
    // 6 when value is not an object; 0 otherwise.
    int32_t deSerialize(const rapidjson::Value& value) override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    bool waterMarkEnabled = false;    // stamp at all
    bool frontMirrorEnabled = false;  // mirrored front-camera picture
    bool isRtl = false;               // right-to-left layout
    int32_t watermarkWidth = 0;       // pixels of the final picture
    int32_t watermarkHeight = 0;
    std::string watermarkFile;        // inside the owner's watermark directory
    int32_t jpegWidth = 0;            // size of the final picture
    int32_t jpegHeight = 0;
    int32_t orientation = -1;         // degrees; -1 when not set
    std::string cameraId;
};

// Written by the plug-in at the end of process.
class KYV_ALG_EXPORT KyvWatermarkOutParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;

    bool valid = false;
    int32_t status = 0;
    int32_t time = 0;  // ms of processor time
};

}  // namespace kyv
