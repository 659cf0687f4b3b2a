// KyvSkinRetouch: the skin retouches of the beauty substitutes (edge-preserving softening and whitening of luma inside a face).
#pragma once

#include <cstdint>

#include "KyvRect.h"

namespace kyv {

// Each retouch works on the luma plane only, inside the ellipse inscribed in
// the face box, with a feathered rim: full effect up to kFeather of the way
// from the rim to the centre, none on and outside the ellipse. Bytes outside
// the ellipse are never written; chroma is never touched.
//
// Strengths run from 0 (nothing) to 100 (full effect); values outside are
// clamped. A face box is given by left, top, right and bottom (right and
// bottom exclusive) and is clipped to the plane.
//
// All functions: any thread; the plane is borrowed for the call. They return
// KYV_OK, or KYV_ERR_INVALID (one log line, plane untouched) for a null plane,
// a size below 1, a stride below the width, or a box that is empty or lies
// wholly outside the plane.
class KyvSkinRetouch {
public:
    static constexpr float kFeather = 0.25f;

    // Edge-preserving smoothing: a self-guided filter (box-filter form)
    // whose radius follows the face size, blended with the original by
    // strength. Fine texture (a local spread well below kEdgeSpread) is
    // smoothed away, edges well above it are kept.
    static constexpr float kEdgeSpread = 20.0f;
    static int32_t soften(uint8_t* luma, int32_t stride, int32_t width, int32_t height, const Kyv_Rect_t& face,
                          int32_t strength);

    // Lifts luma towards white: y + (255 - y) * strength / 400 at the centre
    // (a quarter of the way at full strength).
    static int32_t whiten(uint8_t* luma, int32_t stride, int32_t width, int32_t height, const Kyv_Rect_t& face,
                          int32_t strength);
};

}  // namespace kyv
