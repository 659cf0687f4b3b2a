// KyvFotonationBeautyInParams, KyvFotonationBeautyOutParams: In and Out parameters of the FotoNation beauty plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgExport.h"
#include "Kyv_FNBeautyShotConfig_t.h"
#include "RefBase.h"

// The VFB engine library's engine object (opaque here).
class VFB_ENGINE;

namespace kyv {

// Filled by the owner on its processing thread through the wrapper's setters
// (face count before prepare, tuning text and capture engine before process);
// read by the wrapper during prepare and process on the same thread. A
// capture wrapper writes back the engine it created (getVfbEngine).
class KYV_ALG_EXPORT KyvFotonationBeautyInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_FNBeautyShotConfig_t> mConfig;  // set once by the owner
    int32_t mFaceCount = 0;                                      // faces of the first input frame
    std::string mVfbTuning;                                      // the engine's beauty tuning document
    VFB_ENGINE* mVfbEngine = nullptr;  // borrowed: the capture engine the owner keeps; null for preview
};

// The plug-in reports through its status and the output frame.
class KYV_ALG_EXPORT KyvFotonationBeautyOutParams : public RefBase {};

}  // namespace kyv
