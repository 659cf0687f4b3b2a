// KyvStereoBokeh: a shallow depth-of-field render of an NV12 picture from its disparity map.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvStereoTypes.h"

namespace kyv {

// The picture is reduced to a working size (longest side at most the
// parameters' workingSide, 1024 unless set, by a
// whole factor), blurred there with the chosen aperture at a few radii, and
// each pixel takes the blur of its own radius, |disparity - focus disparity|
// x strength. What lies farther than the focus is blurred from itself
// alone: the blur of a radius gathers only pixels farther than the focus
// whose own radius is at least half of it (nearer pixels are left out of
// its weights), so the subject's colour does not bleed into the background
// around it; what lies nearer than the focus blurs over everything. The
// result is scaled back and blended over the full-size picture, so that the
// in-focus band (radius below half a pixel) keeps its own pixels, the
// subject laid over the blurred background with the map's soft edge. Where
// the picture is larger than the blur grid, each of its pixels beside the
// subject's edge takes the blend weight of the grid pixels around it that
// look like it, so that the outline follows the picture's edges rather than
// the grid's and the map's pixels.
// Where the map is in doubt beside a depth step near the focus (a match
// whose window saw both sides, a filled hole), the picture's colours decide
// at the blur grid whether the pixel belongs to the nearer or the farther
// side, so that thin parts of the subject stay sharp and the background
// beside them blurs.
// Stateless; any thread.
class KyvStereoBokeh {
public:
    // The disparity (map pixels) at a map position: the median of the kept
    // disparities of a 9x9 square around it, or of all of them when none was
    // kept there.
    static float focusDisparity(const Kyv_disparityMap_t& map, int32_t mapX, int32_t mapY);

    // Renders src into dst (same size, distinct memory) as the parameters say.
    // The map may be of another size than src (it is scaled to it). Returns a
    // Kyv_stereoStatus_e; dst is untouched on a bad argument.
    static int32_t render(const Kyv_stereoImage_t& src, const Kyv_disparityMap_t& map,
                          const Kyv_bokehParams_t& params, const Kyv_stereoTarget_t& dst);

    // Per primary pixel, 255 inside the in-focus band (radius below half a
    // pixel) and 0 outside, for effects that treat the subject apart. mask
    // gets width x height bytes.
    static int32_t focusMask(const Kyv_disparityMap_t& map, const Kyv_bokehParams_t& params,
                             int32_t width, int32_t height, std::vector<uint8_t>& mask);
};

}  // namespace kyv
