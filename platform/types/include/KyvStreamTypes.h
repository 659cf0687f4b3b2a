// Full-frame stream identifiers: stream type, streaming mode and frame-skip pattern.
#pragma once

#include <cstdint>

namespace kyv {

// The full-frame stream type of a camera id; 0 for a camera id that is not
// registered. Full-frame configuration tables have six entries indexed by it.
enum Kyv_streamType_e : int32_t {
    KYV_STREAM_TYPE_NONE = 0,
    KYV_STREAM_TYPE_COLOR = 2,  // the key stream
    KYV_STREAM_TYPE_AUX = 3,    // the alternate stream
    KYV_STREAM_TYPE_COUNT = 6,
};

enum Kyv_streamMode_e : int32_t {
    KYV_STREAM_MODE_ZSL = 0,
    KYV_STREAM_MODE_NON_ZSL = 1,
};

enum Kyv_skipPattern_e : int32_t {
    KYV_SKIP_PATTERN_DEFAULT = 0,
    KYV_SKIP_PATTERN_NO_SKIP = 1,
    KYV_SKIP_PATTERN_SKIP_1 = 2,
    KYV_SKIP_PATTERN_SKIP_2 = 3,
    KYV_SKIP_PATTERN_SKIP_3 = 4,
    KYV_SKIP_PATTERN_SMART = 5,
};

}  // namespace kyv
