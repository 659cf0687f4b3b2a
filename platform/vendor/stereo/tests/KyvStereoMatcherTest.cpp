// KyvStereoMatcherTest: working sizes, argument checks and disparities of shifted textures.
#include <gtest/gtest.h>

#include <vector>

#include "ImagingTestUtils.h"
#include "KyvStereoMatcher.h"

namespace kyv {
namespace {

// A textured plane (random blocks of 2x2, so that census has structure) and
// its copy shifted left by shift pixels (right view of a fronto-parallel
// plane at disparity shift), edges repeated.
struct Views {
    std::vector<uint8_t> left;
    std::vector<uint8_t> right;
};
Views shiftedTexture(int width, int height, int shift) {
    Views v;
    std::vector<uint8_t> blocks(static_cast<size_t>(width / 2 + 64) * (height / 2 + 1));
    imaging_test::fillRandom(blocks.data(), blocks.size(), 5);
    const int bw = width / 2 + 64;
    auto texel = [&](int x, int y) { return blocks[static_cast<size_t>(y / 2) * bw + (x < 0 ? 0 : x) / 2]; };
    v.left.resize(static_cast<size_t>(width) * height);
    v.right.resize(v.left.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            v.left[static_cast<size_t>(y) * width + x] = texel(x, y);
            v.right[static_cast<size_t>(y) * width + x] = texel(x + shift, y);
        }
    }
    return v;
}

Kyv_stereoImage_t luma(const std::vector<uint8_t>& plane, int width, int height) {
    Kyv_stereoImage_t i;
    i.luma = plane.data();
    i.lumaStride = width;
    i.width = width;
    i.height = height;
    return i;
}

// Share of kept pixels whose disparity is within half a level of expected.
double keptNear(const Kyv_disparityMap_t& map, float expected, double& keptShare) {
    size_t kept = 0, near = 0;
    for (size_t i = 0; i < map.valid.size(); ++i) {
        if (map.valid[i] == 0) continue;
        ++kept;
        near += std::fabs(map.disparityQ4[i] / 16.0f - expected) <= 0.5f ? 1 : 0;
    }
    keptShare = static_cast<double>(kept) / map.valid.size();
    return kept == 0 ? 0.0 : static_cast<double>(near) / kept;
}

TEST(KyvStereoMatcherTest, WorkingSize_WhenSizesGiven_DividesByWholeFactor) {
    struct Case {
        int32_t width, height, maxSide;
        bool ok;
        int32_t w, h, factor;
    } cases[] = {
        {741, 500, 1024, true, 741, 500, 1},    {1024, 768, 1024, true, 1024, 768, 1},
        {1280, 960, 1024, true, 640, 480, 2},   {4000, 3000, 1024, true, 1000, 750, 4},
        {3000, 4000, 1024, true, 750, 1000, 4}, {4, 4000, 1024, false, 0, 0, 0},
        {640, 480, 4, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0, f = 0;
        EXPECT_EQ(c.ok, KyvStereoMatcher::workingSize(c.width, c.height, c.maxSide, w, h, f)) << c.width;
        if (!c.ok) continue;
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.factor, f);
    }
}

TEST(KyvStereoMatcherTest, Compute_WhenArgumentsBad_RefusesAndLeavesOutput) {
    const Views v = shiftedTexture(64, 32, 4);
    const Kyv_stereoImage_t good = luma(v.left, 64, 32);
    struct Case {
        const char* what;
        Kyv_stereoImage_t primary;
        Kyv_stereoParams_t params;
        Kyv_stereoAlignment_t alignment;
    };
    Kyv_stereoImage_t noPlane = good;
    noPlane.luma = nullptr;
    Kyv_stereoImage_t shortStride = good;
    shortStride.lumaStride = 63;
    Kyv_stereoImage_t tiny = good;
    tiny.width = 7;
    Kyv_stereoParams_t tooManyLevels;
    tooManyLevels.levels = 65;
    Kyv_stereoParams_t oneLevel;
    oneLevel.levels = 1;
    Kyv_stereoParams_t wideWindow;
    wideWindow.windowRadius = 7;
    Kyv_stereoAlignment_t farOffset;
    farOffset.offsetX = 1000.0f;
    Kyv_stereoAlignment_t nanOffset;
    nanOffset.offsetY = std::nanf("");
    const Case cases[] = {
        {"no plane", noPlane, {}, {}},         {"stride below width", shortStride, {}, {}},
        {"below 8 pixels", tiny, {}, {}},      {"65 levels", good, tooManyLevels, {}},
        {"1 level", good, oneLevel, {}},       {"window radius 7", good, wideWindow, {}},
        {"offset past the picture", good, {}, farOffset}, {"offset not a number", good, {}, nanOffset},
    };
    for (const Case& c : cases) {
        Kyv_disparityMap_t map;
        map.width = 99;
        EXPECT_EQ(KYV_STEREO_BAD_ARGUMENT,
                  KyvStereoMatcher::compute(c.primary, luma(v.right, 64, 32), c.alignment, c.params, map))
            << c.what;
        EXPECT_EQ(99, map.width) << c.what;
    }
}

TEST(KyvStereoMatcherTest, Compute_WhenTextureShifted_FindsTheShift) {
    struct Case {
        int shift;
        int levels;
    } cases[] = {{0, 16}, {5, 16}, {13, 16}, {40, 64}};
    for (const Case& c : cases) {
        const Views v = shiftedTexture(161, 71, c.shift);
        Kyv_stereoParams_t params;
        params.levels = c.levels;
        Kyv_disparityMap_t map;
        ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(luma(v.left, 161, 71), luma(v.right, 161, 71),
                                                          Kyv_stereoAlignment_t(), params, map));
        EXPECT_EQ(161, map.width);
        EXPECT_EQ(71, map.height);
        double kept = 0.0;
        EXPECT_GT(keptNear(map, static_cast<float>(c.shift), kept), 0.99) << c.shift;
        EXPECT_GT(kept, 0.6) << c.shift;
        // Depth: 255 at the last level, proportional below.
        const size_t centre = static_cast<size_t>(35) * 161 + 120;
        EXPECT_NEAR(255.0 * c.shift / (c.levels - 1), map.depth[centre], 3.0) << c.shift;
    }
}

