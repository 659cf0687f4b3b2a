// DualCameraDDMTest: the depth-map library's size query, depth map and render facade on the motorcycle pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DualCameraDDMEffects.h"
#include "KyvAdvBuffer.h"
#include "KyvStereoPairSource.h"
#include "dualcameraddm.h"

namespace {

using kyv::KyvPixelFrameData;
using kyv::sp;

// The picture size is also passed as the stride of both planes, so the rendered frames are taken
// to have no row padding.
constexpr int kW = 1280;
constexpr int kH = 960;
const char* kCalibration = "Relative position flag = 0\n";

// Holds both views and, after depthMap, the map with its size and region. A null left means the
// pair could not be loaded, and tests must check that before calling y, vu or depthMap, which
// dereference the frames.
struct Pair {
    sp<KyvPixelFrameData> left, right;
    std::vector<uint8_t> depth;
    int dw = 0, dh = 0;
    int roi[4] = {};
    Pair() {
        auto src = kyv::KyvStereoPairSource::motorcycle();
        if (!src->isValid()) return;
        left = src->renderLeft(kW, kH);
        right = src->renderRight(kW, kH);
    }
    const uint8_t* y(const sp<KyvPixelFrameData>& f) const { return f->getLumaBuffer()->getData(); }
    const uint8_t* vu(const sp<KyvPixelFrameData>& f) const { return f->getChromaBuffer()->getData(); }
    bool depthMap(int& code, const char*& text) {
        // The size query comes first because the map buffer is allocated from its answer. If it
        // fails, code and text keep the caller's values.
        if (!dualcameraddm_qSv3fcF7Tp(kW, kH, dw, dh)) return false;
        depth.assign(static_cast<size_t>(dw) * dh, 0);
        // The map is packed, so dw is passed both as its width and as its step. The four roi
        // values come back as x, y, width and height in picture pixels, not map pixels.
        return dualcameraddm_k5DFT9dbFc(y(left), vu(left), kW, kH, kW, kW, y(right), vu(right), kW, kH, kW, kW,
                                        depth.data(), dw, dh, dw, roi[0], roi[1], roi[2], roi[3], "p", "a",
                                        kCalibration, 4.2f, 1, 1, code, text);
    }
};

TEST(DualCameraDDMTest, DepthMapSize_WhenSizesGiven_IsTheWorkingSize) {
    struct Case {
        int w, h;
        bool ok;
        // The expected map is the picture divided by a whole number: 1280x960 by 2, 4000x3000 by 4
        // and 1024x768 by 1. For a refused size these fields are not compared.
        int dw, dh;
    } cases[] = {{1280, 960, true, 640, 480}, {4000, 3000, true, 1000, 750}, {1024, 768, true, 1024, 768},
                 {4, 4, false, 0, 0}};
    for (const Case& c : cases) {
        int dw = 0, dh = 0;
        EXPECT_EQ(c.ok, dualcameraddm_qSv3fcF7Tp(c.w, c.h, dw, dh)) << c.w;
        if (c.ok) {
            EXPECT_EQ(c.dw, dw);
            EXPECT_EQ(c.dh, dh);
        }
    }
}

TEST(DualCameraDDMTest, DepthMap_WhenMotorcyclePair_FillsMapAndGoodRegion) {
    Pair p;
    ASSERT_TRUE(p.left != nullptr) << "the motorcycle pair is missing";
    // Starting at -1 makes the later check for 0 prove that the call set the code.
    int code = -1;
    const char* text = nullptr;
    ASSERT_TRUE(p.depthMap(code, text)) << text;
    EXPECT_EQ(0, code);
    // The motorcycle is nearer than the wall behind it: a spread of depths.
    const auto [lo, hi] = std::minmax_element(p.depth.begin(), p.depth.end());
    // The bytes are promoted to int before the subtraction; the nearest and farthest values must
    // lie more than 100 of the 255 levels apart.
    EXPECT_GT(*hi - *lo, 100);
    EXPECT_GE(p.roi[0], 0);
    // The region must be wider than 640 pixels and end inside the picture: with a left edge of
    // 100, its width may be 1180 at most.
    EXPECT_GT(p.roi[2], kW / 2);
    EXPECT_LE(p.roi[0] + p.roi[2], kW);
    EXPECT_LE(p.roi[1] + p.roi[3], kH);
}

TEST(DualCameraDDMTest, DepthMap_WhenInputsRefused_AnswersCodeAndText) {
    Pair p;
    ASSERT_TRUE(p.left != nullptr);
    // The buffer has the full map size, so the row with width 600 breaks only the size rule and
    // not the memory bounds.
    std::vector<uint8_t> dst(640 * 480);
    struct Case {
        const char* what;
        int dstWidth;
        const char* otp;
        float focal;
    } cases[] = {{"destination not the depth size", 600, kCalibration, 4.2f},
                 {"empty calibration", 640, "", 4.2f},
                 {"focal length zero", 640, kCalibration, 0.0f}};
    for (const Case& c : cases) {
        // The code starts at 0 so that the expected 1 must come from the call. The region
        // variables are only there to be passed and are not read afterwards.
        int code = 0, x, y, w, h;
        const char* text = nullptr;
        EXPECT_FALSE(dualcameraddm_k5DFT9dbFc(p.y(p.left), p.vu(p.left), kW, kH, kW, kW, p.y(p.right), p.vu(p.right),
                                              kW, kH, kW, kW, dst.data(), c.dstWidth, 480, 640, x, y, w, h, "p", "a",
                                              c.otp, c.focal, 1, 1, code, text))
            << c.what;
        EXPECT_EQ(1, code) << c.what;
        EXPECT_STRNE("", text) << c.what;
    }
}

// A render of the motorcycle's region of interest, with its matte.
struct Render {
    // The region spans columns 40..1239 and rows 30..929 of the 1280x960 picture. The focus point
    // counts from the region's corner, and the even origin keeps luma and chroma pairs aligned.
    static constexpr int rw = 1200, rh = 900, rx = 40, ry = 30, fx = 600, fy = 500;
    std::vector<uint8_t> out, alpha;
    int code = -1;
    std::string message;
    // One buffer holds 1080000 luma bytes followed by 540000 chroma bytes. Everything is filled
    // with 7 so that a refused render can be recognised by its untouched output.
    Render(qrcp::DualCameraDDMEffects& effects, int effect)
        : out(static_cast<size_t>(rw) * rh * 3 / 2, 7), alpha(static_cast<size_t>(rw) * rh, 7) {
        code = effects.renderEffect(static_cast<qrcp::EffectType>(effect), fx, fy, 0.8f, out.data(),
                                    out.data() + rw * rh, rw, rw, alpha.data());
        // The message is copied right after the render because the same effects object serves
        // later renders too.
        message = effects.getMessage();
    }
    uint8_t y(int x, int yy) const { return out[static_cast<size_t>(yy) * rw + x]; }
    // Chroma byte k (0 or 1) of the pair at luma position (x, y), both even.
    uint8_t vu(int x, int yy, int k) const { return out[static_cast<size_t>(rw) * rh + (yy / 2) * rw + x + k]; }
    bool subject(int x, int yy) const { return alpha[static_cast<size_t>(yy) * rw + x] != 0; }
};

struct RenderFixture {
    // The pair is declared before effects and so is destroyed after it; effects is built from raw
    // pointers into the pair's planes and map.
    Pair pair;
    bool ready = false;
    std::unique_ptr<qrcp::DualCameraDDMEffects> effects;
    // Each early return leaves ready false, so tests assert ready before they use effects.
    RenderFixture() {
        if (pair.left == nullptr) return;
        int code = -1;
        const char* text = nullptr;
        if (!pair.depthMap(code, text)) return;
        // The output size equals the region size, so output pixels can be compared one to one with
        // input pixels.
        effects = std::make_unique<qrcp::DualCameraDDMEffects>(
                pair.y(pair.left), pair.vu(pair.left), kW, kH, kW, kW, pair.depth.data(), pair.dw, pair.dh, pair.dw,
                Render::rx, Render::ry, Render::rw, Render::rh, Render::rw, Render::rh, 0.0f);
        ready = effects->getStatus() == 0;
    }
    // Takes region coordinates: (0, 0) is byte 40 of picture row 30.
    uint8_t inY(int x, int y) const { return pair.y(pair.left)[static_cast<size_t>(y + Render::ry) * kW + x + Render::rx]; }
    uint8_t inVU(int x, int y, int k) const {
        // Since ry is even, region row y maps to chroma row y / 2 + 15; (0, 0) with k = 1 is byte
        // 41 of row 15.
        return pair.vu(pair.left)[static_cast<size_t>((y + Render::ry) / 2) * kW + x + Render::rx + k];
    }
};

TEST(DualCameraDDMTest, RenderEffect_WhenEachEffect_RendersOrRefuses) {
    RenderFixture f;
    ASSERT_TRUE(f.ready) << "the motorcycle pair is missing";
    const int rw = Render::rw, rh = Render::rh;
    std::vector<std::vector<uint8_t>> rendered;
    // The upper bound is included on purpose: EFFECTYPE_SIZE itself is accepted and rendered.
    // Results are later looked up by effect value, so the loop must store them in order, starting
    // from INPUT as 0.
    for (int effect = qrcp::INPUT; effect <= qrcp::EFFECTYPE_SIZE; ++effect) {
        const Render r(*f.effects, effect);
        // This has to stop the test, since a skipped result would shift the index of all later
        // ones.
        ASSERT_EQ(0, r.code) << effect << ": " << r.message;
        std::string name, description;
        EXPECT_TRUE(f.effects->getEffectDescription(static_cast<qrcp::EffectType>(effect), name, description));
        EXPECT_FALSE(name.empty());
        // The matte marks the in-focus band around the focus point.
        EXPECT_EQ(255, r.alpha[static_cast<size_t>(Render::fy) * rw + Render::fx]) << effect;
        // The matte must also contain zeros, or there would be no background for an effect to
        // change.
        EXPECT_NE(std::count(r.alpha.begin(), r.alpha.end(), 0), 0) << effect;
        rendered.push_back(r.out);
    }
    // Outside the list: refused, nothing written.
    for (int effect : {-1, 15, 1000}) {
        const Render r(*f.effects, effect);
        EXPECT_EQ(1, r.code) << effect;
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(std::vector<uint8_t>(r.out.size(), 7), r.out) << "nothing written for " << effect;
        std::string name, description;
        EXPECT_FALSE(f.effects->getEffectDescription(static_cast<qrcp::EffectType>(effect), name, description));
    }
    // INPUT is the ROI itself, and so is the end of the list; the refocus
    // shapes differ from it and from each other; every effect is its own.
    for (int y = 0; y < rh; y += 97) {
        EXPECT_EQ(0, std::memcmp(rendered[qrcp::INPUT].data() + static_cast<size_t>(y) * rw,
                                 f.pair.y(f.pair.left) + static_cast<size_t>(y + Render::ry) * kW + Render::rx, rw));
    }
    EXPECT_EQ(rendered[qrcp::INPUT], rendered[qrcp::EFFECTYPE_SIZE]);
    for (int a = qrcp::INPUT; a < qrcp::EFFECTYPE_SIZE; ++a) {
        // The end of the list is left out of the pairs because it equals INPUT.
        for (int b = a + 1; b < qrcp::EFFECTYPE_SIZE; ++b) EXPECT_NE(rendered[a], rendered[b]) << a << " vs " << b;
    }
}

// Mean absolute horizontal and vertical step of the luma over the pixels
// where keep(x, y) holds.
template <typename Luma, typename Keep>
double sharpness(Luma luma, Keep keep) {
    double sum = 0.0;
    size_t n = 0;
    // Both loops stop one short of the edge because each sample reads its right and lower
    // neighbours.
    for (int y = 0; y + 1 < Render::rh; y += 2) {
        for (int x = 0; x + 1 < Render::rw; x += 2) {
            // All three pixels must be kept; otherwise the step across the border of the selected
            // area would count as detail.
            if (!keep(x, y) || !keep(x + 1, y) || !keep(x, y + 1)) continue;
            // The two steps are added, not averaged: luma 10 with 14 to its right and 7 below
            // contributes 4 + 3 = 7.
            sum += std::abs(luma(x + 1, y) - luma(x, y)) + std::abs(luma(x, y + 1) - luma(x, y));
            ++n;
        }
    }
    // An empty selection gives 0 instead of a division by zero.
    return n != 0 ? sum / static_cast<double>(n) : 0.0;
}

TEST(DualCameraDDMTest, RenderEffect_WhenAnEffectAroundTheSubject_KeepsTheSubjectAndChangesTheRestAsNamed) {
    RenderFixture f;
    ASSERT_TRUE(f.ready) << "the motorcycle pair is missing";
    const int rw = Render::rw, rh = Render::rh;
    // Distance classes from the subject, by the matte's integral image: a
    // background pixel is near within 12 pixels of it, far beyond 60.
    std::vector<uint8_t> matte;
    {
        const Render r(*f.effects, qrcp::INPUT);
        matte = r.alpha;
    }
    // The extra row and column of zeros let sums that start at the picture's edge use the same
    // formula as all others.
    std::vector<int64_t> integral(static_cast<size_t>(rw + 1) * (rh + 1), 0);
    for (int y = 0; y < rh; ++y) {
        for (int x = 0; x < rw; ++x) {
            // Entry (x + 1, y + 1) counts the subject pixels in rows 0..y and columns 0..x. The
            // overlap of the upper and left sums is counted twice, so it is subtracted once.
            integral[static_cast<size_t>(y + 1) * (rw + 1) + x + 1] =
                    (matte[static_cast<size_t>(y) * rw + x] != 0) + integral[static_cast<size_t>(y) * (rw + 1) + x + 1] +
                    integral[static_cast<size_t>(y + 1) * (rw + 1) + x] - integral[static_cast<size_t>(y) * (rw + 1) + x];
        }
    }
    // Counts subject pixels in a square reaching d pixels each way, with four lookups whatever d
    // is. The ends are exclusive and clamped: x = 5 with d = 12 covers columns 0..17.
    auto subjectWithin = [&](int x, int y, int d) {
        const int x0 = std::max(0, x - d), y0 = std::max(0, y - d), x1 = std::min(rw, x + d + 1),
                  y1 = std::min(rh, y + d + 1);
        return integral[static_cast<size_t>(y1) * (rw + 1) + x1] - integral[static_cast<size_t>(y0) * (rw + 1) + x1] -
                       integral[static_cast<size_t>(y1) * (rw + 1) + x0] +
                       integral[static_cast<size_t>(y0) * (rw + 1) + x0] >
               0;
    };
    auto background = [&](int x, int y) { return matte[static_cast<size_t>(y) * rw + x] == 0; };
    auto far = [&](int x, int y) { return background(x, y) && !subjectWithin(x, y, 60); };
    auto inY = [&](int x, int y) { return static_cast<int>(f.inY(x, y)); };
    // The input's own detail is the yardstick: each effect's detail is later divided by it, so 1
    // means unchanged and 0.6 means 40% lost.
    const double backgroundDetail = sharpness(inY, far);
    ASSERT_GT(backgroundDetail, 2.0) << "the far background of the pair has texture";

    // Collected over background pixels only. The flags start true and one differing pixel clears
    // them for good; the gains are mean output minus mean input.
    struct Stats {
        double meanIn = 0, meanOut = 0, nearGain = 0, farGain = 0, spreadIn = 0, spreadOut = 0;
        std::set<int> levels;
        bool inverted = true, neutral = true, lumaKept = true;
        int white = 0, black = 0;
        size_t n = 0;
    };
    struct Case {
        qrcp::EffectType effect;
        std::function<void(const Render&, const Stats&, double detail)> check;
    } cases[] = {
            {qrcp::SKETCH,
             [](const Render&, const Stats& s, double) {
                 EXPECT_TRUE(s.neutral);
                 EXPECT_GT(s.meanOut, s.meanIn + 20.0);  // white paper, dark strokes
             }},
            {qrcp::HALO,
             [](const Render&, const Stats& s, double) {
                 EXPECT_LT(s.farGain, -10.0);              // the far background dimmed
                 // Compared with the far gain and not with zero: a far gain of -15 and a near gain
                 // of 10 differ by 25 and pass.
                 EXPECT_GT(s.nearGain, s.farGain + 20.0);  // and a glow around the subject
             }},
            {qrcp::MOTION_BLUR, [](const Render&, const Stats&, double detail) { EXPECT_LT(detail, 0.6); }},
            {qrcp::FUSION_FOREGROUND,
             [](const Render&, const Stats& s, double detail) {
                 EXPECT_LT(detail, 0.6);
                 // The overall spread of brightness must shrink too, not just the steps between
                 // neighbouring pixels.
                 EXPECT_LT(s.spreadOut, 0.6 * s.spreadIn);
             }},
            {qrcp::ZOOM_BLUR, [](const Render&, const Stats&, double detail) { EXPECT_LT(detail, 0.7); }},
            {qrcp::BLACK_WHITE,
             [](const Render&, const Stats& s, double) {
                 EXPECT_TRUE(s.lumaKept);
                 EXPECT_TRUE(s.neutral);
             }},
            {qrcp::WHITEBOARD,
             [](const Render&, const Stats& s, double) {
                 // Every sampled background pixel must be exactly 255, since n counts them all.
                 EXPECT_EQ(s.white, static_cast<int>(s.n));
                 EXPECT_TRUE(s.neutral);
             }},
            {qrcp::BLACKBOARD,
             [](const Render&, const Stats& s, double) {
                 EXPECT_EQ(s.black, static_cast<int>(s.n));
                 EXPECT_TRUE(s.neutral);
             }},
            {qrcp::POSTERIZE,
             [](const Render&, const Stats& s, double) {
                 EXPECT_LE(s.levels.size(), 4u);
                 // The lower bound rules out a flat fill, which would also meet the limit of four
                 // levels.
                 EXPECT_GE(s.levels.size(), 2u);
             }},
            {qrcp::NEGATIVE, [](const Render&, const Stats& s, double) { EXPECT_TRUE(s.inverted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const Render r(*f.effects, c.effect);
        ASSERT_EQ(0, r.code) << r.message;
        // The distance classes were built from the INPUT matte, so they hold for this effect only
        // if its matte is identical.
        ASSERT_EQ(matte, r.alpha);
        Stats s;
        double nearIn = 0, nearOut = 0, farIn = 0, farOut = 0, squaresIn = 0, squaresOut = 0;
        size_t nearN = 0, farN = 0;
        bool subjectKept = true;
        // Steps of 2 keep x and y even, as the chroma accessors require, and visit each chroma
        // pair once.
        for (int y = 0; y < rh; y += 2) {
            for (int x = 0; x < rw; x += 2) {
                const int in = f.inY(x, y), out = r.y(x, y);
                // Subject pixels must match the input in luma and both chroma bytes, and they stay
                // out of the background statistics.
                if (!background(x, y)) {
                    subjectKept = subjectKept && in == out && f.inVU(x, y, 0) == r.vu(x, y, 0) &&
                                  f.inVU(x, y, 1) == r.vu(x, y, 1);
                    continue;
                }
                ++s.n;
                s.meanIn += in;
                s.meanOut += out;
                squaresIn += static_cast<double>(in) * in;
                squaresOut += static_cast<double>(out) * out;
                s.levels.insert(out);
                s.white += out == 255;
                s.black += out == 0;
                s.lumaKept = s.lumaKept && out == in;
                // Grey means that both chroma bytes sit at the midpoint, 128.
                s.neutral = s.neutral && r.vu(x, y, 0) == 128 && r.vu(x, y, 1) == 128;
                // Luma and chroma are both mirrored: an input of 60 must come out as 195.
                s.inverted = s.inverted && out == 255 - in && r.vu(x, y, 0) == 255 - f.inVU(x, y, 0) &&
                             r.vu(x, y, 1) == 255 - f.inVU(x, y, 1);
                // Background pixels between the two distances join neither group, which keeps the
                // near and far means clearly apart.
                if (subjectWithin(x, y, 12)) {
                    nearIn += in;
                    nearOut += out;
                    ++nearN;
                } else if (far(x, y)) {
                    farIn += in;
                    farOut += out;
                    ++farN;
                }
            }
        }
        // These minimums keep the divisions below away from zero and the means based on enough
        // pixels.
        ASSERT_GT(s.n, 10000u);
        ASSERT_GT(nearN, 100u);
        ASSERT_GT(farN, 1000u);
        EXPECT_TRUE(subjectKept) << "the subject keeps its pixels";
        s.meanIn /= s.n;
        s.meanOut /= s.n;
        // Standard deviation as the mean of squares minus the squared mean, so the means must
        // already be divided. Values 100 and 140 give 14800 - 14400 = 400, a spread of 20.
        s.spreadIn = std::sqrt(squaresIn / s.n - s.meanIn * s.meanIn);
        s.spreadOut = std::sqrt(squaresOut / s.n - s.meanOut * s.meanOut);
        s.nearGain = (nearOut - nearIn) / nearN;
        s.farGain = (farOut - farIn) / farN;
        const double detail = sharpness([&](int x, int y) { return static_cast<int>(r.y(x, y)); }, far) / backgroundDetail;
        // The check runs last because it needs the finished averages and the detail ratio.
        c.check(r, s, detail);
    }
}

TEST(DualCameraDDMTest, Facade_WhenRoiOutsidePicture_RefusesAndRendersNothing) {
    std::vector<uint8_t> picture(64 * 64 * 3 / 2, 100), depth(32 * 32, 50);
    struct Case {
        const char* what;
        // Only the output width can differ from the region; the output height is passed as h. In
        // the first row, 40 + 32 = 72 exceeds the picture's 64 columns.
        int x, y, w, h, ow;
    } cases[] = {{"right of the picture", 40, 0, 32, 32, 32},
                 {"below the picture", 0, 40, 32, 32, 32},
                 {"negative origin", -2, 0, 32, 32, 32},
                 {"output of another size", 0, 0, 32, 32, 30}};
    for (const Case& c : cases) {
        qrcp::DualCameraDDMEffects e(picture.data(), picture.data() + 64 * 64, 64, 64, 64, 64, depth.data(), 32, 32,
                                     32, c.x, c.y, c.w, c.h, c.ow, c.h, 0.0f);
        // A refused construction still yields an object: its status is 1, and a later render must
        // answer 1 as well.
        EXPECT_EQ(1, e.getStatus()) << c.what;
        std::vector<uint8_t> out(32 * 32 * 3 / 2, 7);
        EXPECT_EQ(1, e.renderEffect(qrcp::INPUT, 1, 1, 0.5f, out.data(), out.data() + 32 * 32, 32, 32, nullptr))
            << c.what;
    }
}

}  // namespace
