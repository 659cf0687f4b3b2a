// KyvArcsoftAgeGenderInParams, KyvArcsoftAgeGenderOutParams: In and Out parameters of the age/gender plug-in (algorithm 35).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgExport.h"
#include "Kyv_AgeGenderResults_t.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "RefBase.h"
#include "camera_face_t.h"

namespace kyv {

// Filled by the background age/gender adapter before prepare: the beauty
// record copied for algorithm 35 (its beauty mode decides whether the
// plug-in runs) and the faces of the input frame, in the frame's pixels.
class KYV_ALG_EXPORT KyvArcsoftAgeGenderInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> mConfig;
    std::vector<camera_face_t> mFaces;
};

// Written by process: the estimate of up to five faces and whether it was
// made; read by the adapter after the run.
class KYV_ALG_EXPORT KyvArcsoftAgeGenderOutParams : public RefBase {
public:
    int32_t mReserved = 0;
    Kyv_age_gender_t mAgeGender;
    uint8_t mValid = 0;
};

}  // namespace kyv
