// KyvStereoApertures: the aperture masks of the bokeh (circle, hexagon, star) as horizontal runs.
#pragma once

#include "KyvStereoKernels.h"
#include "KyvStereoTypes.h"

namespace kyv::stereo_kernels {

// The mask of an aperture of the given radius (pixels, at least 1): the
// pixels whose centres lie inside the shape, the centre always included.
Kyv_apertureMask_t apertureMask(Kyv_stereoAperture_e aperture, int radius);

}  // namespace kyv::stereo_kernels
