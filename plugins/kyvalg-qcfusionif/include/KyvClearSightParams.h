// KyvClearSightParams, KyvClearSightOutParams: the In and Out parameters of the colour/mono fusion plug-in, one layout for the adapter and the plug-in.
#pragma once

#include <cstdint>

#include "KyvAdvBuffer.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Filled by the adapter before prepare; read by the plug-in in process.
class KyvClearSightParams : public RefBase {
public:
    uint8_t enable = 1;
    sp<KyvAdvBuffer> calibrationData;  // raw calibration bytes of the dual camera; empty when unavailable
    int32_t monoExpoTimeMs = 0;
    int32_t monoISO = 0;
    float brIntensity = 0.0f;
    float smoothingIntensity = 0.0f;
    float nonFusionSharpness = 0.0f;
    uint8_t debugDraw = 0;
    uint8_t debugDemo = 0;
    uint8_t frameDump = 0;
};

// Written by the plug-in in process; read by the adapter afterwards.
class KyvClearSightOutParams : public RefBase {
public:
    struct Roi {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    int32_t status = 0;      // 0 fused, 2 the engine did not fuse
    Roi goodRoi;             // where the fusion is valid
    int32_t roiExtra[2] = {0, 0};
    int32_t time = 0;        // milliseconds
    uint8_t fusionStatus = 0;  // 1 when the frames were fused
};

}  // namespace kyv
