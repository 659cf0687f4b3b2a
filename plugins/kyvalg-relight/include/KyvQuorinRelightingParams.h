// KyvQuorinRelightingInParams, KyvQuorinRelightingOutParams: In and Out parameters of the relighting plug-in.
#pragma once

#include <memory>
#include <string>

#include "KyvAlgExport.h"
#include "Kyv_Relighting_Config_t.h"
#include "RefBase.h"

namespace kyv {

// Filled by the owner when it builds the interface; read by the wrappers on
// the owner's processing thread.
class KYV_ALG_EXPORT KyvQuorinRelightingInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_Relighting_Config_t> mConfig;  // the configuration (capture 18, preview 32)
    std::string mCameraId;                                    // the engine's camera id
};

// The plug-in reports through its status, the output frame and (preview)
// the real-time depth status.
class KYV_ALG_EXPORT KyvQuorinRelightingOutParams : public RefBase {};

}  // namespace kyv
