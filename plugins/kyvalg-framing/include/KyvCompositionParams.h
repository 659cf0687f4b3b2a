// KyvCompositionInputParams, KyvCompositionOutputParams: the In and Out parameter objects of the composition plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvRect.h"
#include "Kyv_Composition_config_t.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// Filled by the capture adapter at every prepare; the plug-in only reads it.
class KYV_ALG_EXPORT KyvCompositionInputParams : public RefBase {
public:
    std::shared_ptr<Kyv_Composition_config_t> mConfig;  // the two feature switches
    int32_t orientation = 0;                            // degrees: 0, 90, 180 or 270
    std::vector<camera_face_t> mFaces;                  // in the leveled frame's coordinates
    float rotationAngle = 0.0f;                         // leveler angle; 0 when leveling is off
};

// Filled by the plug-in's process.
class KYV_ALG_EXPORT KyvCompositionOutputParams : public RefBase {
public:
    // " status=S", " ruleType=R" for each rule, " outputCrop=<toString2> rotationAngle=A"
    std::string toString() const;

    int32_t status = 0;                  // 0 composed, 2 not
    std::vector<std::string> ruleTypes;  // features that contributed, in the order they ran
    Kyv_Rect_t outputCrop;
    float rotationAngle = 0.0f;
};

}  // namespace kyv
