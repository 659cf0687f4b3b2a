// KyvStereoKernelsTest: the fast stereo kernels against their reference loops on odd sizes and page-end buffers.
#include <gtest/gtest.h>

#include <vector>

#include "ImagingTestUtils.h"
#include "KyvStereoApertures.h"
#include "KyvStereoKernels.h"

namespace kyv::stereo_kernels {
namespace {

using imaging_test::GuardedBuffer;
using imaging_test::fillRandom;
using imaging_test::planeSpan;

struct Size {
    int width;
    int height;
    int stride;
};
const Size kSizes[] = {{1, 1, 1}, {3, 2, 5}, {17, 9, 17}, {31, 13, 40}, {64, 7, 67}};

TEST(KyvStereoKernelsTest, Census_WhenOddSizesAtPageEnd_MatchesReference) {
    for (const Size& s : kSizes) {
        GuardedBuffer src(planeSpan(s.stride, s.width, s.height));
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(s.width * 7 + s.height));
        std::vector<uint32_t> ref(static_cast<size_t>(s.width) * s.height);
        std::vector<uint32_t> fast(ref.size());
        censusRef(src.data(), s.stride, s.width, s.height, ref.data());
        census(src.data(), s.stride, s.width, s.height, fast.data());
        EXPECT_EQ(ref, fast) << s.width << "x" << s.height;
    }
}

TEST(KyvStereoKernelsTest, Census_WhenCentreBrightest_SetsEveryBit) {
    uint8_t plane[25] = {};
    plane[12] = 200;
    uint32_t words[25];
    census(plane, 5, 5, 5, words);
    EXPECT_EQ(0xFFFFFFu, words[12]);
    EXPECT_EQ(0u, words[0] & (1u << 23)) << "the top-left neighbour repeats the corner itself";
}

TEST(KyvStereoKernelsTest, WindowCostStream_WhenOddSizes_MatchesReferenceRows) {
    struct Case {
        int width, height, levels, radius;
    } cases[] = {{1, 1, 2, 1}, {9, 5, 4, 1}, {23, 11, 16, 2}, {40, 17, 64, 4}, {13, 30, 8, 6}};
    for (const Case& c : cases) {
        const size_t n = static_cast<size_t>(c.width) * c.height;
        std::vector<uint32_t> left(n), right(n);
        fillRandom(reinterpret_cast<uint8_t*>(left.data()), n * 4, 11);
        fillRandom(reinterpret_cast<uint8_t*>(right.data()), n * 4, 12);
        for (auto& w : left) w &= 0xFFFFFFu;
        for (auto& w : right) w &= 0xFFFFFFu;
        WindowCostStream stream(left.data(), right.data(), c.width, c.height, c.levels, c.radius);
        std::vector<uint16_t> ref(static_cast<size_t>(c.levels) * c.width);
        for (int y = 0; y < c.height; ++y) {
            const uint16_t* row = stream.next();
            ASSERT_NE(nullptr, row);
            windowCostRowRef(left.data(), right.data(), c.width, c.height, c.levels, c.radius, y, ref.data());
            ASSERT_EQ(ref, std::vector<uint16_t>(row, row + ref.size())) << c.width << "x" << c.height << " row " << y;
        }
        EXPECT_EQ(nullptr, stream.next());
    }
}

TEST(KyvStereoKernelsTest, WinnerTakeAll_WhenCostsGiven_PicksChecksAndRefines) {
    // Four pixels, four levels. Pixel 2 has a clear minimum at level 2 with a
    // symmetric valley (no sub-pixel step); pixel 3 at level 2 leaning towards
    // 3; pixel 0 is flat (not unique); pixel 1's right-view partner prefers
    // another level (fails the check).
    const int w = 4, levels = 4;
    const uint16_t costs[levels][w] = {
        {50, 50, 90, 90},
        {50, 40, 40, 60},
        {50, 30, 10, 10},
        {50, 20, 40, 30},
    };
    std::vector<uint16_t> row;
    for (const auto& r : costs) row.insert(row.end(), r, r + w);
    Kyv_wtaScratch_t scratch;
    uint16_t disparity[w];
    uint8_t valid[w];
    winnerTakeAll(row.data(), w, levels, 5, 0, scratch, disparity, valid);
    EXPECT_EQ(0, valid[0]);
    EXPECT_EQ(2 * 16, disparity[2]);
    EXPECT_EQ(1, valid[2]);
    EXPECT_GT(disparity[3], 2 * 16);
    EXPECT_LT(disparity[3], 3 * 16);
    EXPECT_EQ(1, valid[3]);
    EXPECT_EQ(0, valid[1]);
}

TEST(KyvStereoKernelsTest, FillHolesRow_WhenHolesBetweenDepths_TakesFartherSide) {
    struct Case {
        const char* what;
        std::vector<uint16_t> disparity;
        std::vector<uint8_t> valid;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"between near and far", {160, 0, 0, 48}, {1, 0, 0, 1}, {160, 48, 48, 48}},
        {"at the left edge", {0, 0, 80}, {0, 0, 1}, {80, 80, 80}},
        {"at the right edge", {32, 9, 9}, {1, 0, 0}, {32, 32, 32}},
        {"no valid pixel", {5, 6}, {0, 0}, {0, 0}},
    };
    for (Case& c : cases) {
        fillHolesRow(c.disparity.data(), c.valid.data(), static_cast<int>(c.disparity.size()));
        EXPECT_EQ(c.expected, c.disparity) << c.what;
    }
}

