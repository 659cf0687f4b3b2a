// KyvStereoTypes: the records of the stereo core: images, alignment, matching parameters, the disparity map and bokeh parameters.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace kyv {

// Results of the stereo core's calls.
enum Kyv_stereoStatus_e : int32_t {
    KYV_STEREO_OK = 0,
    KYV_STEREO_BAD_ARGUMENT = 1,  // a plane, size, stride or parameter out of range
    KYV_STEREO_NO_MEMORY = 2,
    KYV_STEREO_CANCELLED = 3,     // the caller's cancel check asked to stop
};

// Shape of the simulated lens aperture of the bokeh.
enum Kyv_stereoAperture_e : int32_t {
    KYV_STEREO_APERTURE_CIRCLE = 0,
    KYV_STEREO_APERTURE_HEXAGON = 1,
    KYV_STEREO_APERTURE_STAR = 2,
};

// A borrowed NV12 picture (chroma: interleaved U/V rows at half size; it may
// be null where only luma is read). Sizes are even for NV12.
struct Kyv_stereoImage_t {
    const uint8_t* luma = nullptr;
    int32_t lumaStride = 0;
    const uint8_t* chroma = nullptr;
    int32_t chromaStride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A borrowed writable NV12 picture.
struct Kyv_stereoTarget_t {
    uint8_t* luma = nullptr;
    int32_t lumaStride = 0;
    uint8_t* chroma = nullptr;
    int32_t chromaStride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// How the second view lines up with the primary: its offset in primary
// pixels (a scene point at infinity sits offsetX, offsetY further in the
// second view) and on which side of the primary the second camera sits.
struct Kyv_stereoAlignment_t {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    bool secondOnLeft = false;
};

// The caller's cancel check: a long call asks requested(context), on the
// caller's thread, before its work, between its passes and between bands of
// at most kRowsBetweenChecks rows (of the working size) within a pass, and
// stops with KYV_STEREO_CANCELLED, its output untouched, once the answer is
// true. Without a function nothing is asked.
struct Kyv_stereoCancel_t {
    static constexpr int32_t kRowsBetweenChecks = 16;

    bool (*requested)(void* context) = nullptr;
    void* context = nullptr;

    bool isRequested() const { return requested != nullptr && requested(context); }
};

// Matching parameters. The views are matched at a working size whose longest
// side is at most maxWorkingSide (the primary divided by a whole factor);
// levels disparities 0 .. levels - 1 are searched there.
struct Kyv_stereoParams_t {
    int32_t maxWorkingSide = 1024;
    int32_t levels = 64;            // 2 .. 64
    int32_t windowRadius = 4;       // cost window (2 r + 1) square, 1 .. 6
    int32_t uniquenessPercent = 5;  // best cost this much below every other
    int32_t lrTolerance = 1;        // left-right check, levels
    Kyv_stereoCancel_t cancel;      // none by default
};

// The disparity of the primary view at the working size. disparityQ4 holds
// 1/16 pixels (of the working size), holes filled; depth is 255 for the
// nearest level and 0 for disparity 0; valid is 1 where the uniqueness test
// and the left-right check kept the match (and it is no small group alone
// among holes) and 0 where it was filled;
// uncertain (empty where unknown) is 1 where a kept match lies beside a
// farther disparity step, whose cost window saw both sides.
struct Kyv_disparityMap_t {
    int32_t width = 0;
    int32_t height = 0;
    int32_t levels = 0;
    int32_t factor = 1;  // primary size / working size
    std::vector<uint16_t> disparityQ4;
    std::vector<uint8_t> depth;
    std::vector<uint8_t> valid;
    std::vector<uint8_t> uncertain;

    // Disparity in working pixels at a working-size position (clamped).
    float disparityAt(int32_t x, int32_t y) const;
};

// Bokeh parameters: the focus point in primary pixels; the blur radius, in
// primary pixels, is |disparity - disparity at the focus| (both in primary
// pixels) times strength, up to maxRadius. A focus disparity given (not NaN,
// in map pixels) stands for the one read at the focus point, so that a map
// of blur amounts renders with its zero in focus.
struct Kyv_bokehParams_t {
    int32_t focusX = 0;
    int32_t focusY = 0;
    float focusDisparity = std::numeric_limits<float>::quiet_NaN();
    float strength = 1.0f;
    float maxRadius = 32.0f;
    Kyv_stereoAperture_e aperture = KYV_STEREO_APERTURE_CIRCLE;
    // Longest side of the size the blurs are made at (64 .. 4096); a preview
    // trades detail of the blur for time with a smaller one.
    int32_t workingSide = 1024;
    // Asked before the render, between its passes (each blur of each level
    // among them) and before each band of rows of the full-size composite;
    // dst is untouched unless the cancel comes in the composite, which
    // leaves it written up to that band. None by default.
    Kyv_stereoCancel_t cancel;
};

}  // namespace kyv
