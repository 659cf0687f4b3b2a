// DualCameraDDMTest: the depth-map library's size query, depth map and render facade on the motorcycle pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DualCameraDDMEffects.h"
#include "KyvAdvBuffer.h"
#include "KyvStereoPairSource.h"
#include "dualcameraddm.h"

namespace {

using kyv::KyvPixelFrameData;
using kyv::sp;

constexpr int kW = 1280;
constexpr int kH = 960;
const char* kCalibration = "Relative position flag = 0\n";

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
        if (!dualcameraddm_qSv3fcF7Tp(kW, kH, dw, dh)) return false;
        depth.assign(static_cast<size_t>(dw) * dh, 0);
        return dualcameraddm_k5DFT9dbFc(y(left), vu(left), kW, kH, kW, kW, y(right), vu(right), kW, kH, kW, kW,
                                        depth.data(), dw, dh, dw, roi[0], roi[1], roi[2], roi[3], "p", "a",
                                        kCalibration, 4.2f, 1, 1, code, text);
    }
};

TEST(DualCameraDDMTest, DepthMapSize_WhenSizesGiven_IsTheWorkingSize) {
    struct Case {
        int w, h;
        bool ok;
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
    int code = -1;
    const char* text = nullptr;
    ASSERT_TRUE(p.depthMap(code, text)) << text;
    EXPECT_EQ(0, code);
    // The motorcycle is nearer than the wall behind it: a spread of depths.
    const auto [lo, hi] = std::minmax_element(p.depth.begin(), p.depth.end());
    EXPECT_GT(*hi - *lo, 100);
    EXPECT_GE(p.roi[0], 0);
    EXPECT_GT(p.roi[2], kW / 2);
    EXPECT_LE(p.roi[0] + p.roi[2], kW);
    EXPECT_LE(p.roi[1] + p.roi[3], kH);
}

TEST(DualCameraDDMTest, DepthMap_WhenInputsRefused_AnswersCodeAndText) {
    Pair p;
    ASSERT_TRUE(p.left != nullptr);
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

TEST(DualCameraDDMTest, RenderEffect_WhenEachEffect_RendersOrRefuses) {
    Pair p;
    ASSERT_TRUE(p.left != nullptr);
    int code = -1;
    const char* text = nullptr;
    ASSERT_TRUE(p.depthMap(code, text));
    const int rw = 1200, rh = 900, rx = 40, ry = 30;
    qrcp::DualCameraDDMEffects effects(p.y(p.left), p.vu(p.left), kW, kH, kW, kW, p.depth.data(), p.dw, p.dh, p.dw,
                                       rx, ry, rw, rh, rw, rh, 0.0f);
    ASSERT_EQ(0, effects.getStatus()) << effects.getMessage();
    struct Case {
        qrcp::EffectType effect;
        int code;
    } cases[] = {{qrcp::INPUT, 0},       {qrcp::REFOCUS_CIRCLE, 0}, {qrcp::REFOCUS_HEXAGON, 0},
                 {qrcp::REFOCUS_STAR, 0}, {qrcp::BLACK_WHITE, 0},    {qrcp::SKETCH, 1},
                 {qrcp::NEGATIVE, 1},     {qrcp::EFFECTYPE_SIZE, 1}};
    std::vector<std::vector<uint8_t>> rendered;
    for (const Case& c : cases) {
        std::vector<uint8_t> out(static_cast<size_t>(rw) * rh * 3 / 2, 7);
        std::vector<uint8_t> alpha(static_cast<size_t>(rw) * rh, 7);
        const int rc = effects.renderEffect(c.effect, 600, 500, 0.8f, out.data(), out.data() + rw * rh, rw, rw,
                                            alpha.data());
        EXPECT_EQ(c.code, rc) << c.effect;
        std::string name, description;
        EXPECT_EQ(c.code == 0, effects.getEffectDescription(c.effect, name, description)) << c.effect;
        if (c.code != 0) {
            EXPECT_FALSE(effects.getMessage().empty());
            EXPECT_EQ(std::vector<uint8_t>(out.size(), 7), out) << "nothing written for " << c.effect;
            continue;
        }
        // The matte marks the in-focus band around the focus point.
        EXPECT_EQ(255, alpha[static_cast<size_t>(500) * rw + 600]) << c.effect;
        EXPECT_NE(std::count(alpha.begin(), alpha.end(), 0), 0) << c.effect;
        rendered.push_back(out);
    }
    ASSERT_EQ(5u, rendered.size());
    // INPUT is the ROI itself; the refocus shapes differ from it and from
    // each other; black and white keeps luma.
    for (int y = 0; y < rh; y += 97) {
        EXPECT_EQ(0, std::memcmp(rendered[0].data() + static_cast<size_t>(y) * rw,
                                 p.y(p.left) + static_cast<size_t>(y + ry) * kW + rx, rw));
    }
    EXPECT_NE(rendered[0], rendered[1]);
    EXPECT_NE(rendered[1], rendered[2]);
    EXPECT_NE(rendered[2], rendered[3]);
    EXPECT_EQ(0, std::memcmp(rendered[0].data(), rendered[4].data(), static_cast<size_t>(rw) * rh));
    EXPECT_NE(rendered[0], rendered[4]);
}

TEST(DualCameraDDMTest, Facade_WhenRoiOutsidePicture_RefusesAndRendersNothing) {
    std::vector<uint8_t> picture(64 * 64 * 3 / 2, 100), depth(32 * 32, 50);
    struct Case {
        const char* what;
        int x, y, w, h, ow;
    } cases[] = {{"right of the picture", 40, 0, 32, 32, 32},
                 {"below the picture", 0, 40, 32, 32, 32},
                 {"negative origin", -2, 0, 32, 32, 32},
                 {"output of another size", 0, 0, 32, 32, 30}};
    for (const Case& c : cases) {
        qrcp::DualCameraDDMEffects e(picture.data(), picture.data() + 64 * 64, 64, 64, 64, 64, depth.data(), 32, 32,
                                     32, c.x, c.y, c.w, c.h, c.ow, c.h, 0.0f);
        EXPECT_EQ(1, e.getStatus()) << c.what;
        std::vector<uint8_t> out(32 * 32 * 3 / 2, 7);
        EXPECT_EQ(1, e.renderEffect(qrcp::INPUT, 1, 1, 0.5f, out.data(), out.data() + 32 * 32, 32, 32, nullptr))
            << c.what;
    }
}

}  // namespace
