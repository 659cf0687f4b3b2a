// KyvStereoCalibrationTest: reading the calibration text and the alignment it gives.
#include <gtest/gtest.h>

#include "KyvStereoCalibration.h"

namespace kyv {
namespace {

// Holds all three groups the parser reports: resolutions, offset pair and position flag. The
// auxiliary width stands five lines below the main width, the spacing that a case name in the
// malformed table refers to, so keep it when adding or removing lines.
const char* kText =
    "Calibration OTP format version = 0x12\n"
    "Main Calibration Resolution width = 4000 px\n"
    "Main Calibration Resolution height = 3000 px\n"
    "Main Native Sensor Resolution width = 4000 px\n"
    "Main Native Sensor Resolution height = 3000 px\n"
    "Main Focal length ratio = 1.0\n"
    "Aux Calibration Resolution width = 1600 px\n"
    "Aux Calibration Resolution height = 1200 px\n"
    "Relative Principal point X axis offset (ox) = -12.5 px\n"
    "Relative Principal point Y axis offset (oy) = 4 px\n"
    "Relative position flag = 1\n";

TEST(KyvStereoCalibrationTest, Parse_WhenFullText_ReadsResolutionsOffsetAndSide) {
    Kyv_stereoCalibration_t c;
    // Stops the test here on failure, as the field checks below mean nothing without a parsed
    // text.
    ASSERT_TRUE(c.parse(kText));
    EXPECT_EQ(4000, c.mainWidth);
    EXPECT_EQ(3000, c.mainHeight);
    EXPECT_EQ(1600, c.auxWidth);
    EXPECT_EQ(1200, c.auxHeight);
    EXPECT_FLOAT_EQ(-12.5f, c.offsetX);
    EXPECT_FLOAT_EQ(4.0f, c.offsetY);
    EXPECT_EQ(1, c.relativePosition);
    // Offsets are in auxiliary calibration pixels, scaled to the primary.
    const Kyv_stereoAlignment_t a = c.alignmentFor(2000, 1500);
    // -12.5 x 2000 / 1600 = -15.625 across, and 4 x 1500 / 1200 = 5 down. Dividing by the main
    // width of 4000 instead would give -6.25 and fail.
    EXPECT_FLOAT_EQ(-12.5f * 2000 / 1600, a.offsetX);
    EXPECT_FLOAT_EQ(4.0f * 1500 / 1200, a.offsetY);
    EXPECT_TRUE(a.secondOnLeft);
}

// In each row ok is true exactly when at least one of the three groups was read, so a lone
// position flag is enough for success.
TEST(KyvStereoCalibrationTest, Parse_WhenLinesMissingOrMalformed_ReadsWhatStands) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        bool resolution;
        bool offset;
        bool position;
    } cases[] = {
        {"empty", "", false, false, false, false},
        {"no equals signs", "Relative position flag 1\nfoo\n", false, false, false, false},
        {"aux width not five lines on", "Main Calibration Resolution width = 4000\nMain Calibration Resolution height = 3000\n"
                                        "Aux Calibration Resolution width = 1600\n", false, false, false, false},
        {"offset without its oy line", "Relative Principal point X axis offset (ox) = 3", false, false, false, false},
        {"offset not a number", "Relative Principal point X axis offset (ox) = abc\nRelative Principal point Y axis offset (oy) = 1\n",
         false, false, false, false},
        {"key with a unit", "Relative position flag (bool) = 1\n", false, false, false, false},
        {"position only", "Relative position flag = 0\n", true, false, false, true},
        {"equals sign last", "Relative position flag =", false, false, false, false},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so no flag carries over from the row before.
        Kyv_stereoCalibration_t cal;
        EXPECT_EQ(c.ok, cal.parse(c.text)) << c.what;
        EXPECT_EQ(c.resolution, cal.hasResolution) << c.what;
        EXPECT_EQ(c.offset, cal.hasOffset) << c.what;
        EXPECT_EQ(c.position, cal.hasPosition) << c.what;
        // Asked for even after a failed parse: the alignment must then still be neutral.
        const Kyv_stereoAlignment_t a = cal.alignmentFor(100, 100);
        if (!c.offset) {
            // An exact comparison, which a NaN from a division by zero would fail too.
            EXPECT_EQ(0.0f, a.offsetX) << c.what;
        }
        // Holds for the "position only" row as well, since its flag is 0.
        EXPECT_FALSE(a.secondOnLeft) << c.what;
    }
}

}  // namespace
}  // namespace kyv
