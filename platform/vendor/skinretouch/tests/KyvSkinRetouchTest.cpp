// Tests of KyvSkinRetouch: texture smoothed, edges kept, nothing written outside the face ellipse.
#include "KyvSkinRetouch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvStatus.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

// Runs both retouches on synthetic planes whose right answer can be worked out, then softening on
// a real portrait with the face box a finder reports. Most tests copy a plane, retouch the copy in
// place and compare it with the original, by fine-detail energy where smoothing is expected and
// byte by byte where nothing may change. The stride is 11 bytes wider than the picture, so that
// mistaking width for stride, or writing into the row padding, shows up.
constexpr int32_t kW = 200, kH = 180, kStride = 211;

Kyv_Rect_t box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Kyv_Rect_t r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    r.width = right - left;
    r.height = bottom - top;
    return r;
}

// Dark left half, bright right half (a step at x = 100, like an eye or the
// face outline), both with a fine pseudo-random texture of +-6 levels; the
// row padding holds 0xEE.
std::vector<uint8_t> stepWithTexture() {
    std::vector<uint8_t> plane(static_cast<size_t>(kStride) * kH, 0xEE);
    // The fixed seed gives the same texture on each run, so the thresholds in the tests are met or
    // missed repeatably. Unsigned overflow in the generator wraps by definition.
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The remainder runs from 0 to 12, so noise is -6 to 6. Levels stay within 64 to 76 on
            // the left and 184 to 196 on the right, clear of byte overflow and of the padding
            // value.
            const int32_t noise = static_cast<int32_t>((seed >> 16) % 13) - 6;
            plane[static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>((x < 100 ? 70 : 190) + noise);
        }
    }
    return plane;
}

// Mean |difference| across the step (columns 99 and 100) over rows [y0, y1).
double stepGradient(const uint8_t* p, int32_t y0, int32_t y1) {
    double sum = 0;
    for (int32_t y = y0; y < y1; ++y) sum += std::abs(p[y * kStride + 100] - p[y * kStride + 97]);
    return sum / (y1 - y0);
}

// True when every byte outside the box, and in the box's four corner
// squares of side `corner`, is as in before.
bool untouchedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int32_t stride,
                      int32_t rows, const Kyv_Rect_t& f, int32_t corner) {
    for (int32_t y = 0; y < rows; ++y) {
        // Runs to the stride, not the width, so row padding is compared too.
        for (int32_t x = 0; x < stride; ++x) {
            const bool inBox = x >= f.left && x < f.right && y >= f.top && y < f.bottom;
            // Picks the corner squares, which the inscribed ellipse does not reach if they are
            // small enough. For a box of side 120 and corner 15, the nearest point of a square is
            // 45 off the centre both ways, about 63.6 away against a radius of 60. A corner of 0
            // selects nothing.
            const bool inCorner = inBox && (x < f.left + corner || x >= f.right - corner) &&
                                  (y < f.top + corner || y >= f.bottom - corner);
            const size_t i = static_cast<size_t>(y) * stride + x;
            if ((!inBox || inCorner) && before[i] != after[i]) return false;
        }
    }
    return true;
}

TEST(KyvSkinRetouchTest, Soften_WhenTexturedFaceWithEdge_SmoothsTextureKeepsEdge) {
    const std::vector<uint8_t> before = stepWithTexture();
    std::vector<uint8_t> plane = before;
    // The ellipse centre is (100, 90), right on the step, so the edge gets the full effect. The
    // softening radius is 120 / 24 = 5.
    const Kyv_Rect_t face = box(40, 30, 160, 150);
    ASSERT_EQ(KyvSkinRetouch::soften(plane.data(), kStride, kW, kH, face, 100), KYV_OK);

    // Centre of the face, away from the step.
    EXPECT_LT(test::laplacianEnergy(plane.data(), kStride, 70, 75, 92, 105),
              0.25 * test::laplacianEnergy(before.data(), kStride, 70, 75, 92, 105));
    // A window split evenly by the step of 120 has a variance near 3600, so the filter keeps about
    // 0.9 of the contrast there. The texture alone has a variance of about 14, far below 400, and
    // is mostly averaged away.
    EXPECT_GE(stepGradient(plane.data(), 75, 105), 0.8 * stepGradient(before.data(), 75, 105));
    EXPECT_TRUE(untouchedOutside(before, plane, kStride, kH, face, 15));
}

TEST(KyvSkinRetouchTest, Soften_WhenStrengthVaries_BlendsInProportion) {
    const std::vector<uint8_t> before = stepWithTexture();
    const Kyv_Rect_t face = box(40, 30, 160, 150);
    double energy[3];
    const int32_t strengths[3] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> plane = before;
        ASSERT_EQ(KyvSkinRetouch::soften(plane.data(), kStride, kW, kH, face, strengths[i]), KYV_OK);
        energy[i] = test::laplacianEnergy(plane.data(), kStride, 70, 75, 92, 105);
        // Strength 0 must leave the plane identical byte for byte, padding included, not merely
        // similar.
        if (strengths[i] == 0) {
            EXPECT_EQ(plane, before);
        }
    }
    EXPECT_LT(energy[2], energy[1]);
    EXPECT_LT(energy[1], energy[0]);
}

