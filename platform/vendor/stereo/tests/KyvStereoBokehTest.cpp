// KyvStereoBokehTest: argument checks, the in-focus band, focus disparity and the aperture shapes of the bokeh render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvStereoBokeh.h"

namespace kyv {
namespace {

constexpr int32_t kW = 96;
constexpr int32_t kH = 64;

// An NV12 picture of random texture and a map whose left half sits at
// disparity 20 and right half at 4 (kept everywhere).
struct Scene {
    std::vector<uint8_t> src;
    std::vector<uint8_t> dst;
    Kyv_disparityMap_t map;
    Scene() : src(kW * kH * 3 / 2), dst(src.size(), 0) {
        imaging_test::fillRandom(src.data(), src.size(), 9);
        map.width = kW / 2;
        map.height = kH / 2;
        map.levels = 32;
        map.factor = 2;
        for (int32_t y = 0; y < map.height; ++y) {
            for (int32_t x = 0; x < map.width; ++x) {
                map.disparityQ4.push_back(x < map.width / 2 ? 20 * 16 : 4 * 16);
                map.valid.push_back(1);
                map.depth.push_back(0);
            }
        }
    }
    Kyv_stereoImage_t image() const {
        return {src.data(), kW, src.data() + kW * kH, kW, kW, kH};
    }
    Kyv_stereoTarget_t target() { return {dst.data(), kW, dst.data() + kW * kH, kW, kW, kH}; }
    uint8_t srcY(int x, int y) const { return src[static_cast<size_t>(y) * kW + x]; }
    uint8_t dstY(int x, int y) const { return dst[static_cast<size_t>(y) * kW + x]; }
};

TEST(KyvStereoBokehTest, Render_WhenArgumentsBad_RefusesAndLeavesTarget) {
    Scene s;
    struct Case {
        const char* what;
        std::function<void(Kyv_stereoImage_t&, Kyv_stereoTarget_t&, Kyv_bokehParams_t&, Kyv_disparityMap_t&)> spoil;
    } cases[] = {
        {"no chroma", [](auto& i, auto&, auto&, auto&) { i.chroma = nullptr; }},
        {"odd width", [](auto& i, auto& t, auto&, auto&) { i.width = t.width = kW - 1; }},
        {"target of another size", [](auto&, auto& t, auto&, auto&) { t.height = kH - 2; }},
        {"target stride short", [](auto&, auto& t, auto&, auto&) { t.chromaStride = kW - 2; }},
        {"negative strength", [](auto&, auto&, auto& p, auto&) { p.strength = -1.0f; }},
        {"radius not a number", [](auto&, auto&, auto& p, auto&) { p.maxRadius = std::nanf(""); }},
        {"unknown aperture", [](auto&, auto&, auto& p, auto&) { p.aperture = static_cast<Kyv_stereoAperture_e>(3); }},
        {"working side 32", [](auto&, auto&, auto& p, auto&) { p.workingSide = 32; }},
        {"map short of its size", [](auto&, auto&, auto&, auto& m) { m.disparityQ4.pop_back(); }},
        {"empty map", [](auto&, auto&, auto&, auto& m) { m.width = 0; }},
        {"uncertain marks short of the map", [](auto&, auto&, auto&, auto& m) { m.uncertain.assign(3, 0); }},
    };
    for (const Case& c : cases) {
        Kyv_stereoImage_t image = s.image();
        Kyv_stereoTarget_t target = s.target();
        Kyv_bokehParams_t params;
        Kyv_disparityMap_t map = s.map;
        c.spoil(image, target, params, map);
        EXPECT_EQ(KYV_STEREO_BAD_ARGUMENT, KyvStereoBokeh::render(image, map, params, target)) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(s.dst.size(), 0), s.dst) << c.what;
    }
}

TEST(KyvStereoBokehTest, Render_WhenFocusedOnOneHalf_KeepsItsPixelsAndBlursTheOther) {
    Scene s;
    Kyv_bokehParams_t params;
    params.focusX = 10;  // the near half
    params.focusY = 30;
    params.strength = 0.5f;
    params.maxRadius = 8.0f;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(s.image(), s.map, params, s.target()));
    // In focus, away from the border of the halves: the pixels themselves.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW / 2 - 4; ++x) ASSERT_EQ(s.srcY(x, y), s.dstY(x, y)) << x << "," << y;
    }
    // Out of focus (radius 16 x 0.5 = 8 primary pixels, capped at 8): far
    // smoother than random texture.
    int64_t before = 0, after = 0;
    for (int y = 8; y < kH - 8; ++y) {
        for (int x = kW / 2 + 8; x < kW - 1; ++x) {
            before += std::abs(s.srcY(x + 1, y) - s.srcY(x, y));
            after += std::abs(s.dstY(x + 1, y) - s.dstY(x, y));
        }
    }
    EXPECT_LT(after * 5, before);
}

