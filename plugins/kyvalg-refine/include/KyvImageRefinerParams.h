// KyvImageRefinerInParams, KyvImageRefinerOutParams: the In and Out parameter objects of the image refiner.
#pragma once

#include <cstdint>
#include <string>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"
#include "KyvRect.h"

namespace kyv {

// Filled by the owner before process; the plug-in reads the crop rectangle
// and stores its rounded form back (one run at a time per object). Its JSON
// form: "enable", "quality", "zoomRatio", "crop-rect-left", "crop-rect-top",
// "crop-rect-width", "crop-rect-height", "cameraId".
class KYV_ALG_EXPORT KyvImageRefinerInParams : public KyvAlgorithmWrapperParamBase {
public:
    int32_t serialize(Allocator& allocator, rapidjson::Value& value) const override;
    // 6 when value is not an object; 0 otherwise. The crop rectangle is taken
    // only when its four keys are all integers.
    int32_t deSerialize(const rapidjson::Value& value) override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    int32_t quality = 0;
    float zoomRatio = 1.0f;
    Kyv_Rect_t cropRect;   // input-frame pixels; right and bottom are left + width, top + height
    std::string cameraId;
};

// Written by the plug-in at the end of process.
class KYV_ALG_EXPORT KyvImageRefinerOutParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;

    bool valid = false;
    int32_t status = 0;
    int32_t time = 0;  // ms of processor time
};

}  // namespace kyv
