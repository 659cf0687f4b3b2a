// KyvDefocusRender: background blur of a 4:2:0 semi-planar picture through a subject mask.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {

// A borrowed 4:2:0 semi-planar picture (NV12 or NV21: the chroma pairs are
// blurred alike whatever their order). chroma may be null (luma only).
struct Kyv_defocusImage_t {
    uint8_t* luma = nullptr;
    int32_t lumaStride = 0;
    uint8_t* chroma = nullptr;
    int32_t chromaStride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The picture is blurred on a plane reduced by a whole factor (box average),
// by two box passes of the reduced radius (close to a Gaussian of the full
// radius), scaled back bilinearly and blended with the sharp picture by the
// mask (bilinear, mask of any size stretched over the picture): 255 keeps
// the picture, 0 takes the blur. The blur gathers the background only: each
// sample counts by 255 - mask, so the subject's colour does not spread into
// the background beside it (deep inside the subject, with no background
// near, the plain blur). Scratch memory lives in the object; one
// render at a time per object.
class KyvDefocusRender {
public:
    // Blur radius in full-size pixels for a blur level on a picture whose
    // longer side is longSide: level x longSide / 320, rounded; 0 for a
    // level of 0 or less.
    static int32_t radiusForLevel(double level, int32_t longSide);

    // Renders src into dst (same size; dst may be src). minFactor raises the
    // reduction (coarser, faster blur). False, dst untouched, on a bad
    // argument.
    bool render(const Kyv_defocusImage_t& src, const uint8_t* mask, int32_t maskWidth, int32_t maskHeight,
                int32_t radius, int32_t minFactor, const Kyv_defocusImage_t& dst);

    // The same blend computed pixel by pixel in floating point from the
    // same reduced blur (tests compare against it).
    static bool renderReference(const Kyv_defocusImage_t& src, const uint8_t* mask, int32_t maskWidth,
                                int32_t maskHeight, int32_t radius, int32_t minFactor, const Kyv_defocusImage_t& dst);

    // Reduction factor and reduced radius for a radius.
    static void plan(int32_t radius, int32_t minFactor, int32_t& factor, int32_t& smallRadius);

private:
    std::vector<uint8_t> mSmallLuma;
    std::vector<uint8_t> mSmallChroma;
    std::vector<uint8_t> mBlurred;     // the blur scaled back to the plane
    std::vector<uint8_t> mAlphaPlane;  // the mask scaled to the plane
    std::vector<float> mWeight;        // background share of each reduced pixel
};

}  // namespace kyv