TEST(KyvStereoMatcherTest, Compute_WhenAlignmentGiven_LinesViewsUp) {
    // Second camera on the left: the second view is the primary shifted right.
    const Views v = shiftedTexture(160, 64, 6);
    Kyv_stereoAlignment_t onLeft;
    onLeft.secondOnLeft = true;
    Kyv_disparityMap_t map;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(luma(v.right, 160, 64), luma(v.left, 160, 64), onLeft,
                                                      Kyv_stereoParams_t(), map));
    double kept = 0.0;
    EXPECT_GT(keptNear(map, 6.0f, kept), 0.99);

    // An offset of the second view: 10 pixels of it are alignment, not depth.
    const Views shifted = shiftedTexture(160, 64, 14);
    Kyv_stereoAlignment_t offset;
    offset.offsetX = -10.0f;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(luma(shifted.left, 160, 64), luma(shifted.right, 160, 64),
                                                      offset, Kyv_stereoParams_t(), map));
    // (the shift repeats the edge column over 10 columns, some of which pass)
    EXPECT_GT(keptNear(map, 4.0f, kept), 0.97);
}

TEST(KyvStereoMatcherTest, Compute_WhenLargePrimary_MatchesAtWorkingSize) {
    const Views v = shiftedTexture(2100, 60, 0);
    Kyv_disparityMap_t map;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(luma(v.left, 2100, 60), luma(v.right, 2100, 60),
                                                      Kyv_stereoAlignment_t(), Kyv_stereoParams_t(), map));
    EXPECT_EQ(700, map.width);
    EXPECT_EQ(20, map.height);
    EXPECT_EQ(3, map.factor);
    EXPECT_EQ(map.valid.size(), map.disparityQ4.size());
}

// The caller's cancel check: counts its queries and answers yes from the
// stopAt-th on (0: never).
struct CancelCheck {
    int queries = 0;
    int stopAt = 0;
    static bool requested(void* self) {
        auto* check = static_cast<CancelCheck*>(self);
        ++check->queries;
        return check->stopAt != 0 && check->queries >= check->stopAt;
    }
};

// A cancel check that never answers yes changes nothing and is asked at least
// once per band of rows in each of the two passes that go row by row; one
// that answers yes stops the call at that query (the first, one in the
// matching, one in the fill check, the last), the output untouched.
TEST(KyvStereoMatcherTest, Compute_WhenCancelCheckGiven_AsksEveryBandOfRowsAndStopsAtTheFirstYes) {
    constexpr int kWidth = 96;
    constexpr int kHeight = 80;
    const Views v = shiftedTexture(kWidth, kHeight, 6);
    Kyv_stereoParams_t params;
    params.levels = 16;
    Kyv_disparityMap_t plain;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(luma(v.left, kWidth, kHeight), luma(v.right, kWidth, kHeight),
                                                      Kyv_stereoAlignment_t(), params, plain));
    CancelCheck never;
    params.cancel.requested = &CancelCheck::requested;
    params.cancel.context = &never;
    Kyv_disparityMap_t checked;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(luma(v.left, kWidth, kHeight), luma(v.right, kWidth, kHeight),
                                                      Kyv_stereoAlignment_t(), params, checked));
    EXPECT_EQ(plain.disparityQ4, checked.disparityQ4);
    EXPECT_EQ(plain.valid, checked.valid);
    constexpr int kBand = Kyv_stereoCancel_t::kRowsBetweenChecks;
    constexpr int kBands = (kHeight + kBand - 1) / kBand;
    EXPECT_GE(never.queries, 2 * kBands);

    for (const int stopAt : {1, 3, never.queries - 2, never.queries}) {
        SCOPED_TRACE(stopAt);
        CancelCheck check;
        check.stopAt = stopAt;
        params.cancel.context = &check;
        Kyv_disparityMap_t out;
        out.width = -7;
        EXPECT_EQ(KYV_STEREO_CANCELLED, KyvStereoMatcher::compute(luma(v.left, kWidth, kHeight),
                                                                 luma(v.right, kWidth, kHeight),
                                                                 Kyv_stereoAlignment_t(), params, out));
        EXPECT_EQ(stopAt, check.queries);
        EXPECT_EQ(-7, out.width);
        EXPECT_TRUE(out.disparityQ4.empty());
    }
}

}  // namespace
}  // namespace kyv
