// Kyv_range64_t: a time window in nanoseconds of the camera timestamp base.
#pragma once

#include <cstdint>

namespace kyv {

// Both bounds 0 means that no time condition applies.
struct Kyv_range64_t {
    int64_t lower = 0;
    int64_t upper = 0;
};

}  // namespace kyv
