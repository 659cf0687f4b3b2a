// KyvStereoUpsampleTest: the blend weight's colour-guided scaling against its reference loop on odd sizes and page-end buffers, and where it puts a step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvStereoUpsample.h"

namespace kyv::stereo_kernels {
namespace {

using imaging_test::GuardedBuffer;
using imaging_test::fillRandom;
using imaging_test::planeSpan;

TEST(KyvStereoUpsampleTest, GuidedBlendUpsample_WhenOddSizesAtPageEnd_MatchesReference) {
    struct Case {
        int coarseWidth, coarseHeight, coarseStride;
        int fineWidth, fineHeight, fineStride;
    } cases[] = {
        {1, 1, 1, 1, 1, 1},      {3, 2, 5, 7, 5, 9},         {9, 7, 9, 36, 28, 37},
        {17, 9, 20, 50, 31, 53}, {13, 11, 13, 13, 11, 15},
    };
    for (const Case& c : cases) {
        for (const int floor : {1, 64, 255}) {
            const int coarseUVRows = (c.coarseHeight + 1) / 2, fineUVRows = (c.fineHeight + 1) / 2;
            GuardedBuffer alpha(planeSpan(c.coarseStride, c.coarseWidth, c.coarseHeight));
            GuardedBuffer coarseY(planeSpan(c.coarseStride, c.coarseWidth, c.coarseHeight));
            GuardedBuffer coarseUV(planeSpan(c.coarseStride + 1, 2 * ((c.coarseWidth + 1) / 2), coarseUVRows));
            GuardedBuffer fineY(planeSpan(c.fineStride, c.fineWidth, c.fineHeight));
            GuardedBuffer fineUV(planeSpan(c.fineStride + 1, 2 * ((c.fineWidth + 1) / 2), fineUVRows));
            const uint32_t seed = static_cast<uint32_t>(c.fineWidth * 31 + floor);
            fillRandom(alpha.data(), alpha.size(), seed);
            // Steps of whole levels as the render makes them, with a few ramps.
            for (size_t i = 0; i < alpha.size(); ++i) {
                uint8_t& a = alpha.data()[i];
                a = a < 100 ? 0 : a < 200 ? 255 : a;
            }
            fillRandom(coarseY.data(), coarseY.size(), seed + 1);
            fillRandom(coarseUV.data(), coarseUV.size(), seed + 2);
            fillRandom(fineY.data(), fineY.size(), seed + 3);
            fillRandom(fineUV.data(), fineUV.size(), seed + 4);
            GuardedBuffer ref(planeSpan(c.fineStride, c.fineWidth, c.fineHeight));
            GuardedBuffer fast(planeSpan(c.fineStride, c.fineWidth, c.fineHeight));
            fillRandom(ref.data(), ref.size(), seed + 5);
            std::memcpy(fast.data(), ref.data(), ref.size());
            Kyv_upsampleParams_t params;
            params.stepFloor = floor;
            guidedBlendUpsampleRef(alpha.data(), c.coarseStride, coarseY.data(), c.coarseStride, coarseUV.data(),
                                   c.coarseStride + 1, c.coarseWidth, c.coarseHeight, fineY.data(), c.fineStride,
                                   fineUV.data(), c.fineStride + 1, ref.data(), c.fineStride, c.fineWidth,
                                   c.fineHeight, params);
            guidedBlendUpsample(alpha.data(), c.coarseStride, coarseY.data(), c.coarseStride, coarseUV.data(),
                                c.coarseStride + 1, c.coarseWidth, c.coarseHeight, fineY.data(), c.fineStride,
                                fineUV.data(), c.fineStride + 1, fast.data(), c.fineStride, c.fineWidth, c.fineHeight,
                                params);
            EXPECT_EQ(0, std::memcmp(ref.data(), fast.data(), ref.size()))
                << c.fineWidth << "x" << c.fineHeight << " from " << c.coarseWidth << "x" << c.coarseHeight
                << " floor " << floor;
        }
    }
}

TEST(KyvStereoUpsampleTest, GuidedBlendUpsample_WhenPicturesEdgeLiesInsideACell_WeightFollowsThePicture) {
    // A picture 48 pixels wide: a dark subject (sharp, weight 0) up to column
    // edge, a bright background (blurred, 255) after it; on a grid of 12
    // cells (4 pixels each) whose step lies at cell 5 whatever the picture's
    // edge, as a coarse depth map puts it. Each fine pixel of the two cells
    // beside the step (4 and 5) takes the weight of the side it looks like
    // (its own value left out); elsewhere the plain scaling stays.
    constexpr int kCoarse = 12, kFine = 48, kRows = 8, kCoarseRows = 2;
    constexpr uint8_t kDark = 40, kBright = 200, kUntouched = 77;
    for (const int edge : {17, 19, 20, 22, 23}) {
        SCOPED_TRACE(edge);
        std::vector<uint8_t> alpha(kCoarse * kCoarseRows), coarseY(alpha.size()), coarseUV(kCoarse, 128);
        for (int y = 0; y < kCoarseRows; ++y) {
            for (int x = 0; x < kCoarse; ++x) {
                alpha[y * kCoarse + x] = x < 5 ? 0 : 255;
                // The cell's mean colour.
                int sum = 0;
                for (int f = 4 * x; f < 4 * x + 4; ++f) sum += f < edge ? kDark : kBright;
                coarseY[y * kCoarse + x] = static_cast<uint8_t>(sum / 4);
            }
        }
        std::vector<uint8_t> fineY(kFine * kRows), fineUV(kFine * kRows / 2, 128), out(fineY.size(), kUntouched);
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kFine; ++x) fineY[y * kFine + x] = x < edge ? kDark : kBright;
        }
        Kyv_upsampleParams_t params;
        params.ownWeight = 0;
        guidedBlendUpsample(alpha.data(), kCoarse, coarseY.data(), kCoarse, coarseUV.data(), kCoarse, kCoarse,
                            kCoarseRows, fineY.data(), kFine, fineUV.data(), kFine, out.data(), kFine, kFine, kRows,
                            params);
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kFine; ++x) {
                const uint8_t v = out[y * kFine + x];
                if (x < 16 || x >= 24) {
                    EXPECT_EQ(kUntouched, v) << "at " << x;  // no step in the cells around
                } else if (x < edge) {
                    EXPECT_LT(v, 32) << "subject at " << x;
                } else {
                    EXPECT_GT(v, 223) << "background at " << x;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kyv::stereo_kernels
