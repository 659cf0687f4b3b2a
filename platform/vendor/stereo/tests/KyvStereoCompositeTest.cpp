// KyvStereoCompositeTest: the render's scaling and blend over the picture, row by row against the plain loops and against the libyuv calls they stand for, on assorted sizes and page-end buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <libyuv.h>

#include "ImagingTestUtils.h"
#include "KyvStereoComposite.h"

namespace kyv::stereo_kernels {
namespace {

using imaging_test::GuardedBuffer;
using imaging_test::fillRandom;
using imaging_test::planeSpan;

// Grid and picture sizes (even) with strides: general enlargements, the
// render's ratio, exactly twice (libyuv's own path) and no enlargement.
struct CompositeSizes {
    // The grid is the small blurred picture with its weights. Chroma is stored as interleaved
    // pairs at half height, so with even sizes a chroma row takes as many bytes as a luma row, and
    // one stride serves both planes.
    int gridWidth, gridHeight, gridStride;
    int width, height, stride;
};
// Strides equal to the width and strides beyond it both occur. 250x188 to 1000x750 enlarges
// exactly 4 times across but 750 / 188, about 3.99 times, down, so the row positions do not repeat
// evenly.
const CompositeSizes kCompositeSizes[] = {
    {4, 4, 5, 10, 6, 12},      {6, 4, 6, 14, 18, 15},       {10, 8, 13, 38, 30, 41},
    {20, 14, 20, 78, 56, 83},  {250, 188, 251, 1000, 750, 1003}, {16, 12, 16, 32, 24, 35},
    {12, 8, 12, 12, 8, 12},    {8, 6, 9, 18, 8, 19},
};

// The planes of one case, each ending at a page boundary.
struct CompositePlanes {
    GuardedBuffer blurY, blurUV, alpha, srcY, srcUV;
    CompositePlanes(const CompositeSizes& s, uint32_t seed)
        : blurY(planeSpan(s.gridStride, s.gridWidth, s.gridHeight)),
          blurUV(planeSpan(s.gridStride, s.gridWidth, s.gridHeight / 2)),
          alpha(planeSpan(s.gridStride, s.gridWidth, s.gridHeight)),
          srcY(planeSpan(s.stride, s.width, s.height)),
          srcUV(planeSpan(s.stride, s.width, s.height / 2)) {
        fillRandom(blurY.data(), blurY.size(), seed);
        fillRandom(blurUV.data(), blurUV.size(), seed + 1);
        fillRandom(alpha.data(), alpha.size(), seed + 2);
        // Mostly whole weights, as the render makes them.
        for (size_t i = 0; i < alpha.size(); ++i) {
            uint8_t& a = alpha.data()[i];
            // Values 0 to 89 become 0, 90 to 179 become 255 and 180 to 255 stay, so about 70% of
            // the grid weights are whole: 89 gives 0, 90 gives 255, 200 stays 200.
            a = a < 90 ? 0 : a < 180 ? 255 : a;
        }
        fillRandom(srcY.data(), srcY.size(), seed + 3);
        fillRandom(srcUV.data(), srcUV.size(), seed + 4);
    }
};

// A weight adjustment that depends on the row and the value, as the guided
// scaling's does.
void adjustWeightRow(int y, uint8_t* row, int width) {
    // The cast wraps modulo 256. In row 1 the columns 2, 7, 12 and so on change, and a weight of
    // 255 becomes 766 - 512 = 254. A kernel that passed a wrong row number would change other
    // columns or give other values.
    for (int x = (y * 7) % 5; x < width; x += 5) row[x] = static_cast<uint8_t>(row[x] * 3 + y);
}

TEST(KyvStereoCompositeTest, CompositeOverBlur_WhenSizesVaryAtPageEnd_MatchesReference) {
    for (const CompositeSizes& s : kCompositeSizes) {
        for (const bool adjust : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.gridWidth << "x" << s.gridHeight << " to " << s.width << "x"
                                            << s.height << (adjust ? " adjusted" : ""));
            const CompositePlanes p(s, static_cast<uint32_t>(s.width * 7 + s.height));
            // Left default-constructed when adjust is false, so both kernels also run with no
            // adjustment set. The planes' seed does not depend on adjust, so both passes see the
            // same pixels.
            Kyv_weightRowFn weightRow;
            if (adjust) weightRow = [&](int y, uint8_t* row) { adjustWeightRow(y, row, s.width); };
            GuardedBuffer refY(planeSpan(s.stride, s.width, s.height)), refUV(planeSpan(s.stride, s.width, s.height / 2));
            GuardedBuffer fastY(refY.size()), fastUV(refUV.size());
            compositeOverBlurRef(p.blurY.data(), s.gridStride, p.blurUV.data(), s.gridStride, p.alpha.data(),
                                 s.gridStride, s.gridWidth, s.gridHeight, p.srcY.data(), s.stride, p.srcUV.data(),
                                 s.stride, refY.data(), s.stride, refUV.data(), s.stride, s.width, s.height,
                                 weightRow);
            compositeOverBlur(p.blurY.data(), s.gridStride, p.blurUV.data(), s.gridStride, p.alpha.data(),
                              s.gridStride, s.gridWidth, s.gridHeight, p.srcY.data(), s.stride, p.srcUV.data(),
                              s.stride, fastY.data(), s.stride, fastUV.data(), s.stride, s.width, s.height,
                              weightRow);
            for (int y = 0; y < s.height; ++y) {
                // Rows are compared over the width alone, because nothing here sets the bytes
                // between width and stride in either output.
                ASSERT_EQ(0, std::memcmp(refY.data() + static_cast<size_t>(y) * s.stride,
                                         fastY.data() + static_cast<size_t>(y) * s.stride, s.width))
                    << "luma row " << y;
            }
            for (int y = 0; y < s.height / 2; ++y) {
                ASSERT_EQ(0, std::memcmp(refUV.data() + static_cast<size_t>(y) * s.stride,
                                         fastUV.data() + static_cast<size_t>(y) * s.stride, s.width))
                    << "chroma row " << y;
            }
        }
    }
}

#if defined(__x86_64__)
// The written-out enlargement is libyuv's (its x86 row functions: the
// fractions it keeps differ on other processors).
TEST(KyvStereoCompositeTest, CompositeOverBlurRef_WhenEnlarging_MatchesLibyuvScaleAndBlend) {
    for (const CompositeSizes& s : kCompositeSizes) {
        SCOPED_TRACE(testing::Message() << s.gridWidth << "x" << s.gridHeight << " to " << s.width << "x"
                                        << s.height);
        const CompositePlanes p(s, static_cast<uint32_t>(s.width * 5 + s.height));
        // The outputs here are packed, with stride equal to width, so whole vectors can be
        // compared at the end. Chroma has height / 2 rows of width bytes, half of the luma.
        const size_t lumaBytes = static_cast<size_t>(s.width) * s.height;
        std::vector<uint8_t> refY(lumaBytes), refUV(lumaBytes / 2), yuvY(lumaBytes), yuvUV(lumaBytes / 2);
        std::vector<uint8_t> alphaFull(lumaBytes);
        compositeOverBlurRef(p.blurY.data(), s.gridStride, p.blurUV.data(), s.gridStride, p.alpha.data(),
                             s.gridStride, s.gridWidth, s.gridHeight, p.srcY.data(), s.stride, p.srcUV.data(),
                             s.stride, refY.data(), s.width, refUV.data(), s.width, s.width, s.height,
                             Kyv_weightRowFn());
        libyuv::ScalePlane(p.blurY.data(), s.gridStride, s.gridWidth, s.gridHeight, yuvY.data(), s.width, s.width,
                           s.height, libyuv::kFilterBilinear);
        // UVScale counts its widths in pairs, hence the halves, while the strides stay in bytes.
        libyuv::UVScale(p.blurUV.data(), s.gridStride, s.gridWidth / 2, s.gridHeight / 2, yuvUV.data(), s.width,
                        s.width / 2, s.height / 2, libyuv::kFilterBilinear);
        libyuv::ScalePlane(p.alpha.data(), s.gridStride, s.gridWidth, s.gridHeight, alphaFull.data(), s.width,
                           s.width, s.height, libyuv::kFilterBilinear);
        // BlendPlane weights its first source by alpha: 255 shows the enlarged blur, 0 the
        // picture. yuvY is both that source and the destination, so this has to follow its
        // scaling.
        libyuv::BlendPlane(yuvY.data(), s.width, p.srcY.data(), s.stride, alphaFull.data(), s.width, yuvY.data(),
                           s.width, s.width, s.height);
        // The doubled alpha stride takes every second row of weights: chroma row 3 uses weight row
        // 6. The interleaved bytes are blended as a plain plane, so the two bytes of a pair take
        // the weights of neighbouring columns, 2i and 2i + 1.
        libyuv::BlendPlane(yuvUV.data(), s.width, p.srcUV.data(), s.stride, alphaFull.data(), 2 * s.width,
                           yuvUV.data(), s.width, s.width, s.height / 2);
        EXPECT_EQ(refY, yuvY);
        EXPECT_EQ(refUV, yuvUV);
    }
}
#endif

}  // namespace
}  // namespace kyv::stereo_kernels
