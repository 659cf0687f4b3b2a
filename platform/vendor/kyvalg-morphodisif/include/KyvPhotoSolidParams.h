// KyvPhotoSolidInParams, KyvPhotoSolidOutParams: the In and Out parameter objects of the stabilised multi-frame merge.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "RefBase.h"

namespace kyv {

class Kyv_DISConfig_Vndr2_t;

// Made by the stabiliser adapter; the plug-in reads its tuning rows through
// the configuration (of the version library's kind).
class KYV_ALG_EXPORT KyvPhotoSolidInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_DISConfig_Vndr2_t> mConfig;

protected:
    ~KyvPhotoSolidInParams() override = default;
};

// Written by the plug-in after a successful merge; all zero when made.
class KYV_ALG_EXPORT KyvPhotoSolidOutParams : public RefBase {
public:
    int32_t status = 0;            // not written by the plug-in
    int32_t mergedFrames = 0;      // input frames the merge accepted
    int32_t sharpestIndex = 0;     // position of the sharpest input frame
    const char* vendorVersion = nullptr;  // the stabiliser library's version text

protected:
    ~KyvPhotoSolidOutParams() override = default;
};

}  // namespace kyv