TEST(KyvStereoKernelsTest, ShapedBlur_WhenEveryApertureAndOddSizes_MatchesReference) {
    const Kyv_stereoAperture_e apertures[] = {KYV_STEREO_APERTURE_CIRCLE, KYV_STEREO_APERTURE_HEXAGON,
                                              KYV_STEREO_APERTURE_STAR};
    for (Kyv_stereoAperture_e a : apertures) {
        for (int radius : {1, 3, 6}) {
            const Kyv_apertureMask_t mask = apertureMask(a, radius);
            for (int channels : {1, 2}) {
                for (const Size& s : kSizes) {
                    const int stride = s.stride * channels;
                    GuardedBuffer src(planeSpan(stride, s.width * channels, s.height));
                    GuardedBuffer ref(planeSpan(stride, s.width * channels, s.height));
                    GuardedBuffer fast(planeSpan(stride, s.width * channels, s.height));
                    fillRandom(src.data(), src.size(), static_cast<uint32_t>(radius + s.width));
                    std::memset(ref.data(), 0, ref.size());
                    std::memset(fast.data(), 0, fast.size());
                    shapedBlurRef(src.data(), stride, ref.data(), stride, s.width, s.height, channels, mask);
                    shapedBlur(src.data(), stride, fast.data(), stride, s.width, s.height, channels, mask);
                    ASSERT_EQ(0, std::memcmp(ref.data(), fast.data(), ref.size()))
                        << "aperture " << a << " radius " << radius << " channels " << channels << " "
                        << s.width << "x" << s.height;
                }
            }
        }
    }
}

TEST(KyvStereoKernelsTest, ApertureMask_WhenShapesCompared_AreasOrderedAndSymmetric) {
    for (int radius : {2, 5, 9}) {
        const Kyv_apertureMask_t circle = apertureMask(KYV_STEREO_APERTURE_CIRCLE, radius);
        const Kyv_apertureMask_t hexagon = apertureMask(KYV_STEREO_APERTURE_HEXAGON, radius);
        const Kyv_apertureMask_t star = apertureMask(KYV_STEREO_APERTURE_STAR, radius);
        EXPECT_GT(circle.area, hexagon.area) << radius;
        EXPECT_GT(hexagon.area, star.area) << radius;
        // A circle is symmetric top to bottom; a five-pointed star with a point
        // up is not.
        auto rowWidth = [](const Kyv_apertureMask_t& m, int dy) {
            int n = 0;
            for (const Kyv_run_t& r : m.runs) n += r.dy == dy ? r.x1 - r.x0 + 1 : 0;
            return n;
        };
        EXPECT_EQ(rowWidth(circle, -radius + 1), rowWidth(circle, radius - 1));
        EXPECT_NE(rowWidth(star, -radius + 1), rowWidth(star, radius - 1));
    }
}

}  // namespace
}  // namespace kyv::stereo_kernels
