// KyvBSDepthEffectWrapper: the depth-effect bokeh plug-in's In and Out parameters, wrapper interface and factory table (header-only).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvPixelFrameData.h"
#include "KyvRect.h"

namespace kyv {

// Filled by the adapter: the configure part at init, the runtime part at
// prepare; the plug-in writes the scaled size and the scaling flag.
class KyvBSDepthEffectWrapperParams : public RefBase {
public:
    uint8_t enable = 1;
    int32_t dumpId = -1;               // the "pic" number of dump names
    int32_t mode = 0;                  // 0 preview, 1 still
    sp<KyvAdvBuffer> calibrationData;  // OTP bytes
    int32_t format = 1;
    std::string configFile;  // tuning files separated by ';'
    int32_t sensorOrientation = 0;
    int32_t PrimDistortion = 2;
    int32_t AuxDistortion = 2;
    int32_t dacVal = 0;
    int32_t focus[2] = {0, 0};
    float fNumber = 0.0f;
    int32_t expTime = 0;  // microseconds
    int32_t iso = 0;
    int32_t orientation = 0;
    float imageScaleFactorW = 1.0f;
    float imageScaleFactorH = 1.0f;
    int32_t imageScaledWidth = 0;
    int32_t imageScaledHeight = 0;
    uint8_t scalingActive = 0;
    uint8_t debugDump = 0;

    std::string toString() const {
        std::ostringstream s;
        s << " KyvBSDepthEffectWrapperParams: " << " configure: " << " mode = " << mode << " format = " << format
          << " configFile = " << configFile << " sensorOrientation = " << sensorOrientation
          << " PrimDistortion = " << PrimDistortion << " AuxDistortion = " << AuxDistortion
          << " OTPSize = " << (calibrationData != nullptr ? calibrationData->getSize() : 0) << "\n"
          << " runtime " << " dacVal = " << dacVal << " focus = " << "(" << focus[0] << "," << focus[1] << ")"
          << " fNumber = " << fNumber << " expTime = " << expTime << " iso = " << iso
          << " orientation = " << orientation << " imageScaleFactorW = " << imageScaleFactorW
          << " imageScaleFactorH = " << imageScaleFactorH << " imageScaledWidth = " << imageScaledWidth
          << " imageScaledHeight = " << imageScaledHeight;
        return s.str();
    }
};

// Written by the plug-in after a render whose disparity could be read.
class KyvBSDepthEffectWrapperOutParams : public RefBase {
public:
    int32_t status = 0;
    uint8_t valid = 0;
    int32_t nLibVersion = 0;
    int32_t nMatchLevel = 0;
    int32_t nDisparityOffset = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    sp<KyvAdvBuffer> depthData;  // refocus parameter blob, disparity information, 16-bit disparity
    Kyv_Rect_t goodROI;
    int32_t imageSize[2] = {0, 0};
    sp<KyvPixelFrameData> depthMap;  // 8-bit
};

using KyvBSDepthEffectInterface =
        KyvAlgorithmInterface<KyvBSDepthEffectWrapperParams, KyvBSDepthEffectWrapperOutParams>;

// The type under which owners hold the plug-in's wrapper.
class KYV_ALG_EXPORT KyvBSDepthEffectWrapper
        : public KyvAlgorithmWrapper<KyvBSDepthEffectWrapperParams, KyvBSDepthEffectWrapperOutParams> {
public:
    KyvBSDepthEffectWrapper(KyvAlgWrapperParent* parent, sp<KyvBSDepthEffectInterface> interface)
        : KyvAlgorithmWrapper(parent, std::move(interface)) {}
    Kyv_algStatus_t init() override = 0;
    Kyv_algStatus_t prepare() override = 0;
    Kyv_algStatus_t process() override = 0;
};

// The factory the plug-in exports unmangled as "makeKyvBSDepthEffectWrapper".
using KyvBSDepthEffectFactory_t = sp<KyvBSDepthEffectWrapper> (*)(KyvAlgWrapperParent* parent,
                                                                  sp<KyvBSDepthEffectInterface> interface);

struct KyvBSDepthFunctionTable {
    KyvBSDepthEffectFactory_t makeKyvBSDepthEffectWrapper = nullptr;
};

}  // namespace kyv
