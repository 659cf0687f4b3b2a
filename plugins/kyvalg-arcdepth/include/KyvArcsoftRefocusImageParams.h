// KyvArcsoftRefocusImageParams, KyvArcsoftRefocusImageOutParams: In and Out parameters of the ArcSoft refocus-image plug-in.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

struct Kyv_refocusSize_t {
    int32_t width = 0;
    int32_t height = 0;
};

struct Kyv_refocusRoi_t {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Written by the plug-in; read by the adapter and the depth-render state
// machine after process.
class KyvArcsoftRefocusImageOutParams : public RefBase {
public:
    struct DDM_depth_out_t {
        uint8_t valid = 0;
        int32_t status = 6;
        int32_t imageOrigin[2] = {0, 0};
        Kyv_refocusSize_t primaryImageSize;
        Kyv_refocusSize_t imageSize;
        Kyv_refocusRoi_t goodROI;
        int32_t goodROIExtra[2] = {0, 0};
        int32_t time = 0;  // milliseconds
        sp<KyvPixelFrameData> depthMap;
    };
    struct DDM_render_out_t {
        uint8_t valid = 0;
        int32_t status = 6;
        int32_t time = 0;
    };

    DDM_depth_out_t depth;
    DDM_render_out_t render;
};

// Filled by the adapter before prepare; the plug-in writes the render's
// effect name, geometry, focus point and depth map.
class KyvArcsoftRefocusImageParams : public RefBase {
public:
    struct DDM_depth_t {
        uint8_t enable = 0;
        float focalLengthPrimaryCamera = 0.0f;
        int32_t sensorConfiguration = 0;
        int32_t depthMode = 0;
        std::string scaleCropRotationDataPrimaryCamera;
        std::string scaleCropRotationDataAuxiliaryCamera;
        std::string calibrationData;  // handed to the vendor as calibration bytes
        std::string sensorName;
        uint8_t dumpEnable = 0;
        int32_t instanceId = 0;
        int32_t sensorDegree = 0;
        uint8_t refocusMode = 0;  // asks the vendor for the effect mode with a matte
    };
    struct KYV_ALG_EXPORT DDM_render_t {
        // Effect type to name, -1 "UNDEFINED" to 14 "EFFECTYPE_SIZE".
        static const std::map<int32_t, std::string> mEffectsMap;
        // Copies the name of type into effectName; an unknown type logs an
        // error and leaves it.
        void translateRenderEffects(int32_t type);
        // The depth result's geometry taken over for the render.
        void copyGeometryFrom(const KyvArcsoftRefocusImageOutParams::DDM_depth_out_t& depth) {
            imageOrigin[0] = depth.imageOrigin[0];
            imageOrigin[1] = depth.imageOrigin[1];
            primaryImageSize = depth.primaryImageSize;
            imageSize = depth.imageSize;
            goodROI = depth.goodROI;
            goodROIExtra[0] = depth.goodROIExtra[0];
            goodROIExtra[1] = depth.goodROIExtra[1];
        }

        uint8_t enable = 0;
        int32_t effectType = 0;
        std::string effectName;
        float intensity = 0.0f;
        float brightness = 0.0f;
        int32_t imageOrigin[2] = {0, 0};
        Kyv_refocusSize_t primaryImageSize;
        Kyv_refocusSize_t imageSize;
        Kyv_refocusRoi_t goodROI;
        int32_t goodROIExtra[2] = {0, 0};
        int32_t focusPoint[2] = {0, 0};
        int32_t focusReference[2] = {0, 0};
        int32_t focusExtra[2] = {0, 0};
        sp<KyvPixelFrameData> depthMap;
        uint8_t dumpEnable = 0;
        int32_t instanceId = 0;
        uint8_t removeBGinOrg = 0;
    };

    // Five debug lines of the fields the adapter sets (tag
    // "KyvAlgRefocusImageConfig"); written by the adapter and by the
    // wrapper's process.
    KYV_ALG_EXPORT void DEBUG_logInfo() const;

    uint8_t enable = 1;
    DDM_depth_t depthParams;
    DDM_render_t renderParams;
    uint8_t debugDraw = 0;
    uint8_t debugDemo = 0;
    uint8_t debugReserved = 0;
    std::string libName;  // file name of the vendor refocus library (no folder)
    uint8_t rotateDepthmap = 0;
    int32_t rotation = 0;
};

}  // namespace kyv
