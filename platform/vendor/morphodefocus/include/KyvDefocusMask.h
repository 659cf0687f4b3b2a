// KyvDefocusMask: the subject mask of a portrait: head and shoulders under a face, edges pulled onto the picture's by a guided filter.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvRect.h"

namespace kyv {

// Masks are 8-bit planes of width x height, rows packed (stride = width);
// 255 is subject, 0 background. Stateless; any thread.
class KyvDefocusMask {
public:
    // The head and shoulders of a person whose face is the box face (left,
    // top, width, height in mask pixels): an ellipse over the face reaching
    // above it for the hair, a neck, and shoulders widening from the chin to
    // the bottom edge. Everything else is 0.
    static void headAndShoulders(const Kyv_Rect_t& face, int32_t width, int32_t height, std::vector<uint8_t>& mask);

    // Guided filter of mask with luma (same size, rows packed) as guide:
    // where the luma has an edge near the mask's edge the result follows the
    // luma's edge; elsewhere it softens the mask over radius pixels. eps (in
    // units of the 0..1 range, squared) sets how strong an edge must be to
    // be followed. mask is replaced.
    static void guidedRefine(const std::vector<uint8_t>& luma, int32_t width, int32_t height, int32_t radius,
                             float eps, std::vector<uint8_t>& mask);
};

}  // namespace kyv