TEST(KyvStereoBokehTest, Render_WhenBlurredAtReducedSize_BackgroundBesideTheSubjectKeepsNoSharpPixels) {
    // A picture twice the working size: its left half in focus, its right
    // half far behind, both random texture. Rendered again with other
    // texture in the background's first two columns: their own pixels must
    // not show through (the blend weight, scaled back up, ramped over them).
    constexpr int32_t kBigW = 2 * kW, kBigH = 2 * kH;
    std::vector<uint8_t> src(static_cast<size_t>(kBigW) * kBigH * 3 / 2);
    imaging_test::fillRandom(src.data(), src.size(), 5);
    std::vector<uint8_t> other = src;
    std::vector<uint8_t> column(kBigH * 2);
    imaging_test::fillRandom(column.data(), column.size(), 6);
    for (int32_t y = 0; y < kBigH; ++y) {
        other[static_cast<size_t>(y) * kBigW + kBigW / 2] = column[2 * y];
        other[static_cast<size_t>(y) * kBigW + kBigW / 2 + 1] = column[2 * y + 1];
    }
    Scene s;
    Kyv_bokehParams_t params;
    params.focusX = 20;
    params.focusY = 60;
    params.strength = 0.5f;
    params.maxRadius = 8.0f;
    params.workingSide = kW;
    std::vector<uint8_t> out[2];
    const std::vector<uint8_t>* pictures[2] = {&src, &other};
    for (int k = 0; k < 2; ++k) {
        out[k].assign(src.size(), 0);
        const uint8_t* p = pictures[k]->data();
        const Kyv_stereoImage_t image{p, kBigW, p + kBigW * kBigH, kBigW, kBigW, kBigH};
        const Kyv_stereoTarget_t target{out[k].data(), kBigW, out[k].data() + kBigW * kBigH, kBigW, kBigW, kBigH};
        ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(image, s.map, params, target));
    }
    int64_t shown = 0, changed = 0;
    for (int32_t y = 8; y < kBigH - 8; ++y) {
        for (int32_t x = kBigW / 2; x < kBigW / 2 + 2; ++x) {
            const size_t i = static_cast<size_t>(y) * kBigW + x;
            shown += std::abs(out[0][i] - out[1][i]);
            changed += std::abs(src[i] - other[i]);
        }
    }
    EXPECT_LT(shown * 20, changed) << "shown " << shown << " of " << changed;
    // The subject away from its edge keeps its own pixels.
    for (int32_t y = 0; y < kBigH; ++y) {
        for (int32_t x = 0; x < kBigW / 2 - 8; ++x) {
            ASSERT_EQ(src[static_cast<size_t>(y) * kBigW + x], out[0][static_cast<size_t>(y) * kBigW + x]) << x << "," << y;
        }
    }
}

TEST(KyvStereoBokehTest, Render_WhenBlurredLayersMeetAtReducedSize_EdgeRampsOverSeveralGridPixels) {
    // A picture four times the working size: a strip in focus on the left,
    // then a dark band nearer than it and a bright band farther away from
    // column 3/4 on, where the map's depth changes too. The far band is
    // blurred in its own layer, the near one over both: scaled up, the hard
    // edge between them at the grid would ramp over one grid pixel (a step
    // between neighbouring picture pixels of an eighth of the bands' and
    // more).
    constexpr int32_t kScale = 4;
    constexpr int32_t kBigW = kScale * kW, kBigH = kScale * kH;
    constexpr int kDark = 60, kBright = 200;
    std::vector<uint8_t> src(static_cast<size_t>(kBigW) * kBigH * 3 / 2, 128);
    for (int32_t y = 0; y < kBigH; ++y) {
        for (int32_t x = 0; x < kBigW; ++x) {
            src[static_cast<size_t>(y) * kBigW + x] = static_cast<uint8_t>(x < kBigW * 3 / 4 ? kDark : kBright);
        }
    }
    Scene s;
    for (int32_t y = 0; y < s.map.height; ++y) {
        for (int32_t x = 0; x < s.map.width; ++x) {
            s.map.disparityQ4[static_cast<size_t>(y) * s.map.width + x] =
                static_cast<uint16_t>((x < s.map.width / 8 ? 16 : x < s.map.width * 3 / 4 ? 28 : 4) * 16);
        }
    }
    Kyv_bokehParams_t params;
    params.focusX = 4;
    params.focusY = 30;
    params.strength = 1.0f;
    params.maxRadius = 32.0f;
    params.workingSide = kW;
    std::vector<uint8_t> out(src.size(), 0);
    const Kyv_stereoImage_t image{src.data(), kBigW, src.data() + kBigW * kBigH, kBigW, kBigW, kBigH};
    const Kyv_stereoTarget_t target{out.data(), kBigW, out.data() + kBigW * kBigH, kBigW, kBigW, kBigH};
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(image, s.map, params, target));
    int largestStep = 0;
    for (int32_t y = kBigH / 4; y < kBigH * 3 / 4; ++y) {
        const uint8_t* row = out.data() + static_cast<size_t>(y) * kBigW;
        for (int32_t x = kBigW / 2; x < kBigW - 8; ++x) largestStep = std::max(largestStep, std::abs(row[x + 1] - row[x]));
    }
    EXPECT_LT(largestStep * 2 * kScale, kBright - kDark) << "largest step " << largestStep;
}

