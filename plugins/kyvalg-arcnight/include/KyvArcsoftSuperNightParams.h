// KyvArcsoftSuperNightInParams, KyvArcsoftSuperNightOutParams: the In and Out parameter objects of super night.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"

namespace kyv {

// Filled by the owner (from the configuration and the capture, or from a
// background job description) before prepare; the plug-in only reads it.
// Its JSON form: "luxAvg", "totalGain", "curveBrightness", "curveContrast",
// "sharpness", "deviceID", "cameraID", "frameEv" (enable is not part of it).
class KYV_ALG_EXPORT KyvArcsoftSuperNightInParams : public KyvAlgorithmWrapperParamBase {
public:
    int32_t serialize(Allocator& allocator, rapidjson::Value& value) const override;
    // 6 when value is not an object, or when "frameEv" holds an element that
    // is not a number (nothing changed then); 0 otherwise.
    int32_t deSerialize(const rapidjson::Value& value) override;
    void DEBUG_logInfo() const override;

    bool enable = true;
    int32_t curveBrightness = 0;   // the configuration's "brightness"
    int32_t curveContrast = 0;     // the configuration's "contrast"
    int32_t sharpness = 0;
    int32_t cameraID = 0;          // camera id the engine was started with
    int32_t deviceID = 0;
    std::vector<double> frameEv;   // exposure value of each input frame, in input order
    float luxAvg = 0.0f;           // scene brightness at capture time
    float totalGain = 0.0f;        // sensor gain of the capture
};

// Written by the plug-in after a successful process.
class KYV_ALG_EXPORT KyvArcsoftSuperNightOutParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;

    int32_t valid = 0;
    int32_t status = 0;
    int32_t time = 0;              // ms
    int32_t reserved0 = 0;         // set to 0 by the plug-in
    int32_t reserved1 = 0;
    int32_t primaryImageWidth = 0;
    int32_t primaryImageHeight = 0;
    int32_t secondImageWidth = 0;
    int32_t secondImageHeight = 0;
    int32_t goodRoiLeft = 0;
    int32_t goodRoiTop = 0;
    int32_t goodRoiWidth = 0;
    int32_t goodRoiHeight = 0;
    int32_t reserved2 = 0;         // stay 0
    int32_t reserved3 = 0;
};

}  // namespace kyv
