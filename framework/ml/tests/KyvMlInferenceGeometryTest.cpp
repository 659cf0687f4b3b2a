// Tests of the inference geometry: the exec window, refused windows, the footprint and the box mapping per orientation.
#include "KyvMlInferenceGeometry.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Every field of a rectangle, each failure naming the field.
void expectRect(const Kyv_Rect_t& actual, const Kyv_Rect_t& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

struct GeometryCase {
    const char* what;
    int32_t orientation;
    std::pair<int32_t, int32_t> exec;
    bool accepted;
    int32_t iw, ih, is, left, top;
};

TEST(KyvMlInferenceGeometryTest, Compute_CentresTheExecWindowAndRefusesOneThatDoesNotFit) {
    // A 1280 x 960 source downscaled to 640 x 480 with a padded stride of 704.
    const GeometryCase cases[] = {
        {"90 keeps the geometry", 90, {299, 299}, true, 640, 480, 704, 170, 90},
        {"270 keeps the geometry", 270, {300, 300}, true, 640, 480, 704, 170, 90},
        {"0 swaps width and height", 0, {299, 299}, true, 480, 640, 480, 90, 170},
        {"180 swaps too", 180, {224, 224}, true, 480, 640, 480, 128, 208},
        {"the whole image", 90, {640, 480}, true, 640, 480, 704, 0, 0},
        {"wider than the inference image", 0, {481, 100}, false, 0, 0, 0, 0, 0},
        {"taller than the inference image", 90, {100, 481}, false, 0, 0, 0, 0, 0},
        {"negative width", 90, {-5, 6}, false, 0, 0, 0, 0, 0},
        {"zero height", 90, {6, 0}, false, 0, 0, 0, 0, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        KyvMlInferenceGeometry g;
        EXPECT_EQ(g.compute(1280, 960, 640, 480, 704, c.exec, c.orientation), c.accepted);
        EXPECT_EQ(g.inferenceWidth, c.iw);
        EXPECT_EQ(g.inferenceHeight, c.ih);
        EXPECT_EQ(g.inferenceStride, c.is);
        EXPECT_EQ(g.execLeft, c.left);
        EXPECT_EQ(g.execTop, c.top);
    }
    KyvMlInferenceGeometry g;
    EXPECT_FALSE(g.compute(1280, 960, 640, 480, 600, {100, 100}, 90)) << "stride below the width";
}

struct MappingCase {
    int32_t orientation;
    Kyv_Rect_t footprint;
    Kyv_Rect_t box;  // of the exec-window box {10, 20, 30, 40}
};

TEST(KyvMlInferenceGeometryTest, FootprintAndBoxes_MapBackToTheSourceFrame) {
    // Source 1280 x 960 over 640 x 480: twice in both directions; exec 300 x 200.
    const std::pair<int32_t, int32_t> exec{300, 200};
    const MappingCase cases[] = {
        {270, {340, 280, 600, 400, 940, 680}, {360, 320, 60, 80, 420, 400}},
        {90, {340, 280, 600, 400, 940, 680}, {860, 560, 60, 80, 920, 640}},
        {0, {440, 180, 400, 600, 840, 780}, {480, 700, 80, 60, 560, 760}},
        {180, {440, 180, 400, 600, 840, 780}, {720, 200, 80, 60, 800, 260}},
        {45, {440, 180, 400, 600, 840, 780}, {0, 0, 0, 0, 0, 0}},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.orientation);
        KyvMlInferenceGeometry g;
        // The window of the orientation the frame was prepared for (a 45
        // degree preparation takes the swapped geometry).
        ASSERT_TRUE(g.compute(1280, 960, 640, 480, 640, exec, c.orientation));
        const Kyv_Rect_t footprint = g.calcInferenceFootprint(exec, c.orientation);
        expectRect(footprint, c.footprint);

        Kyv_Model_Results_t results;
        Kyv_Model_Results_t::Kyv_Model_Result_t valid;
        valid.boundingValid = true;
        valid.bounding = {10, 20, 30, 40, 40, 60};
        Kyv_Model_Results_t::Kyv_Model_Result_t notValid = valid;
        notValid.boundingValid = false;
        results.results = {valid, notValid};
        g.adjustInferenceBoundingBoxes(results, exec, c.orientation);
        const Kyv_Rect_t& b = results.results[0].bounding;
        expectRect(b, c.box);
        EXPECT_EQ(results.results[1].bounding.left, 10) << "a box not valid is left alone";
        EXPECT_EQ(results.results[1].bounding.bottom, 60);
    }
}

struct ExtremeBoxCase {
    const char* what;
    Kyv_Rect_t box;    // as the runtime answered, in exec-window pixels
    Kyv_Rect_t mapped;  // at orientation 270
};

// The runtime's box is integers of whatever its network produced: edges and
// sizes at the int32 limits map to edges held at those limits, in every
// orientation, never past them.
TEST(KyvMlInferenceGeometryTest, AdjustBoxes_WhenTheRuntimeAnswersIntegersAtTheLimits_HoldsTheEdgesThere) {
    const std::pair<int32_t, int32_t> exec{300, 200};
    const ExtremeBoxCase cases[] = {
        {"left and width at the top", {INT_MAX, 20, INT_MAX, 40, INT_MAX, 60},
         {INT_MAX, 320, INT_MAX, 80, INT_MAX, 400}},
        {"left and width at the bottom", {INT_MIN, 20, INT_MIN, 40, INT_MIN, 60},
         {INT_MIN, 320, INT_MIN, 80, INT_MIN, 400}},
        {"top at the bottom, height at the top", {10, INT_MIN, 30, INT_MAX, 40, -1},
         {360, INT_MIN, 60, INT_MAX, 420, -1}},
        {"a huge box at the origin", {0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         {340, 280, INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
    };
    for (const ExtremeBoxCase& c : cases) {
        for (int32_t orientation : {270, 90, 0, 180}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(orientation));
            KyvMlInferenceGeometry g;
            ASSERT_TRUE(g.compute(1280, 960, 640, 480, 640, exec, orientation));
            Kyv_Model_Results_t results;
            Kyv_Model_Results_t::Kyv_Model_Result_t entry;
            entry.boundingValid = true;
            entry.bounding = c.box;
            results.results = {entry};
            g.adjustInferenceBoundingBoxes(results, exec, orientation);
            const Kyv_Rect_t& b = results.results[0].bounding;
            EXPECT_EQ(b.right, std::clamp<int64_t>(int64_t(b.left) + b.width, INT_MIN, INT_MAX));
            EXPECT_EQ(b.bottom, std::clamp<int64_t>(int64_t(b.top) + b.height, INT_MIN, INT_MAX));
            if (orientation != 270) continue;
            expectRect(b, c.mapped);
        }
    }
}

}  // namespace
}  // namespace kyv
