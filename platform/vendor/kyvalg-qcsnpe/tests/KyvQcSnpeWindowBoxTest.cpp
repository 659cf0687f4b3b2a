// Tests of a detector's floating-point box turned into whole window pixels, for boxes inside, across and far
// beyond the window and for values no integer holds.
#include "KyvQcSnpeWindowBox.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Checks how kyvQcSnpeWindowBox turns a float box (x, y, width, height) into whole pixels of a 300
// x 200 window. Each row of one table goes through the same loop, which first compares the
// returned flag and then, for a kept box, its edges and size. In the kept rows the near edges
// round down, the far edges round up, and the result is at least one pixel wide and high inside
// the window.
constexpr int32_t kWidth = 300, kHeight = 200;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Right and bottom are exclusive: 10.5 + 30 = 40.5 rounds up to 41, so columns 10 to 40 are
// covered. Rows with face false never have their last four numbers read.
struct BoxCase {
    const char* name;
    float x, y, w, h;
    bool face;
    int32_t left, top, right, bottom;
};

TEST(KyvQcSnpeWindowBox, WindowBox_WhenTheNetworkGivesAnyValue_CoversItInsideTheWindowOrDropsIt) {
    const BoxCase cases[] = {
            {"inside, fractional edges", 10.5f, 20.25f, 30.0f, 40.5f, true, 10, 20, 41, 61},
            {"across the top-left corner", -5.0f, -7.5f, 20.0f, 10.0f, true, 0, 0, 15, 3},
            {"across the bottom-right corner", 290.0f, 195.0f, 50.0f, 50.0f, true, 290, 195, 300, 200},
            {"empty", 50.0f, 60.0f, 0.0f, 0.0f, true, 50, 60, 51, 61},
            {"left beyond int32", 3e9f, 10.0f, 5.0f, 5.0f, true, 299, 10, 300, 15},
            {"left below int32", -3e9f, 10.0f, 5.0f, 5.0f, true, 0, 10, 1, 15},
            {"width beyond int32", 10.0f, 10.0f, 3e9f, 5.0f, true, 10, 10, 300, 15},
            {"height below int32", 10.0f, 10.0f, 5.0f, -3e9f, true, 10, 10, 15, 11},
            {"the largest float", FLT_MAX, FLT_MAX, 1.0f, 1.0f, false, 0, 0, 0, 0},
            {"the largest float and its negative", FLT_MAX, 10.0f, -FLT_MAX, 5.0f, true, 299, 10, 300, 15},
            {"far edges past the largest float", FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, true, 299, 0, 300, 1},
            {"the lowest float", -FLT_MAX, 10.0f, 5.0f, 5.0f, true, 0, 10, 1, 15},
            {"an infinite left", kInf, 10.0f, 5.0f, 5.0f, false, 0, 0, 0, 0},
            {"an infinite height", 10.0f, 10.0f, 5.0f, -kInf, false, 0, 0, 0, 0},
            {"not a number", kNaN, 10.0f, 5.0f, 5.0f, false, 0, 0, 0, 0},
            {"a width not a number", 10.0f, 10.0f, kNaN, 5.0f, false, 0, 0, 0, 0},
    };
    for (const BoxCase& c : cases) {
        Kyv_Rect_t box;
        // A kept box never has a negative left edge, so -1 still being there shows that a dropped
        // box was not written.
        box.left = -1;
        const bool face = kyvQcSnpeWindowBox(c.x, c.y, c.w, c.h, kWidth, kHeight, box);
        // A wrong flag ends the whole test here, so later rows do not run.
        ASSERT_EQ(face, c.face) << c.name;
        if (!face) {
            EXPECT_EQ(box.left, -1) << c.name << ": untouched";
            continue;
        }
        EXPECT_EQ(box.left, c.left) << c.name;
        EXPECT_EQ(box.top, c.top) << c.name;
        EXPECT_EQ(box.right, c.right) << c.name;
        EXPECT_EQ(box.bottom, c.bottom) << c.name;
        // The size must agree with the clamped edges, not with the network's width: the corner box
        // at 290 asks for 50 columns and gets 300 - 290 = 10.
        EXPECT_EQ(box.width, c.right - c.left) << c.name;
        EXPECT_EQ(box.height, c.bottom - c.top) << c.name;
    }
}

}  // namespace
}  // namespace kyv