TEST(KyvStereoBokehTest, Render_WhenStrengthZero_CopiesThePicture) {
    Scene s;
    Kyv_bokehParams_t params;
    params.strength = 0.0f;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(s.image(), s.map, params, s.target()));
    EXPECT_EQ(s.src, s.dst);
}

// A huge f-number gives a strength just above zero: the picture comes out
// as it went in, as with no strength.
TEST(KyvStereoBokehTest, Render_WhenStrengthTiny_CopiesThePicture) {
    for (const float strength : {1e-9f, 1e-30f, 1e-45f}) {
        SCOPED_TRACE(strength);
        Scene s;
        Kyv_bokehParams_t params;
        params.strength = strength;
        ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(s.image(), s.map, params, s.target()));
        EXPECT_EQ(s.src, s.dst);
    }
}

TEST(KyvStereoBokehTest, Render_WhenAperturesDiffer_BlursDiffer) {
    std::vector<std::vector<uint8_t>> outs;
    for (Kyv_stereoAperture_e a : {KYV_STEREO_APERTURE_CIRCLE, KYV_STEREO_APERTURE_HEXAGON, KYV_STEREO_APERTURE_STAR}) {
        Scene s;
        Kyv_bokehParams_t params;
        params.focusX = 10;
        params.focusY = 30;
        params.strength = 0.5f;
        params.aperture = a;
        ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(s.image(), s.map, params, s.target()));
        outs.push_back(s.dst);
    }
    EXPECT_NE(outs[0], outs[1]);
    EXPECT_NE(outs[1], outs[2]);
}

TEST(KyvStereoBokehTest, FocusDisparity_WhenNeighboursDiffer_TakesMedianOfKept) {
    Kyv_disparityMap_t map;
    map.width = 20;
    map.height = 20;
    map.disparityQ4.assign(400, 10 * 16);
    map.valid.assign(400, 1);
    map.depth.assign(400, 0);
    // A few outliers near the point do not move the median; filled pixels do
    // not count while kept ones exist.
    map.disparityQ4[5 * 20 + 5] = 60 * 16;
    map.disparityQ4[6 * 20 + 6] = 60 * 16;
    for (int x = 0; x < 20; ++x) {
        map.disparityQ4[4 * 20 + x] = 33 * 16;
        map.valid[4 * 20 + x] = 0;
    }
    EXPECT_FLOAT_EQ(10.0f, KyvStereoBokeh::focusDisparity(map, 5, 5));
    // Nothing kept around the point: the median of all.
    std::fill(map.valid.begin(), map.valid.end(), 0);
    std::fill(map.disparityQ4.begin(), map.disparityQ4.end(), 33 * 16);
    EXPECT_FLOAT_EQ(33.0f, KyvStereoBokeh::focusDisparity(map, 19, 19));
}

TEST(KyvStereoBokehTest, FocusMask_WhenFocusedOnOneHalf_MarksThatHalf) {
    Scene s;
    Kyv_bokehParams_t params;
    params.focusX = 80;  // the far half
    params.focusY = 10;
    params.strength = 0.5f;
    std::vector<uint8_t> mask;
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::focusMask(s.map, params, kW, kH, mask));
    ASSERT_EQ(static_cast<size_t>(kW * kH), mask.size());
    EXPECT_EQ(0, mask[static_cast<size_t>(5) * kW + 3]);
    EXPECT_EQ(255, mask[static_cast<size_t>(5) * kW + 90]);
}

