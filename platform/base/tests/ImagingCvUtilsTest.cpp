// Tests of the computer-vision primitives: device tests, interleave, turns, transposition, colour conversions, scaling, averages, Gaussian, flood fill, aligned memory.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvCvUtils.h"

namespace kyv {
namespace {

using Cv = KyvCvUtils;
using imaging_test::fillRandom;
using imaging_test::GuardedBuffer;

// Runs the image primitives on inputs small enough to work out by hand and compares the bytes,
// with a tolerance where colour arithmetic is approximate and a second run as reference where the
// result is too long to write out. The calls return 0 on success and 2 for refused arguments.
// Where a destination stride of 0 is passed, the rows come out tightly packed. The tests share no
// state, so their order does not matter.
TEST(ImagingCvUtils, DeviceTests_ExactlyOneBackEndIsReported) {
    // Each check counts as 0 or 1, so a sum of 1 rules out both no back end and two at once.
    const int count = int{Cv::isFastCvDevice()} + int{Cv::isNeoCvDevice()} + int{Cv::isMmCvDevice()};
    EXPECT_EQ(count, 1);
}

TEST(ImagingCvUtils, Interleaveu8_PutsTheFirstPlaneFirstInEachPair) {
    const uint8_t a[6] = {1, 2, 3, 9, 4, 5};  // 2 x 2, stride 3 (third byte ignored)
    const uint8_t b[4] = {10, 20, 30, 40};
    uint8_t out[8] = {};
    // The second plane is packed at stride 2 while the first skips a byte per row, so output row
    // two starts at out[4] with 9 and 30.
    ASSERT_EQ(Cv::interleaveu8(a, b, 2, 2, 3, 2, out, 0), 0);
    const uint8_t expected[8] = {1, 10, 2, 20, 9, 30, 4, 40};
    EXPECT_EQ(0, std::memcmp(out, expected, 8));
}

TEST(ImagingCvUtils, RotateImageu8_TurnsClockwiseByTheCode) {
    // 3 x 2:  1 2 3 / 4 5 6
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    // A quarter turn swaps the sides, giving 2 x 3. Clockwise, the first output row is the left
    // source column read from the bottom up: 4, then 1.
    struct Case {
        int32_t degree;
        uint8_t expected[6];
    } cases[] = {
            {Cv::KYV_ROTATE_90, {4, 1, 5, 2, 6, 3}},
            {Cv::KYV_ROTATE_180, {6, 5, 4, 3, 2, 1}},
            {Cv::KYV_ROTATE_270, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        uint8_t dst[6] = {};
        ASSERT_EQ(Cv::rotateImageu8(src, 3, 2, 3, dst, 0, c.degree), 0);
        EXPECT_EQ(0, std::memcmp(dst, c.expected, 6)) << c.degree;
    }
    uint8_t dst[6] = {};
    // Code 4 is refused; it is not taken as a full turn.
    EXPECT_EQ(Cv::rotateImageu8(src, 3, 2, 3, dst, 0, 4), 2);
}

TEST(ImagingCvUtils, RotateImageInterleavedu8_KeepsPairsTogetherAlignedOrNot) {
    // 3 x 2 pairs; the unaligned copy starts one byte later.
    std::vector<uint8_t> src(13);
    for (int i = 0; i < 12; ++i) src[i] = static_cast<uint8_t>(i);
    for (int32_t degree : {1, 2, 3}) {
        std::vector<uint8_t> aligned(12), odd(13);
        std::vector<uint8_t> shifted(13);
        // The vector's storage is aligned, so one byte further on is an odd address. Code that
        // moves each pair as one 16-bit unit has to cope with that.
        std::memcpy(shifted.data() + 1, src.data(), 12);
        ASSERT_EQ(Cv::rotateImageInterleavedu8(src.data(), 3, 2, 6, aligned.data(), 0, degree), 0);
        ASSERT_EQ(Cv::rotateImageInterleavedu8(shifted.data() + 1, 3, 2, 6, odd.data() + 1, 0, degree), 0);
        // Only the quarter turn has fixed bytes below; for the other codes this comparison of the
        // two runs is the check.
        EXPECT_EQ(0, std::memcmp(aligned.data(), odd.data() + 1, 12)) << degree;
        // Pair (x, y) of the source: bytes 2x + 6y, 2x + 6y + 1.
        if (degree == 1) {
            // The result is 2 pairs wide and 3 high. Its first row is source column 0 from the
            // bottom up: pair (0, 1) at bytes 6 and 7, then pair (0, 0) at bytes 0 and 1.
            const uint8_t expected[12] = {6, 7, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5};
            EXPECT_EQ(0, std::memcmp(aligned.data(), expected, 12));
        }
    }
}

TEST(ImagingCvUtils, Transposeu8_SwapsRowsAndColumns) {
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[6] = {};
    // The result is 2 wide and 3 high, so source column 0, holding 1 and 4, becomes the first row.
    ASSERT_EQ(Cv::transposeu8(src, 3, 2, 3, dst, 0), 0);
    const uint8_t expected[6] = {1, 4, 2, 5, 3, 6};
    EXPECT_EQ(0, std::memcmp(dst, expected, 6));
}

TEST(ImagingCvUtils, ColorYUV420toRGB8888u8_GivesRgbaBytesOfTheColour) {
    // The colours follow limited-range BT.601: with both chroma values at the neutral 128, luma
    // 128 gives 1.164 x (128 - 16), about 130, in each channel.
    struct Case {
        uint8_t y, u, v;
        int r, g, b;
    } cases[] = {
            {128, 128, 128, 130, 130, 130},  // grey
            {82, 90, 240, 255, 0, 0},        // red
            {41, 240, 110, 0, 0, 255},       // blue
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(4 * 4 + 2 * 4, 0);
        std::fill(image.begin(), image.begin() + 16, c.y);
        // Chroma follows the 16 luma bytes as two rows of two pairs, u before v; swapping them
        // would turn the red case blue.
        for (int i = 16; i < 24; i += 2) {
            image[i] = c.u;
            image[i + 1] = c.v;
        }
        std::vector<uint8_t> rgba(4 * 4 * 4);
        ASSERT_EQ(Cv::colorYUV420toRGB8888u8(image.data(), 4, 4, rgba.data()), 0);
        // The margin of 3 leaves room for integer approximations of the matrix; alpha is a
        // constant and must match exactly.
        EXPECT_NEAR(rgba[0], c.r, 3);
        EXPECT_NEAR(rgba[1], c.g, 3);
        EXPECT_NEAR(rgba[2], c.b, 3);
        EXPECT_EQ(rgba[3], 255);
    }
}

TEST(ImagingCvUtils, Yuv420To444AndBack_ExpandsPairsAndAveragesBlocks) {
    // 5 x 3 image: odd sizes, chroma 3 pairs by 2 rows.
    const uint32_t w = 5, h = 3;
    GuardedBuffer luma(w * h);
    GuardedBuffer chroma(6 * 2);
    fillRandom(luma.data(), luma.size(), 1);
    for (int i = 0; i < 12; ++i) chroma.data()[i] = static_cast<uint8_t>(10 * i);
    std::vector<uint8_t> first(w * h), second(w * h);
    // Luma stays in place.
    ASSERT_EQ(Cv::colorYCbCr420PseudoPlanarToYCbCr444Planaru8(luma.data(), chroma.data(), w, h, w, 6,
                                                               luma.data(), first.data(),
                                                               second.data(), w, w, w), 0);
    // Each pair serves a 2 x 2 block, and the odd last column and row have pairs of their own.
    // Pixel (4, 2) reads bytes 6 + 4 = 10 and 11, which hold 100 and 110.
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            EXPECT_EQ(first[y * w + x], chroma.data()[(y / 2) * 6 + 2 * (x / 2)]);
            EXPECT_EQ(second[y * w + x], chroma.data()[(y / 2) * 6 + 2 * (x / 2) + 1]);
        }
    }
    // Back: constant 2 x 2 blocks come back unchanged.
    std::vector<uint8_t> back(12, 0);
    std::vector<uint8_t> lumaOut(w * h);
    ASSERT_EQ(Cv::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(luma.data(), first.data(), second.data(),
                                                               w, h, w, w, w, lumaOut.data(),
                                                               back.data(), w, 6), 0);
    EXPECT_EQ(0, std::memcmp(back.data(), chroma.data(), 12));
    EXPECT_EQ(0, std::memcmp(lumaOut.data(), luma.data(), w * h));
    // A 2 x 2 block of 10, 20, 30, 41 averages to 25 (rounded).
    const uint8_t f[4] = {10, 20, 30, 41};
    const uint8_t s[4] = {0, 0, 0, 1};
    uint8_t y2[4] = {};
    uint8_t c2[2] = {};
    ASSERT_EQ(Cv::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(y2, f, s, 2, 2, 2, 2, 2, y2, c2, 2, 2), 0);
    EXPECT_EQ(c2[0], 25);
    EXPECT_EQ(c2[1], 0);
}

TEST(ImagingCvUtils, Scaleu8_v2_WhenSourceAndDestinationShareMemory_MatchesASeparateDestination) {
    const uint32_t sw = 16, sh = 8, dw = 40, dh = 20, stride = 48;
    std::vector<uint8_t> shared(stride * dh, 0);
    fillRandom(shared.data(), stride * sh, 5);
    // The reference needs its own copy of the source, taken before the shared run overwrites it.
    std::vector<uint8_t> source(shared.begin(), shared.begin() + stride * sh);
    std::vector<uint8_t> separate(stride * dh, 0);
    ASSERT_EQ(Cv::scaleu8_v2(source.data(), sw, sh, stride, separate.data(), dw, dh, stride, 1, 1, 0), 0);
    // Enlarging in place is the hard case: output row 10 is made from source rows near 4, which
    // output row 4 has already overwritten if rows are written top down without a copy.
    ASSERT_EQ(Cv::scaleu8_v2(shared.data(), sw, sh, stride, shared.data(), dw, dh, stride, 1, 1, 0), 0);
    // Only the 40 image bytes of each row are compared, since the 8 padding bytes start as random
    // data in one buffer and zeros in the other.
    for (uint32_t r = 0; r < dh; ++r) {
        ASSERT_EQ(0, std::memcmp(shared.data() + r * stride, separate.data() + r * stride, dw)) << r;
    }
    // An unknown mode, 7, is refused, and so is enlarging 16 x 8 to 40 x 20 through the
    // down-scaler.
    EXPECT_EQ(Cv::scaleu8_v2(source.data(), sw, sh, stride, separate.data(), dw, dh, stride, 7, 1, 0), 2);
    EXPECT_EQ(Cv::scaleDownu8_v2(source.data(), sw, sh, stride, separate.data(), dw, dh, stride), 2);
}

TEST(ImagingCvUtils, ScaleDownu8_v2_AveragesBlocks) {
    const uint8_t src[8] = {0, 4, 100, 100, 8, 12, 100, 104};  // 4 x 2
    uint8_t dst[2] = {};
    ASSERT_EQ(Cv::scaleDownu8_v2(src, 4, 2, 4, dst, 2, 1, 0), 0);
    // The left block is 0, 4, 8 and 12, so 24 / 4 = 6; the right one sums to 404 and gives 101.
    EXPECT_EQ(dst[0], 6);
    EXPECT_EQ(dst[1], 101);
}

TEST(ImagingCvUtils, Averageu8_WhenRowsArePadded_AveragesOnlyTheImage) {
    const uint8_t src[8] = {10, 20, 255, 255, 30, 40, 255, 255};
    float avg = 0.0f;
    ASSERT_EQ(Cv::averageu8(src, 2, 2, 4, &avg), 0);
    // 100 / 4 = 25; counting the padding as well would give 1120 / 8 = 140. A stride of 1 is
    // shorter than the 2-pixel row and is refused.
    EXPECT_FLOAT_EQ(avg, 25.0f);
    EXPECT_EQ(Cv::averageu8(src, 2, 2, 1, &avg), 2);
}

TEST(ImagingCvUtils, FilterGaussian3x3u8_SpreadsAnImpulseWithTheKernelWeights) {
    std::vector<uint8_t> src(5 * 5, 0);
    src[2 * 5 + 2] = 160;
    // Starting from 99 exposes pixels that are not written, including the border zeros.
    std::vector<uint8_t> dst(25, 99);
    ASSERT_EQ(Cv::filterGaussian3x3u8(src.data(), 5, 5, dst.data(), 0), 0);
    // The weights are 4, 2 and 1 sixteenths for centre, side and corner, so 160 spreads as 40, 20
    // and 10.
    EXPECT_EQ(dst[2 * 5 + 2], 40);
    EXPECT_EQ(dst[1 * 5 + 2], 20);
    EXPECT_EQ(dst[1 * 5 + 1], 10);
    EXPECT_EQ(dst[0], 0);
    // A flat plane stays flat, borders included, in both border modes.
    std::vector<uint8_t> flat(7 * 4, 77);
    std::vector<uint8_t> out(28);
    ASSERT_EQ(Cv::filterGaussian3x3u8(flat.data(), 7, 4, out.data(), 0), 0);
    EXPECT_EQ(out, flat);
    // Mode 1 counts pixels outside the image as zero. The corner keeps weights 4 + 2 + 2 + 1 = 9,
    // so (693 + 8) / 16 gives 43, while inner pixels stay at 77.
    ASSERT_EQ(Cv::filterGaussian3x3u8(flat.data(), 7, 4, out.data(), 1), 0);
    EXPECT_EQ(out[2 * 7 + 3], 77);
    EXPECT_EQ(out[0], (77 * 9 + 8) / 16);  // a corner keeps 9 of the 16 weights
    // Filtering in place is refused, as each result needs neighbours that are still unfiltered.
    EXPECT_EQ(Cv::filterGaussian3x3u8(flat.data(), 7, 4, flat.data(), 0), 2);
}

TEST(ImagingCvUtils, FloodfillSimpleu8_WhenPixelsTouchOnlyAtCorners_FillsThemWithConnectivity8Only) {
    // Two blobs of 1 touching diagonally at (1,1)-(2,2).
    const uint8_t src[16] = {1, 1, 0, 0,
                             1, 1, 0, 0,
                             0, 0, 1, 1,
                             0, 0, 1, 0};
    struct Case {
        uint8_t connectivity;
        uint32_t area;
        // With 4 neighbours the fill stays in the upper 2 x 2 blob; with 8 it crosses the corner
        // and adds three pixels, so the area is 7 and the box spans the whole image.
        int32_t width, height;
    } cases[] = {{4, 4, 2, 2}, {8, 7, 4, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> labels(16, 0);
        Kyv_cvConnectedComponent_t cc;
        ASSERT_EQ(Cv::floodfillSimpleu8(src, 4, 4, 4, labels.data(), 4, 0, 0, 2, &cc, c.connectivity), 0);
        EXPECT_EQ(cc.area, c.area);
        EXPECT_EQ(cc.left, 0);
        EXPECT_EQ(cc.top, 0);
        EXPECT_EQ(cc.width, c.width);
        EXPECT_EQ(cc.height, c.height);
        // Counting the labels ties the reported area to the pixels really written.
        int filled = 0;
        for (uint8_t v : labels) filled += v == 2;
        EXPECT_EQ(filled, static_cast<int>(c.area));
    }
    // In place, with a label other than the seed value.
    std::vector<uint8_t> mask(src, src + 16);
    Kyv_cvConnectedComponent_t cc;
    // The seed (3, 2) lies in the lower blob, so mask[0] becoming 5 shows that the fill also
    // travels up and left across the corner.
    ASSERT_EQ(Cv::floodfillSimpleu8(mask.data(), 4, 4, 4, mask.data(), 4, 3, 2, 5, &cc, 8), 0);
    EXPECT_EQ(cc.area, 7u);
    EXPECT_EQ(mask[0], 5);
    EXPECT_EQ(mask[2], 0);
    // Column 4 is just past the last one, 3; on the next line connectivity 6 is refused because
    // only 4 and 8 are defined.
    EXPECT_EQ(Cv::floodfillSimpleu8(src, 4, 4, 4, mask.data(), 4, 4, 0, 5, &cc, 8), 2);
    EXPECT_EQ(Cv::floodfillSimpleu8(src, 4, 4, 4, mask.data(), 4, 0, 0, 5, &cc, 6), 2);
}

TEST(ImagingCvUtils, MemAlloc_GivesAlignedMemoryOrNullForBadArguments) {
    for (size_t alignment : {0, 16, 64, 4096}) {
        void* p = Cv::memAlloc(1000, alignment);
        ASSERT_NE(p, nullptr);
        // Alignment 0 asks for the default, which must be at least 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment == 0 ? 16 : alignment), 0u);
        std::memset(p, 1, 1000);
        Cv::memFree(p);
    }
    // 24 is a multiple of 8 but not a power of two, so it is refused, as is a size of zero.
    EXPECT_EQ(Cv::memAlloc(1000, 24), nullptr);
    EXPECT_EQ(Cv::memAlloc(0, 16), nullptr);
    Cv::memFree(nullptr);
}

}  // namespace
}  // namespace kyv
