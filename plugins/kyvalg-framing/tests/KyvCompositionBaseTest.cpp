// Tests of the composition geometry: rectangles, face angles and head estimates, and the texts of the results.
#include "KyvCompositionBase.h"

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "KyvComposition.h"
#include "KyvCompositionParams.h"
#include "KyvCompositionTestFaces.h"

namespace kyv {
namespace {

using test::faceAt;

// Compares all the bytes, so right and bottom must agree as well as left, top, width and height. A
// rectangle whose far edges were not updated counts as different.
bool sameRect(const Kyv_Rect_t& a, const Kyv_Rect_t& b) {
    return std::memcmp(&a, &b, sizeof(Kyv_Rect_t)) == 0;
}

// The expected angles fit an arctangent cut towards zero before the quarter-turn offset is added.
// For a mouth 10 right and 40 below, 75.96 becomes 75, giving 75 - 90 = -15 upright and 75 + 90 =
// 165 at 180. At 270 the slope is taken the other way: -14.04 becomes -14, and -14 - 90 = -104.
TEST(KyvCompositionBaseTest, FaceAngle_WhenRolledOrTurned_GivesWholeDegrees) {
    struct Case {
        int32_t mouthRight, orientation, angle;
    };
    // Eyes 40 apart, mouth 40 below: a shift of 10 rolls the face by 14 degrees.
    const Case cases[] = {
        {0, 0, 0},      // upright: dx = 0
        {10, 0, -15},   // trunc(75.96) - 90
        {10, 90, 76},   // trunc(-14.04) + 90
        {10, 180, 165},
        {10, 270, -104},
        {10, 45, 0},    // unsupported orientation
    };
    for (const Case& c : cases) {
        const camera_face_t face = faceAt(120, 100, 20, 40, 80, 1, 0, c.mouthRight);
        EXPECT_EQ(KyvCompositionBase::faceAngle(face, c.orientation), c.angle)
                << c.mouthRight << " at " << c.orientation;
    }
    // A mouth on the eye line has to give 0 even though it is shifted by 10; the upright formula
    // alone would give 0 - 90 = -90.
    camera_face_t level = faceAt(120, 100, 20, 0, 80, 1, 0, 10);  // dy = 0
    EXPECT_EQ(KyvCompositionBase::faceAngle(level, 0), 0);
}

TEST(KyvCompositionBaseTest, EstimateHeadRect_WhenEyesAndMouth_SpansBothAxes) {
    // Eye midpoint (120, 100), eyes 40 apart, mouth 40 below: 4/3 of 40 = 53
    // either side, 5/3 of 40 = 66 above and below.
    const camera_face_t face = faceAt(120, 100, 20, 40);
    // Left and top are 120 - 53 = 67 and 100 - 66 = 34; the sides are twice the half spans, 106
    // and 132.
    EXPECT_TRUE(sameRect(KyvCompositionBase::estimateHeadRect(face), Kyv_Rect_t{67, 34, 106, 132, 173, 166}));
    // Shoulders are 2.5 head widths: 2.5 * 106 = 265.
    EXPECT_EQ(KyvCompositionBase::estimateShoulderWidth(face), 265);
    // The body is as wide as the shoulders, starts at the head's top and is seven heads high: 7 *
    // 132 = 924. Its left edge, 120 - 132 = -12, stays negative because the estimate is not
    // clipped to a frame.
    EXPECT_TRUE(sameRect(KyvCompositionBase::estimateBodyRect(face), Kyv_Rect_t{-12, 34, 265, 924, 253, 958}));
    // This one comes from the face's own box, not from eyes and mouth: faceAt takes half a side as
    // 2 * 20 = 40, hence 80 to 160 and 60 to 140.
    EXPECT_TRUE(sameRect(KyvCompositionBase::getFaceRect(face), Kyv_Rect_t{80, 60, 80, 80, 160, 140}));
    EXPECT_EQ(KyvCompositionBase::faceSize(face), 6400);
}

// A capture result's face rectangle at the int32 corners: its sides are held
// at the limits and the subset test reads far edges beyond int32 as they are.
TEST(KyvCompositionBaseTest, GetFaceRectAndIsAsubsetB_WhenCornersAreAtTheInt32Limits_HoldTheValues) {
    const Kyv_Rect_t frame{0, 0, 4000, 3000, 4000, 3000};
    // Only a carrier for the box: the loop overwrites all four rect entries for each case.
    camera_face_t face = faceAt(0, 0, 1, 1);
    struct Case {
        int32_t left, top, right, bottom;
        int32_t width, height;
        bool inside;
    } cases[] = {
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, false},
        // Negative sides: the far edge (left + width) falls inside; the
        // composition itself leaves such faces out.
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, true},
        {0, 0, 100000, 100000, 100000, 100000, false},
        {10, 10, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, true},
        {3990, 2990, 4000, 3000, 10, 10, true},
    };
    for (const Case& c : cases) {
        face.rect[0] = c.left;
        face.rect[1] = c.top;
        face.rect[2] = c.right;
        face.rect[3] = c.bottom;
        // In the first case right - left is 4294967295, which does not fit int32 and is held at
        // INT32_MAX. In the fourth, INT32_MIN - 10 is held at INT32_MIN.
        const Kyv_Rect_t rect = KyvCompositionBase::getFaceRect(face);
        EXPECT_EQ(rect.width, c.width) << c.left << "," << c.right;
        EXPECT_EQ(rect.height, c.height) << c.top << "," << c.bottom;
        EXPECT_EQ(KyvCompositionBase::isAsubsetB(frame, rect), c.inside) << c.left << "," << c.right;
    }
    // The point lies left of the rectangle, so the answer is false however far the right edge
    // reaches.
    EXPECT_FALSE(KyvCompositionBase::isAsubsetB(Kyv_Rect_t{INT32_MAX, 0, INT32_MAX, 1, -1, 1},
                                                Kyv_point2D{INT32_MIN, 0}));
    // The far edge is left + width = 4294967293, so the point is inside. A sum wrapped to 32 bits,
    // or the stored right of -1, would put it outside.
    EXPECT_TRUE(KyvCompositionBase::isAsubsetB(Kyv_Rect_t{INT32_MAX - 1, 0, INT32_MAX, 1, -1, 1},
                                               Kyv_point2D{INT32_MAX, 0}));
}

