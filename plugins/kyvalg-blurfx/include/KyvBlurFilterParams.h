// KyvBlurFilterParams, KyvBlurFilterOutParams: the In and Out parameter objects of the blur plug-in.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"

namespace kyv {

// Filled by the owner (from the configuration, or from a job description)
// before prepare; the plug-in only reads them. Its JSON form: "radius",
// "inputType", "effectType", "debugDraw", "debugDemo".
class KYV_ALG_EXPORT KyvBlurFilterParams : public KyvAlgorithmWrapperParamBase {
public:
    int32_t serialize(Allocator& allocator, rapidjson::Value& value) const override;
    // 6 when value is not an object; 0 otherwise.
    int32_t deSerialize(const rapidjson::Value& value) override;
    // Logs "DEBUG_logInfo: KyvBlurFilterParams: radius=.., inputType=.., effectType=..".
    void DEBUG_logInfo() const override;

    int32_t radius = 10;      // pixels
    int32_t inputType = 1;    // 1: chroma pairs V then U
    int32_t effectType = 1;   // 0 gaussian, 1 box filter, 2 pixelation
    bool debugDraw = false;   // draw a border into the result
    bool debugDemo = false;   // keep a centre rectangle sharp
};

// Never written by the plug-in: its outcome is the status and the metadata block.
class KYV_ALG_EXPORT KyvBlurFilterOutParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;

    int32_t status = 0;
};

}  // namespace kyv
