// KyvQuorinSelectiveColorInParams, KyvQuorinSelectiveColorOutParams: the In and Out parameter objects of the selective-colour plug-in.
#pragma once

#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"
#include "Kyv_SelectiveColor_Config_t.h"
#include "Kyv_TEvent_t.h"

namespace kyv {

// The colour settings a capture keeps: the squared chroma distance below
// which a pixel keeps its colour, and the selected colour's luma, Cr and Cb,
// each normalised as (value - 16) / 224.
struct Kyv_SelectiveColorSettings_t {
    float threshold = 0.0f;
    float lumaSelection = 0.0f;
    float redDifferenceSelection = 0.0f;
    float blueDifferenceSelection = 0.0f;
};

// Filled by the owner before prepare (the owner's thread); the plug-in only
// reads them. The capture engine (12) takes the colour from mColorSettings,
// the copy made when the owner was built; the preview engine (28) reads the
// colour live from mConfig and places its sampling region by mTouchEvent.
class KYV_ALG_EXPORT KyvQuorinSelectiveColorInParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;

    std::shared_ptr<const Kyv_SelectiveColor_Config_t> mConfig;
    Kyv_SelectiveColorSettings_t mColorSettings;
    Kyv_TEvent_t mTouchEvent;  // all zero without a touch
};

// The plug-in reports through its status and the output frame only.
class KYV_ALG_EXPORT KyvQuorinSelectiveColorOutParams : public KyvAlgorithmWrapperParamBase {
public:
    void DEBUG_logInfo() const override;
};

}  // namespace kyv
