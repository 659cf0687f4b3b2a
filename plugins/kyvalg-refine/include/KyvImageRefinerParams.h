// KyvImageRefinerInParams, KyvImageRefinerOutParams: the In and Out parameter objects of the image refiner.
#pragma once

#include <cstdint>
#include <string>

#include "KyvAlgExport.h"
#include "KyvRect.h"
#include "RefBase.h"

namespace kyv {

// Filled by the owner before process; the plug-in reads the crop rectangle
// and stores its rounded form back (one run at a time per object).
class KYV_ALG_EXPORT KyvImageRefinerInParams : public RefBase {
public:
    void DEBUG_logInfo() const;

    bool enable = false;
    int32_t quality = 0;
    float zoomRatio = 1.0f;
    Kyv_Rect_t cropRect;   // input-frame pixels; right and bottom are left + width, top + height
    std::string cameraId;
};

// Written by the plug-in at the end of process.
class KYV_ALG_EXPORT KyvImageRefinerOutParams : public RefBase {
public:
    void DEBUG_logInfo() const;

    bool valid = false;
    int32_t status = 0;
    int32_t time = 0;  // ms of processor time
};

}  // namespace kyv