TEST(KyvStereoBokehTest, Render_WhenFocusDisparityGiven_BlursByTheDistanceToIt) {
    // The left half at 20, the right half at 4; focus on the left half.
    struct Case {
        float focusDisparity;
        bool leftSharp, rightSharp;
    } cases[] = {{std::nanf(""), true, false}, {20.0f, true, false}, {4.0f, false, true}, {0.0f, false, false}};
    for (const Case& k : cases) {
        Scene s;
        Kyv_bokehParams_t p;
        p.focusX = 10;
        p.focusY = 30;
        p.focusDisparity = k.focusDisparity;
        ASSERT_EQ(KYV_STEREO_OK, KyvStereoBokeh::render(s.image(), s.map, p, s.target())) << k.focusDisparity;
        EXPECT_EQ(k.leftSharp, s.srcY(10, 30) == s.dstY(10, 30) && s.srcY(20, 40) == s.dstY(20, 40))
            << k.focusDisparity;
        EXPECT_EQ(k.rightSharp, s.srcY(80, 30) == s.dstY(80, 30) && s.srcY(70, 40) == s.dstY(70, 40))
            << k.focusDisparity;
    }
}

// Answers true from its cancelAt-th query on (counted from 1; 0: never).
struct CountingCancel {
    int cancelAt = 0;
    int queries = 0;
    Kyv_stereoCancel_t check() {
        Kyv_stereoCancel_t c;
        c.requested = [](void* self) {
            auto* me = static_cast<CountingCancel*>(self);
            ++me->queries;
            return me->cancelAt != 0 && me->queries >= me->cancelAt;
        };
        c.context = this;
        return c;
    }
};

TEST(KyvStereoBokehTest, Render_WhenCancelAnsweredAtAQuery_StopsThereAndWritesNoFurtherRow) {
    // A picture four times the working size (16 bands of composite rows).
    constexpr int32_t kBigW = 4 * kW, kBigH = 4 * kH;
    constexpr uint8_t kUntouched = 0xA5;
    constexpr int32_t kBand = Kyv_stereoCancel_t::kRowsBetweenChecks;
    std::vector<uint8_t> src(static_cast<size_t>(kBigW) * kBigH * 3 / 2);
    imaging_test::fillRandom(src.data(), src.size(), 11);
    const Scene s;
    const Kyv_stereoImage_t image{src.data(), kBigW, src.data() + kBigW * kBigH, kBigW, kBigW, kBigH};
    auto render = [&](CountingCancel& counter, std::vector<uint8_t>& out) {
        out.assign(src.size(), kUntouched);
        Kyv_bokehParams_t params;
        params.focusX = 40;
        params.focusY = 120;
        params.maxRadius = 16.0f;
        params.workingSide = kW;
        params.cancel = counter.check();
        const Kyv_stereoTarget_t target{out.data(), kBigW, out.data() + kBigW * kBigH, kBigW, kBigW, kBigH};
        return KyvStereoBokeh::render(image, s.map, params, target);
    };
    std::vector<uint8_t> plain;
    CountingCancel never;
    ASSERT_EQ(KYV_STEREO_OK, render(never, plain));
    const int total = never.queries;
    const int compositeBands = kBigH / kBand;
    ASSERT_GT(total, compositeBands + 3);
    // Before the composite nothing is written; in it, the rows from the
    // cancelled band on keep their values.
    for (const int cancelAt : {1, 2, total / 2, total - compositeBands, total - compositeBands + 5, total}) {
        SCOPED_TRACE("cancel at query " + std::to_string(cancelAt) + " of " + std::to_string(total));
        CountingCancel counter;
        counter.cancelAt = cancelAt;
        std::vector<uint8_t> out;
        EXPECT_EQ(KYV_STEREO_CANCELLED, render(counter, out));
        EXPECT_EQ(counter.queries, cancelAt);
        const int band = std::max(0, cancelAt - (total - compositeBands) - 1);
        const size_t lumaFrom = static_cast<size_t>(band) * kBand * kBigW;
        const size_t chromaFrom = static_cast<size_t>(kBigW) * kBigH + static_cast<size_t>(band) * kBand / 2 * kBigW;
        for (size_t i = lumaFrom; i < static_cast<size_t>(kBigW) * kBigH; ++i) ASSERT_EQ(out[i], kUntouched) << i;
        for (size_t i = chromaFrom; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << i;
        for (size_t i = 0; i < lumaFrom; ++i) ASSERT_EQ(out[i], plain[i]) << i;
    }
}

}  // namespace
}  // namespace kyv
