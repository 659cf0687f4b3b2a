// KyvMorphoDisExports: the stabiliser plug-in's exports with C linkage, which the interface library looks up by name (internal: the main library never calls them).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "Kyv_DISConfig_Vndr2_t.h"
#include "Kyv_dynamicRowSelection_t.h"

extern "C" {

// A new version-5 wrapper holding owner (borrowed) and the interface; null
// without an interface.
KYV_ALG_EXPORT kyv::sp<kyv::KyvAlgorithmWrapperBase> makeKyvMorphoPhotoSolidWrapper(
        kyv::KyvAlgWrapperParent* owner, kyv::sp<kyv::KyvPhotoSolidInterface>* interface);

// The version-5 settings of the "dis" node (its "ver_5" object): a new record
// the caller owns, or null without "ver_5". "params-dynamic" holds one level
// of at most ten rows; more levels or rows are clipped with a line.
KYV_ALG_EXPORT kyv::Kyv_DISConfig_Vndr2_t* parseJsonAlternative(const rapidjson::Value& node, uint32_t sensorIndex);

// The row of level 0 for lux: the first enabled row whose "lux-in" is at
// least lux, else (with a line) the last enabled row (row 0 when none). Fills
// selection (profile 0, the row, its post ASF and post NR indexes, lux) and
// lowers *frames to the row's "num-frames" when it asks more.
KYV_ALG_EXPORT void updateRequestConfigAlternative(std::shared_ptr<kyv::Kyv_DISConfig_Vndr2_ver5_t>* configuration,
                                                   kyv::Kyv_dynamicRowSelection_t* selection, int32_t* frames,
                                                   float lux);

}  // extern "C"
