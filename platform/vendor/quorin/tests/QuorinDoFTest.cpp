// QuorinDoFTest: the depth-of-field library's depth-map hand-over, depth conditions, blur-amount map and effect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KyvStereoPairSource.h"
#include "QuorinDoF.h"

namespace {

TEST(QuorinDoFTest, DepthMaps_WhenWrittenAndRead_PassFromWriterToReader) {
    QuorinOpenclBuf* b = QuorinOpenclBuf_create();
    ASSERT_NE(nullptr, b);
    int64_t ts = 0;
    EXPECT_EQ(nullptr, b->takeFreeDepthMap());  // no depth buffer yet
    ASSERT_EQ(0, b->allocBuffer(QuorinOpenclBuf::kDepthMapIndex, 64, 3, 2));
    EXPECT_EQ(nullptr, b->takeLatestDepthMap(&ts));
    uint8_t* first = b->takeFreeDepthMap();
    ASSERT_NE(nullptr, first);
    first[0] = 1;
    b->publishDepthMap(first, 100);
    uint8_t* read = b->takeLatestDepthMap(&ts);
    EXPECT_EQ(first, read);
    EXPECT_EQ(100, ts);
    EXPECT_EQ(nullptr, b->takeLatestDepthMap(&ts));  // being read
    // A newer map comes while the first is read: the first is free after.
    uint8_t* second = b->takeFreeDepthMap();
    ASSERT_NE(nullptr, second);
    b->publishDepthMap(second, 200);
    b->releaseDepthMap(read);
    EXPECT_EQ(second, b->takeLatestDepthMap(&ts));
    EXPECT_EQ(200, ts);
    // Republished with a new timestamp, as a capture does.
    b->publishDepthMap(second, 300);
    EXPECT_EQ(second, b->takeLatestDepthMap(&ts));
    EXPECT_EQ(300, ts);
    b->releaseDepthMap(second);
    // A failed write goes back unpublished.
    uint8_t* failed = b->takeFreeDepthMap();
    b->giveBackDepthMap(failed);
    EXPECT_EQ(second, b->takeLatestDepthMap(&ts));
    // Working buffers: taken once until returned.
    ASSERT_EQ(0, b->allocBuffer(0, 128, 3, 2));
    EXPECT_EQ(-1, b->allocBuffer(8, 128, 3, 2));
    EXPECT_NE(nullptr, b->takeBuffer(0));
    EXPECT_EQ(nullptr, b->takeBuffer(0));
    b->returnBuffer(0);
    EXPECT_NE(nullptr, b->takeBuffer(0));
    EXPECT_EQ(nullptr, b->takeBuffer(1));
    QuorinOpenclBuf_destroy(b);
}

// The synthetic pair at 320 x 240, its lumas halved to 160 x 120.
struct Planes {
    static constexpr int32_t kW = 160, kH = 120;
    std::vector<uint8_t> colour, mono, depth;
    int32_t step = 0;
    Planes() : colour(kW * kH), mono(kW * kH) {
        auto source = kyv::KyvStereoPairSource::synthetic(320, 240, 4);
        auto l = source->renderLeft(320, 240), r = source->renderRight(320, 240);
        EXPECT_EQ(0, resize_img(l->getLumaBuffer()->getData(), 320, 240, l->getStride(), colour.data(), kW, kH, kW));
        EXPECT_EQ(0, resize_img(r->getLumaBuffer()->getData(), 320, 240, r->getStride(), mono.data(), kW, kH, kW));
    }
};

TEST(QuorinDoFTest, DepthGlue_WhenFocusedOnTheSubject_MapsBlurAmountsAndConditions) {
    Planes p;
    struct Case {
        const char* what;
        float focusX, focusY, minThreshold, maxThreshold;
        int32_t validation;
        bool flat;
        int32_t result;
    } cases[] = {
        {"subject", 0.5f, 0.5f, 4.0f, 0.0f, 1, false, 0},
        {"background below the minimum", 0.1f, 0.1f, 8.0f, 0.0f, 1, false, QuorinDepthGlue::kSubjectTooFar},
        {"subject over the maximum", 0.5f, 0.5f, 4.0f, 10.0f, -1, false, QuorinDepthGlue::kSubjectTooClose},
        {"subject under the maximum", 0.5f, 0.5f, 4.0f, 20.0f, -1, false, 0},
        {"no texture", 0.5f, 0.5f, 0.0f, 0.0f, 1, true, QuorinDepthGlue::kNoDepth},
    };
    for (const Case& k : cases) {
        QuorinDepthGlue* g = QuorinDepthGlue_create(Planes::kW, Planes::kH, 0, false);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(192, g->getDepthStep());
        g->setTuning(10.0f, 5.0f, 100.0f);
        g->setFocusRoi(k.focusX, k.focusY);
        g->setMinDisparityThres(k.minThreshold);
        g->setMaxDisparityThres(k.maxThreshold);
        g->setValidationMode(k.validation);
        std::vector<uint8_t> depth(static_cast<size_t>(g->getDepthStep()) * Planes::kH, 7);
        std::vector<uint8_t> flat(p.colour.size(), 100);
        const uint8_t* c = k.flat ? flat.data() : p.colour.data();
        const uint8_t* m = k.flat ? flat.data() : p.mono.data();
        EXPECT_EQ(k.result, g->run(c, Planes::kW, m, Planes::kW, depth.data(), g->getDepthStep())) << k.what;
        if (k.result == 0 && k.focusX == 0.5f) {
            // In focus on the subject, about (14 - 4.5) pixels x 16 off above it.
            EXPECT_LT(depth[static_cast<size_t>(60) * g->getDepthStep() + 80], 8) << k.what;
            EXPECT_GT(depth[static_cast<size_t>(10) * g->getDepthStep() + 80], 100) << k.what;
        }
        QuorinDepthGlue_destroy(g);
    }
}

// The mono plane's luma offset from the product document: at the int32
// limits it maps the same depth as a full luma range's shift, which already
// makes every pixel 255 (or 0).
TEST(QuorinDoFTest, DepthGlue_WhenTheLumaOffsetIsAtTheInt32Limits_MapsAsAFullRangeShift) {
    Planes p;
    struct Case {
        int32_t offset;
        int32_t fullRange;
    } cases[] = {{2147483647, 255}, {-2147483647 - 1, -255}, {300, 255}, {-256, -255}};
    const auto depthWith = [&p](int32_t offset, int32_t& result) {
        QuorinDepthGlue* g = QuorinDepthGlue_create(Planes::kW, Planes::kH, 0, false);
        std::vector<uint8_t> depth(static_cast<size_t>(g->getDepthStep()) * Planes::kH, 7);
        g->setDualLumaOffset(offset);
        result = g->run(p.colour.data(), Planes::kW, p.mono.data(), Planes::kW, depth.data(), g->getDepthStep());
        QuorinDepthGlue_destroy(g);
        return depth;
    };
    for (const Case& c : cases) {
        int32_t result = 0, expected = 0;
        const std::vector<uint8_t> depth = depthWith(c.offset, result);
        EXPECT_EQ(depth, depthWith(c.fullRange, expected)) << c.offset;
        EXPECT_EQ(result, expected) << c.offset;
    }
}

// The calibration's row offset (oy) from the module's blob, at sizes no
// module has: a shift of the plane's height or more gives every row the
// first or the last row, as any shift beyond the plane does; a small one
// moves the rows by it. The offset is in calibration pixels, scaled to the
// plane: a calibration a quarter of the plane's size makes 3e38 an infinity.
TEST(QuorinDoFTest, Rectify_WhenTheRowOffsetIsBeyondThePlane_RepeatsTheEdgeRow) {
    constexpr int32_t kW = 16, kH = 12;
    struct Case {
        const char* oy;
        int32_t calibrationScale;  // plane size / calibration size
        int32_t firstSourceRow;    // the source row of row 0
        int32_t lastSourceRow;     // of row kH - 1
    } cases[] = {
        {"3", 1, 3, kH - 1},
        {"-2", 1, 0, kH - 3},
        {"12", 1, kH - 1, kH - 1},
        {"2147483647", 1, kH - 1, kH - 1},
        {"2147483648", 1, kH - 1, kH - 1},
        {"-2147483648", 1, 0, 0},
        {"-2147483649", 1, 0, 0},
        {"3e38", 4, kH - 1, kH - 1},
        {"-3e38", 4, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string w = std::to_string(kW / c.calibrationScale), h = std::to_string(kH / c.calibrationScale);
        const std::string text = "Main Calibration Resolution width = " + w + "\nMain Calibration Resolution height = " +
                                 h + "\na = 0\nb = 0\nc = 0\nAux Calibration Resolution width = " + w +
                                 "\nAux Calibration Resolution height = " + h +
                                 "\nRelative Principal point X axis offset (ox) = 0 px" +
                                 "\nRelative Principal point Y axis offset (oy) = " + c.oy + " px\n";
        QuorinDepthGlue* g = QuorinDepthGlue_create(kW, kH, 0, false);
        ASSERT_NE(nullptr, g);
        ASSERT_EQ(0, g->rectifyInit(text.c_str(), kW, kH, kW, false, 0)) << c.oy;
        std::vector<uint8_t> plane(static_cast<size_t>(kW) * kH);
        for (int32_t y = 0; y < kH; ++y) std::memset(plane.data() + static_cast<size_t>(y) * kW, 10 + y, kW);
        EXPECT_EQ(0, g->rectify(plane.data(), kW)) << c.oy;
        EXPECT_EQ(plane[0], 10 + c.firstSourceRow) << c.oy;
        EXPECT_EQ(plane[static_cast<size_t>(kH - 1) * kW + kW - 1], 10 + c.lastSourceRow) << c.oy;
        QuorinDepthGlue_destroy(g);
    }
}

TEST(QuorinDoFTest, Effect_WhenRenderedFromTheMap_BlursTheBackgroundOrDrainsItsColour) {
    constexpr int32_t kW = 320, kH = 240;
    auto source = kyv::KyvStereoPairSource::synthetic(kW, kH, 4);
    auto l = source->renderLeft(kW, kH);
    // Subject rows 80..160, columns 106..213 in focus; the rest 12 pixels off.
    std::vector<uint8_t> depth(static_cast<size_t>(192) * 120, 192);
    for (int32_t y = 40; y < 80; ++y) std::memset(&depth[static_cast<size_t>(y) * 192 + 53], 0, 54);
    DualCamEffectIntf* e = dualCamEffectIntf_createEx(kW, kH, 100, true, 1, 1);
    ASSERT_NE(nullptr, e);
    std::vector<uint8_t> y(kW * kH), uv(kW * kH / 2);
    const uint8_t* sy = l->getLumaBuffer()->getData();
    const uint8_t* suv = l->getChromaBuffer()->getData();
    EXPECT_EQ(-1, e->render(sy, kW, suv, kW, depth.data(), 192, 160, 120, y.data(), uv.data(), kW, kW, false));
    ASSERT_EQ(0, e->initKernels());
    e->setBlurAmount(1.0f);
    ASSERT_EQ(0, e->render(sy, kW, suv, kW, depth.data(), 192, 160, 120, y.data(), uv.data(), kW, kW, false));
    EXPECT_EQ(0, std::memcmp(sy + 120 * kW + 130, y.data() + 120 * kW + 130, 60));
    EXPECT_NE(0, std::memcmp(sy + 20 * kW + 130, y.data() + 20 * kW + 130, 60));
    ASSERT_EQ(0, e->render(sy, kW, suv, kW, depth.data(), 192, 160, 120, y.data(), uv.data(), kW, kW, true));
    EXPECT_EQ(0, std::memcmp(sy, y.data(), kW));  // luma untouched
    EXPECT_EQ(128, uv[10 * kW + 20]);
    EXPECT_EQ(suv[60 * kW + 160], uv[60 * kW + 160]);
    dualCamEffectIntf_destroy(e);
    EXPECT_EQ(nullptr, dualCamEffectIntf_createEx(7, 240, 100, true, 1, 1));
}

TEST(QuorinDoFTest, Scene_WhenMapGiven_TellsASubjectFromAFlatScene) {
    QuorinDepthSceneIntf* s = QuorinDepthSceneIntf_create(16, 16);
    ASSERT_NE(nullptr, s);
    std::vector<uint8_t> map(16 * 16, 100);
    EXPECT_FALSE(s->isDepthScene(map.data(), 16));
    for (int32_t y = 4; y < 12; ++y) std::memset(&map[y * 16 + 4], 0, 8);
    EXPECT_FLOAT_EQ(0.25f, s->focusShare(map.data(), 16));
    EXPECT_TRUE(s->isDepthScene(map.data(), 16));
    EXPECT_EQ(-1.0f, s->focusShare(nullptr, 16));
    QuorinDepthSceneIntf_destroy(s);
    EXPECT_EQ(-1, resize_img(nullptr, 4, 4, 4, map.data(), 2, 2, 2));
}

}  // namespace
