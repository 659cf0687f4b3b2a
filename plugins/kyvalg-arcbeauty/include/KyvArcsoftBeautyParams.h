// KyvArcsoftBeautyInParams, KyvArcsoftBeautyOutParams: In and Out parameters of the ArcSoft beauty plug-in.
#pragma once

#include <memory>
#include <vector>

#include "KyvAlgExport.h"
#include "Kyv_AgeGenderResults_t.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// Filled by the owner on its processing thread before prepare; read by the
// wrapper during prepare.
class KYV_ALG_EXPORT KyvArcsoftBeautyInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> mConfig;  // set once by the owner
    std::vector<camera_face_t> mFaces;                              // faces of the first input frame
    std::shared_ptr<Kyv_AgeGenderResults_t> mAgeGenderResult;       // set in Auto mode only
};

// The plug-in reports through its status and the output frame.
class KYV_ALG_EXPORT KyvArcsoftBeautyOutParams : public RefBase {};

}  // namespace kyv
