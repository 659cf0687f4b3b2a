// KyvStereoMatcher: disparity of a rectified view pair by census matching at a working size.
#pragma once

#include <cstdint>

#include "KyvStereoTypes.h"

namespace kyv {

// Both views' luma is scaled to the working size and lined up; each pixel's
// 5x5 census word is matched against the second view over params.levels
// disparities with Hamming costs summed over a square window; the winner
// takes all with a sub-pixel step, and a match is kept when it is unique and
// the second view's own best match points back at it (left-right check).
// Pixels that fail are mostly occlusions, background hidden from the second
// view by a nearer surface: they are filled from the farther of the kept
// matches around them (in eight directions, so that background showing
// through a gap takes its own depth, not that of the surface around it).
// Then, with the primary picture as guide, matches within reach of a depth
// step (where the window saw both sides and the nearer one's disparity
// spreads over the farther) take the farther value that the trusted matches
// around them which look alike in the picture (luma, and chroma when the
// primary has it) give. Stateless; any thread.
class KyvStereoMatcher {
public:
    // The working size of a primary of width x height: the size divided by the
    // smallest whole factor that brings the longest side to at most
    // maxWorkingSide. False for sizes below 8 or a maxWorkingSide below 8.
    static bool workingSize(int32_t width, int32_t height, int32_t maxWorkingSide,
                            int32_t& workingWidth, int32_t& workingHeight, int32_t& factor);

    // Disparity of the primary view against the second. The second view may
    // have another size; it is scaled to the primary's working size. Returns a
    // Kyv_stereoStatus_e; out is untouched on failure. params.cancel is asked
    // as Kyv_stereoCancel_t says (KYV_STEREO_CANCELLED once it answers true).
    static int32_t compute(const Kyv_stereoImage_t& primary, const Kyv_stereoImage_t& second,
                           const Kyv_stereoAlignment_t& alignment, const Kyv_stereoParams_t& params,
                           Kyv_disparityMap_t& out);
};

}  // namespace kyv
