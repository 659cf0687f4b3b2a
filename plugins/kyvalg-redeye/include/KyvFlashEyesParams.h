// KyvFlashEyesInParams, KyvFlashEyesOutParams: the In and Out parameter objects of the flash-eye plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "RefBase.h"

namespace kyv {

// Set by the adapter at construction; the plug-in reads every correction
// setting from the shared configuration record.
class KYV_ALG_EXPORT KyvFlashEyesInParams : public RefBase {
public:
    // Every setting of the record on one line (algorithm debug flag 8).
    void DEBUG_logInfo() const;

    std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> mConfig;
};

// Not written by the plug-in.
class KYV_ALG_EXPORT KyvFlashEyesOutParams : public RefBase {
public:
    void DEBUG_logInfo() const;

    int32_t status = 0;
};

}  // namespace kyv