TEST(KyvCompositionBaseTest, IsAsubsetB_WhenSecondInsideFirst_IsTrue) {
    const Kyv_Rect_t a{0, 0, 100, 100, 100, 100};
    EXPECT_TRUE(KyvCompositionBase::isAsubsetB(a, Kyv_Rect_t{10, 10, 90, 90, 100, 100}));  // touches the edge
    // One pixel too wide: 10 + 91 = 101 passes the edge at 100.
    EXPECT_FALSE(KyvCompositionBase::isAsubsetB(a, Kyv_Rect_t{10, 10, 91, 90, 101, 100}));
    EXPECT_FALSE(KyvCompositionBase::isAsubsetB(Kyv_Rect_t{10, 10, 50, 50, 60, 60}, a));
    // Edges are inclusive for points too, so x = 100 still belongs to a rectangle 100 wide.
    EXPECT_TRUE(KyvCompositionBase::isAsubsetB(a, Kyv_point2D{100, 0}));
    EXPECT_FALSE(KyvCompositionBase::isAsubsetB(a, Kyv_point2D{101, 50}));
    // Both results drop the remainder towards zero: 1001 holds 125 whole eights, and -7 becomes -6
    // rather than -8.
    EXPECT_EQ(KyvCompositionBase::roundMult(1001, 8), 1000);
    EXPECT_EQ(KyvCompositionBase::roundMult(-7, 2), -6);
}

TEST(KyvCompositionBaseTest, SetFaces_WhenSorted_OrdersByDecreasingArea) {
    KyvCompositionBase base;
    // The boxes are 40, 120 and 80 on a side, so the areas are 1600, 14400 and 6400 and the ids
    // come out as 2, 3, 1.
    base.setFaces({faceAt(100, 100, 10, 20, 80, 1), faceAt(300, 300, 30, 20, 80, 2), faceAt(500, 500, 20, 20, 80, 3)},
                  true);
    ASSERT_EQ(base.getFaces().size(), 3u);
    EXPECT_EQ(base.getFaces()[0].id, 2);
    EXPECT_EQ(base.getFaces()[1].id, 3);
    EXPECT_EQ(base.getFaces()[2].id, 1);
    // Setting faces leaves the rule and orientation at their initial values; -1 is none of the
    // four supported turns.
    EXPECT_EQ(base.getRule(), "none");
    EXPECT_EQ(base.getOrientation(), -1);
}

TEST(KyvCompositionBaseTest, ToString_WhenResults_WritesEveryPart) {
    KyvCompositionOutputParams out;
    out.outputCrop = Kyv_Rect_t{100, 200, 300, 400, 400, 600};
    out.rotationAngle = 1.5f;
    // Each part carries its own leading space, and with no rule types the ruleType part is left
    // out altogether.
    EXPECT_EQ(out.toString(), " status=0 outputCrop=lt,wh: {{100,200},{300,400}} rotationAngle=1.5");
    out.status = 2;
    out.ruleTypes = {"Leveler", "ruleOfThirds"};
    out.rotationAngle = 0.0f;
    EXPECT_EQ(out.toString(),
              " status=2 ruleType=Leveler ruleType=ruleOfThirds outputCrop=lt,wh: {{100,200},{300,400}} rotationAngle=0");
    KyvComposition::compResults_t results;
    // This status is a bool where true means success, so it prints 1; in the output parameters
    // above, success is 0.
    results.status = true;
    results.ruleType = {"Leveler"};
    results.crop = out.outputCrop;
    results.rotation = -2.25f;
    EXPECT_EQ(results.toString(), " status=1 ruleType=Leveler crop=lt,wh: {{100,200},{300,400}} rotation=-2.25");
    KyvComposition::compProcessParams_t params;
    params.ruleThirdsEnable = true;
    params.orientation = 90;
    EXPECT_EQ(params.toString(), " ruleThirdsEnable=1 levelEnable=0 orientation=90 rotationAngle=0");
}

}  // namespace
}  // namespace kyv
