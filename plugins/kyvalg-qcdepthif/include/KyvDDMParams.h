// KyvDDMParams, KyvDDMOutParams: the In and Out parameters of the dual-camera depth-map plug-in, one layout for the adapter and the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Effect types of the depth-map render.
enum QD_DDM_EffectType_e : int32_t {
    QD_DDM_EFFECT_UNDEFINED = -1,
    QD_DDM_EFFECT_INPUT = 0,
    QD_DDM_EFFECT_REFOCUS_CIRCLE = 1,
    QD_DDM_EFFECT_REFOCUS_HEXAGON = 2,
    QD_DDM_EFFECT_REFOCUS_STAR = 3,
    QD_DDM_EFFECT_SKETCH = 4,
    QD_DDM_EFFECT_HALO = 5,
    QD_DDM_EFFECT_MOTION_BLUR = 6,
    QD_DDM_EFFECT_FUSION_FOREGROUND = 7,
    QD_DDM_EFFECT_ZOOM_BLUR = 8,
    QD_DDM_EFFECT_BLACK_WHITE = 9,
    QD_DDM_EFFECT_WHITEBOARD = 10,
    QD_DDM_EFFECT_BLACKBOARD = 11,
    QD_DDM_EFFECT_POSTERIZE = 12,
    QD_DDM_EFFECT_NEGATIVE = 13,
    QD_DDM_EFFECT_EFFECTYPE_SIZE = 14,
};

struct Kyv_DDMSize_t {
    int32_t width = 0;
    int32_t height = 0;
};

struct Kyv_DDMRoi_t {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Written by the plug-in; read by the adapter after process.
class KyvDDMOutParams : public RefBase {
public:
    struct DDM_depth_out_t {
        uint8_t valid = 0;
        int32_t status = 6;
        int32_t imageOrigin[2] = {0, 0};
        Kyv_DDMSize_t primaryImageSize;
        Kyv_DDMSize_t imageSize;
        Kyv_DDMRoi_t goodROI;
        int32_t goodROIExtra[2] = {0, 0};
        int32_t time = 0;  // milliseconds
        sp<KyvPixelFrameData> depthMap;
    };
    struct DDM_render_out_t {
        uint8_t valid = 0;
        int32_t status = 6;
        int32_t time = 0;  // milliseconds
    };

    DDM_depth_out_t depth;
    DDM_render_out_t render;
};

// Filled by the adapter before prepare; the plug-in writes the render's
// effect name, geometry, focus point and depth map.
class KYV_ALG_EXPORT KyvDDMParams : public RefBase {
public:
    struct DDM_depth_t {
        uint8_t enable = 0;
        float focalLengthPrimaryCamera = 0.0f;
        int32_t sensorConfiguration = 0;
        int32_t depthMode = 0;
        std::string scaleCropRotationDataPrimaryCamera;
        std::string scaleCropRotationDataAuxiliaryCamera;
        std::string calibrationData;
        std::string sensorName;
        uint8_t dumpEnable = 0;
        int32_t instanceId = 0;
    };
    struct DDM_render_t {
        DDM_render_t();
        // The depth result's geometry (origin, sizes, good region) taken over
        // for the render.
        void copyGeometryFrom(const KyvDDMOutParams::DDM_depth_out_t& depth) {
            imageOrigin[0] = depth.imageOrigin[0];
            imageOrigin[1] = depth.imageOrigin[1];
            primaryImageSize = depth.primaryImageSize;
            imageSize = depth.imageSize;
            goodROI = depth.goodROI;
            goodROIExtra[0] = depth.goodROIExtra[0];
            goodROIExtra[1] = depth.goodROIExtra[1];
        }

        std::unordered_map<QD_DDM_EffectType_e, std::string> effectNames;
        uint8_t enable = 0;
        int32_t effectType = QD_DDM_EFFECT_INPUT;
        std::string effectName;
        float intensity = 0.0f;
        float brightness = 0.0f;
        int32_t imageOrigin[2] = {0, 0};
        Kyv_DDMSize_t primaryImageSize;
        Kyv_DDMSize_t imageSize;
        Kyv_DDMRoi_t goodROI;
        int32_t goodROIExtra[2] = {0, 0};
        int32_t focusPoint[2] = {0, 0};
        int32_t focusReference[2] = {0, 0};
        int32_t focusExtra[2] = {0, 0};
        sp<KyvPixelFrameData> depthMap;
        uint8_t dumpEnable = 0;
        int32_t instanceId = 0;
        uint8_t removeBGinOrg = 0;
    };

    // Five debug lines of the fields the adapter sets (tag "KyvAlgDDMConfig");
    // written by the main library's adapter only.
    void DEBUG_logInfo() const;

    uint8_t enable = 1;
    DDM_depth_t depthParams;
    DDM_render_t renderParams;
    uint8_t debugDraw = 0;
    uint8_t debugDemo = 0;
    uint8_t debugReserved = 0;
};

inline KyvDDMParams::DDM_render_t::DDM_render_t()
    : effectNames{{QD_DDM_EFFECT_UNDEFINED, "UNDEFINED"},
                  {QD_DDM_EFFECT_INPUT, "INPUT"},
                  {QD_DDM_EFFECT_REFOCUS_CIRCLE, "REFOCUS_CIRCLE"},
                  {QD_DDM_EFFECT_REFOCUS_HEXAGON, "REFOCUS_HEXAGON"},
                  {QD_DDM_EFFECT_REFOCUS_STAR, "REFOCUS_STAR"},
                  {QD_DDM_EFFECT_SKETCH, "SKETCH"},
                  {QD_DDM_EFFECT_HALO, "HALO"},
                  {QD_DDM_EFFECT_MOTION_BLUR, "MOTION_BLUR"},
                  {QD_DDM_EFFECT_FUSION_FOREGROUND, "FUSION_FOREGROUND"},
                  {QD_DDM_EFFECT_ZOOM_BLUR, "ZOOM_BLUR"},
                  {QD_DDM_EFFECT_BLACK_WHITE, "BLACK_WHITE"},
                  {QD_DDM_EFFECT_WHITEBOARD, "WHITEBOARD"},
                  {QD_DDM_EFFECT_BLACKBOARD, "BLACKBOARD"},
                  {QD_DDM_EFFECT_POSTERIZE, "POSTERIZE"},
                  {QD_DDM_EFFECT_NEGATIVE, "NEGATIVE"},
                  {QD_DDM_EFFECT_EFFECTYPE_SIZE, "EFFECTYPE_SIZE"}} {}

}  // namespace kyv
