// Kyv_dynamicRowSelection_t: the stabiliser tuning row chosen for a frame-stack capture request.
#pragma once

#include <cstdint>

namespace kyv {

// Written as a whole by the row selection and kept by the frame-stack state
// machine; the stabiliser adapter reads the table, the row and the lux, the
// final JPEG request the two post-processing indexes.
struct Kyv_dynamicRowSelection_t {
    uint8_t tableIndex = 0;
    uint8_t rowIndex = 0;
    uint8_t postAsfIndex = 0;  // sharpening (ASF) table index of the post-processing
    uint8_t postWnrIndex = 0;  // noise-reduction (WNR) table index of the post-processing
    float lux = 0.0f;
};
static_assert(sizeof(Kyv_dynamicRowSelection_t) == 8, "four bytes and the lux");

}  // namespace kyv
