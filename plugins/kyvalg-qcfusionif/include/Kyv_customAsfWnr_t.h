// Kyv_customAsfWnr_t: one camera's override of the image processor's noise-reduction and sharpening tables.
#pragma once

#include <cstdint>

namespace kyv {

// An all-zero record means no override.
struct Kyv_customAsfWnr_t {
    bool wnrEnable = false;
    uint64_t wnrType = 0;  // the image processor's WNR table (its Cpp table id)
    int32_t wnrIndex = 0;
    bool asfEnable = false;
    uint64_t asfType = 0;  // the image processor's ASF table (its Cpp table id)
    int32_t asfIndex = 0;
};

}  // namespace kyv
