// Kyv_AlgStatusMeta_t: the per-run status record a plug-in fills and its owner reads.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

struct Kyv_AlgStatusMeta_t {
    std::string statusName;         // the plug-in's short name, e.g. "ArcsoftRefocus"
    int32_t algStatus = 0;          // the plug-in's own overall or merge status
    int32_t lastVendorResult = 0;   // last return code of the vendor library
    int32_t failed = 0;             // 1 once the run failed (adapters store the raw status)
    int32_t inputFramesGiven = 0;
    int32_t inputFramesRequired = 0;
};

}  // namespace kyv