TEST(KyvSkinRetouchTest, Whiten_WhenFullStrength_LiftsCentreLeavesOutside) {
    std::vector<uint8_t> before(static_cast<size_t>(kStride) * kH, 100);
    std::vector<uint8_t> plane = before;
    const Kyv_Rect_t face = box(40, 30, 160, 150);
    ASSERT_EQ(KyvSkinRetouch::whiten(plane.data(), kStride, kW, kH, face, 100), KYV_OK);
    // 100 + (255 - 100) / 4 = 138.75
    EXPECT_EQ(plane[90 * kStride + 100], 139);
    EXPECT_TRUE(untouchedOutside(before, plane, kStride, kH, face, 15));

    // Starts again from the original, since whitening works in place and a second pass over the
    // first result would add up.
    std::vector<uint8_t> half = before;
    ASSERT_EQ(KyvSkinRetouch::whiten(half.data(), kStride, kW, kH, face, 50), KYV_OK);
    EXPECT_EQ(half[90 * kStride + 100], 119);  // 100 + 38.75 / 2
}

// A box partly off the plane is clipped; nothing outside the plane's rows is
// written (the guard rows after the plane stay as they were).
TEST(KyvSkinRetouchTest, Retouch_WhenFacePartlyOffPlane_ClipsToPlane) {
    std::vector<uint8_t> before = stepWithTexture();
    // Adds four guard rows behind the plane. The face box reaches down to row 240 while the plane
    // ends at 180, so missing clipping at the bottom would write into them.
    before.resize(before.size() + 4 * kStride, 0x5A);
    std::vector<uint8_t> plane = before;
    const Kyv_Rect_t face = box(-30, 120, 90, 240);
    EXPECT_EQ(KyvSkinRetouch::soften(plane.data(), kStride, kW, kH, face, 100), KYV_OK);
    EXPECT_EQ(KyvSkinRetouch::whiten(plane.data(), kStride, kW, kH, face, 100), KYV_OK);
    // Without this check, a retouch that did nothing would pass the comparisons below.
    EXPECT_NE(plane, before);
    EXPECT_TRUE(std::equal(plane.begin() + kStride * kH, plane.end(), before.begin() + kStride * kH));
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = kW; x < kStride; ++x) EXPECT_EQ(plane[y * kStride + x], 0xEE);
    }
}

TEST(KyvSkinRetouchTest, Retouch_WhenArgumentsBad_ReturnsInvalidAndLeavesPlane) {
    std::vector<uint8_t> plane = stepWithTexture();
    const std::vector<uint8_t> before = plane;
    struct Case {
        const char* what;
        uint8_t* luma;
        int32_t stride, width, height;
        Kyv_Rect_t face;
    } cases[] = {
        {"null plane", nullptr, kStride, kW, kH, box(10, 10, 50, 50)},
        {"zero width", plane.data(), kStride, 0, kH, box(10, 10, 50, 50)},
        {"zero height", plane.data(), kStride, kW, 0, box(10, 10, 50, 50)},
        {"stride below width", plane.data(), kW - 1, kW, kH, box(10, 10, 50, 50)},
        {"empty box", plane.data(), kStride, kW, kH, box(10, 10, 10, 50)},
        {"inverted box", plane.data(), kStride, kW, kH, box(50, 50, 10, 10)},
        {"box right of plane", plane.data(), kStride, kW, kH, box(kW, 10, kW + 40, 50)},
        {"box above plane", plane.data(), kStride, kW, kH, box(10, -60, 50, 0)},
    };
    // The first six cases fail the basic argument check. The last two are well-formed boxes that
    // become empty on clipping: one starts at column kW, the other ends at row 0, and both edges
    // count as outside.
    for (const Case& c : cases) {
        EXPECT_EQ(KyvSkinRetouch::soften(c.luma, c.stride, c.width, c.height, c.face, 100), KYV_ERR_INVALID) << c.what;
        EXPECT_EQ(KyvSkinRetouch::whiten(c.luma, c.stride, c.width, c.height, c.face, 100), KYV_ERR_INVALID) << c.what;
    }
    // One comparison covers all the calls, because the cases with a plane share this one.
    EXPECT_EQ(plane, before);
}

// On the portrait: inside the face the finder reports, fine detail falls to
// at most three quarters; outside the face box nothing changes.
TEST(KyvSkinRetouchTest, Soften_WhenPortrait_ReducesFineDetailInFaceOnly) {
    const test::PgmPlane portrait = test::readPgm(KYV_FACEFIND_TEST_DATA "/astronaut-luma-256.pgm");
    // A failed read must stop the test here, as width also serves as the stride below.
    ASSERT_GT(portrait.width, 0);
    KyvFaceFinder finder;
    ASSERT_EQ(finder.loadDefault(), KYV_OK);
    std::vector<Kyv_Rect_t> faces;
    ASSERT_EQ(finder.find(portrait.pixels.data(), portrait.width, portrait.width, portrait.height, 1, &faces), KYV_OK);
    // Exactly one face is required, so faces[0] is certain to exist and to be the only candidate.
    ASSERT_EQ(faces.size(), 1u);
    const Kyv_Rect_t f = faces[0];

    std::vector<uint8_t> plane = portrait.pixels;
    ASSERT_EQ(KyvSkinRetouch::soften(plane.data(), portrait.width, portrait.width, portrait.height, f, 100), KYV_OK);
    // Measures the middle half of the box each way. Its corners lie at half of each semi-axis, rho
    // about 0.71, inside the 0.75 where the effect is still full, so the feathered rim does not
    // dilute the result.
    const int32_t x0 = f.left + f.width / 4, x1 = f.right - f.width / 4;
    const int32_t y0 = f.top + f.height / 4, y1 = f.bottom - f.height / 4;
    EXPECT_LE(test::laplacianEnergy(plane.data(), portrait.width, x0, y0, x1, y1),
              0.75 * test::laplacianEnergy(portrait.pixels.data(), portrait.width, x0, y0, x1, y1));
    // The corner size is 0 because the size of the reported box is not fixed; only bytes outside
    // the box are compared.
    EXPECT_TRUE(untouchedOutside(portrait.pixels, plane, portrait.width, portrait.height, f, 0));
}

}  // namespace
}  // namespace kyv
