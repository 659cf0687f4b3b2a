// Tests of KyvDepthUtils: the byte loop and the 8-byte form against each other and at plane edges.
#include "KyvDepthUtils.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Runs both inversion forms over small planes and compares whole buffers, padding included, with
// complements worked out separately. Destinations are prefilled with 0x5A, so a byte that should
// stay untouched shows up when written. makePlane supplies the sources: its step of 37 is odd, so
// the bytes wrap modulo 256 and run through all 256 values before repeating, and the padding gets
// the pattern too.
std::vector<uint8_t> makePlane(int stride, int height) {
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * height);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 37 + 11);
    return plane;
}

TEST(KyvDepthUtilsTest, InvertPixelByte_WhenRowIsEdgeValues_GivesTheirComplement) {
    const std::vector<uint8_t> src{0, 1, 254, 255};
    std::vector<uint8_t> dst(4, 0x5A);
    KyvDepthUtils::invertPixelByte(src.data(), dst.data(), 4, 1, 4);
    EXPECT_EQ(dst, (std::vector<uint8_t>{255, 254, 1, 0}));
}

// Acceptance by the lane form hangs on width alone: 12 is refused although its stride of 16 is a
// multiple of 8, and 16 is accepted with a stride of 20.
TEST(KyvDepthUtilsTest, Invert_WhenShapesVary_BothFormsAgreeAndKeepPadding) {
    struct Case {
        int width, height, stride;
        bool neonAccepts;
    } cases[] = {
        {8, 1, 8, true},   {16, 3, 20, true}, {24, 5, 24, true}, {12, 2, 16, false},
        {7, 3, 9, false},  {1, 1, 1, false},  {64, 7, 72, true},
    };
    for (const auto& c : cases) {
        const auto src = makePlane(c.stride, c.height);
        std::vector<uint8_t> expected(src.size(), 0x5A);
        // Only visible pixels are replaced, so in the 16x3 case the last 4 bytes of each 20-byte
        // row must still be 0x5A. Subtracting from 255 gives the complement without using the
        // operator under test.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                expected[y * c.stride + x] = static_cast<uint8_t>(255 - src[y * c.stride + x]);

        std::vector<uint8_t> byByte(src.size(), 0x5A);
        KyvDepthUtils::invertPixelByte(src.data(), byByte.data(), c.width, c.height, c.stride);
        EXPECT_EQ(byByte, expected) << c.width << "x" << c.height;

        std::vector<uint8_t> byLanes(src.size(), 0x5A);
        EXPECT_EQ(KyvDepthUtils::invertPixelByteNeon(src.data(), byLanes.data(), c.width, c.height,
                                                     c.stride),
                  c.neonAccepts)
                << c.width << "x" << c.height;
        // A refused width must leave the destination whole; inverting the first 8 of 12 bytes
        // before giving up would fail here.
        EXPECT_EQ(byLanes, c.neonAccepts ? expected : std::vector<uint8_t>(src.size(), 0x5A))
                << c.width << "x" << c.height;
    }
}

// Inverting twice restores the plane, so one pass of each form must cancel out. Source and
// destination may be the same buffer because each byte or group is read before it is written.
TEST(KyvDepthUtilsTest, Invert_WhenInPlace_InvertsTheSamePlane) {
    auto plane = makePlane(16, 4);
    const auto original = plane;
    ASSERT_TRUE(KyvDepthUtils::invertPixelByteNeon(plane.data(), plane.data(), 16, 4, 16));
    KyvDepthUtils::invertPixelByte(plane.data(), plane.data(), 16, 4, 16);
    EXPECT_EQ(plane, original);
}

TEST(KyvDepthUtilsTest, Invert_WhenPlaneEmptyOrInvalid_TouchesNothing) {
    std::vector<uint8_t> dst(64, 0x5A);
    const auto untouched = dst;
    const auto src = makePlane(8, 8);
    EXPECT_TRUE(KyvDepthUtils::invertPixelByteNeon(src.data(), dst.data(), 0, 8, 8));
    EXPECT_TRUE(KyvDepthUtils::invertPixelByteNeon(src.data(), dst.data(), 8, 0, 8));
    // Negative sizes are an empty plane; only a width off the 8-byte lanes fails.
    EXPECT_TRUE(KyvDepthUtils::invertPixelByteNeon(src.data(), dst.data(), -8, 2, 8));
    EXPECT_TRUE(KyvDepthUtils::invertPixelByteNeon(src.data(), dst.data(), 8, -1, 8));
    EXPECT_FALSE(KyvDepthUtils::invertPixelByteNeon(src.data(), dst.data(), -4, 2, 8));
    // 16 passes the lane check and is refused later, by the plane check, because the stride is
    // only 8.
    EXPECT_FALSE(KyvDepthUtils::invertPixelByteNeon(src.data(), dst.data(), 16, 2, 8));  // stride < width
    EXPECT_FALSE(KyvDepthUtils::invertPixelByteNeon(nullptr, dst.data(), 8, 1, 8));
    // The byte form returns nothing, so the final comparison of dst is what judges these four
    // calls.
    KyvDepthUtils::invertPixelByte(src.data(), dst.data(), 0, 8, 8);
    KyvDepthUtils::invertPixelByte(src.data(), dst.data(), 8, -1, 8);
    KyvDepthUtils::invertPixelByte(src.data(), dst.data(), 16, 2, 8);
    KyvDepthUtils::invertPixelByte(src.data(), nullptr, 8, 1, 8);
    EXPECT_EQ(dst, untouched);
}

}  // namespace
}  // namespace kyv
