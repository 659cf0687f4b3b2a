// ArcDcvrTest: the video refocus library's depth conditions and refusals on a synthetic pair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KyvStereoPairSource.h"
#include "arcsoft_dcvr.h"

namespace {

constexpr int32_t kW = 320, kH = 240;
const std::string kCalibration = "Relative position flag = 0\n";

struct Plane {
    std::vector<uint8_t> luma, chroma;
    ASVLOFFSCREEN image{};
    Plane(const uint8_t* y, const uint8_t* uv, int32_t stride) : luma(static_cast<size_t>(kW) * kH), chroma(luma.size() / 2) {
        for (int32_t r = 0; r < kH; ++r) std::memcpy(&luma[static_cast<size_t>(r) * kW], y + static_cast<size_t>(r) * stride, kW);
        for (int32_t r = 0; r < kH / 2; ++r) std::memcpy(&chroma[static_cast<size_t>(r) * kW], uv + static_cast<size_t>(r) * stride, kW);
        wrap();
    }
    explicit Plane(uint8_t flat) : luma(static_cast<size_t>(kW) * kH, flat), chroma(luma.size() / 2, 128) { wrap(); }
    void wrap() {
        image.u32PixelArrayFormat = ASVL_PAF_NV21;
        image.i32Width = kW;
        image.i32Height = kH;
        image.ppu8Plane[0] = luma.data();
        image.ppu8Plane[1] = chroma.data();
        image.pi32Pitch[0] = image.pi32Pitch[1] = kW;
    }
};

struct Engine {
    MHandle h = nullptr;
    Engine() {
        EXPECT_EQ(MOK, ARC_DCVR_Init(&h, 0));
        ARC_DCVR_CALI_DATA c{const_cast<char*>(kCalibration.data()), static_cast<int32_t>(kCalibration.size())};
        EXPECT_EQ(MOK, ARC_DCVR_SetCaliData(h, &c));
    }
    ~Engine() { ARC_DCVR_Uninit(&h); }
};

TEST(ArcDcvrTest, Process_WhenFocusDepthOutOfReach_AnswersItsCondition) {
    auto source = kyv::KyvStereoPairSource::synthetic(kW, kH, 5);
    auto l = source->renderLeft(kW, kH), r = source->renderRight(kW, kH);
    const Plane colour(l->getLumaBuffer()->getData(), l->getChromaBuffer()->getData(), l->getStride());
    const Plane mono(r->getLumaBuffer()->getData(), r->getChromaBuffer()->getData(), r->getStride());
    const Plane flat(90);
    // The colour view moved 46 pixels to the right: every point as near as
    // the search reaches.
    Plane near(90);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            near.luma[static_cast<size_t>(y) * kW + x] = colour.luma[static_cast<size_t>(y) * kW + std::min(x + 46, kW - 1)];
    struct Case {
        const char* what;
        const Plane* colour;
        const Plane* mono;
        MPOINT focus;
        uint32_t distance;
        MRESULT result;
    } cases[] = {
        {"subject in focus", &colour, &mono, {160, 120}, 100, MOK},
        {"background at no zoom", &colour, &mono, {20, 20}, 100, MOK},
        {"background at 10x zoom", &colour, &mono, {20, 20}, 10, ARC_DCVR_SUBJECT_TOO_FAR},
        {"nearer than the search", &colour, &near, {160, 120}, 100, ARC_DCVR_SUBJECT_TOO_NEAR},
        {"no texture", &flat, &flat, {160, 120}, 100, ARC_DCVR_NO_DEPTH},
    };
    for (const Case& k : cases) {
        Engine e;
        ASSERT_EQ(MOK, ARC_DCVR_SetDistanceParam(e.h, k.distance));
        Plane render(0);
        ARC_DCVR_REFOCUS_PARAM p{};
        p.ptFocus = k.focus;
        p.i32BlurIntensity = 80;
        EXPECT_EQ(k.result, ARC_DCVR_Process(e.h, &k.colour->image, &k.mono->image, &render.image, &p)) << k.what;
        // Rendered in every case.
        EXPECT_NE(0, render.luma[static_cast<size_t>(120) * kW + 160]) << k.what;
    }
}

TEST(ArcDcvrTest, Calls_WhenArgumentsRefused_AnswerWithoutWork) {
    MHandle h = nullptr;
    ASSERT_EQ(MOK, ARC_DCVR_Init(&h, 1));
    const std::string bad = "no calibration here";
    ARC_DCVR_CALI_DATA c{const_cast<char*>(bad.data()), static_cast<int32_t>(bad.size())};
    EXPECT_EQ(MERR_INVALID_PARAM, ARC_DCVR_SetCaliData(h, &c));
    Plane a(90), b(90), render(0);
    ARC_DCVR_REFOCUS_PARAM p{};
    EXPECT_EQ(MERR_BAD_STATE, ARC_DCVR_Process(h, &a.image, &b.image, &render.image, &p));
    ARC_DCVR_CALI_DATA good{const_cast<char*>(kCalibration.data()), static_cast<int32_t>(kCalibration.size())};
    ASSERT_EQ(MOK, ARC_DCVR_SetCaliData(h, &good));
    p.i32FacesNum = 33;
    EXPECT_EQ(MERR_INVALID_PARAM, ARC_DCVR_Process(h, &a.image, &b.image, &render.image, &p));
    EXPECT_EQ(0, render.luma[0]);
    EXPECT_EQ(MERR_INVALID_PARAM, ARC_DCVR_SetImageDegree(h, 45));
    EXPECT_EQ(MERR_INVALID_PARAM, ARC_DCVR_SetDistanceParam(h, 0));
    EXPECT_EQ(MOK, ARC_DCVR_Uninit(&h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(MERR_INVALID_PARAM, ARC_DCVR_Uninit(&h));
}

}  // namespace
