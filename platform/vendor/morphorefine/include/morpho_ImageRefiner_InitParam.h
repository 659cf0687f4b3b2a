// morpho_ImageRefiner_InitParam: what the image-refiner engine (libmorpho_image_refiner) is initialised with.
#pragma once

#include <cstdint>

// The engine's own layout (40 bytes on 64-bit targets).
struct morpho_ImageRefiner_InitParam {
    int32_t max_image_width;
    int32_t max_image_height;
    const char* p_input_format_str;
    const char* p_output_format_str;
    int32_t max_num_input_images;
    int32_t max_num_evs;
    int32_t enable_synthetic_ev_image;
    int32_t num_cores;
};
