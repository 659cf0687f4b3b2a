// KyvFocusScene: the simulated camera's four-plane scene seen through a lens focused at a distance.
#pragma once

#include <cstdint>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// The scene a focus bracket is taken of: the picture cut into four vertical
// bands of equal width, the planes, standing at kPlaneDiopters (nearest
// first). Seen with the lens focused at f diopters, each plane is blurred by
// a Gaussian of deviation kBlurPerDiopter x |d - f| pixels of luma (half
// that on the half-resolution chroma), made of three box passes each way,
// so that the plane at f stays sharp. Any thread; no state.
class KyvFocusScene {
public:
    static constexpr int kPlaneCount = 4;
    static constexpr float kPlaneDiopters[kPlaneCount] = {10.0f, 5.0f, 2.0f, 0.5f};
    static constexpr double kBlurPerDiopter = 0.8;
    // The lens focuses from infinity (0 diopters) to 5 cm (20 diopters); a
    // distance asked outside is taken at the nearer end.
    static constexpr float kNearestDiopters = 20.0f;

    // The plane of column x of a frame width wide.
    static int planeOf(int32_t x, int32_t width);

    // A new NV12 frame of sharp's size: sharp seen focused at focusDiopters.
    // pixelScale is the frame's width over that of the frame whose pixels
    // the blur is given in (a preview of half the full frame's width: 0.5),
    // so that each size shows the same scene. Null when sharp is missing, not
    // NV12, has odd or zero sizes, or its buffers cannot be mapped.
    static sp<KyvPixelFrameData> render(const sp<KyvPixelFrameData>& sharp, float focusDiopters,
                                        double pixelScale = 1.0);

    // The same on one plane of bytes (interleave 1 for luma, 2 for NV12
    // chroma, whose columns count pairs), in place: the columns of plane p
    // are blurred by deviation sigmaScale x kBlurPerDiopter x |d_p - f|.
    static void blurPlanes(uint8_t* data, int32_t stride, int32_t columns, int32_t rows, int32_t interleave,
                           float focusDiopters, double sigmaScale);
};

}  // namespace kyv
