// Tests of the frame operations: crop, crop-and-scale, exact-size scaling, analysis downscale, rotation with its crop, padding, drawing and copies.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvCvUtils.h"
#include "KyvQuorinFrameMetaData.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

using namespace imaging_test;

// Fills both forms of the rectangle, with right and bottom one past the last pixel. A zero or
// negative size is not adjusted, so rectOf(-5, -5, -1, -1) has right = -6, and the refusal cases
// below rely on that.
Kyv_Rect_t rectOf(int32_t left, int32_t top, int32_t width, int32_t height) {
    Kyv_Rect_t r;
    r.left = left;
    r.top = top;
    r.width = width;
    r.height = height;
    r.right = left + width;
    r.bottom = top + height;
    return r;
}

// Copies the luma bytes and then the chroma bytes into one vector, row padding included, so a
// pixel sits at y * stride + x and the chroma begins at stride * height. Two snapshots are
// comparable byte for byte only when the frames share size, stride and colour space. A Y8 frame
// contributes luma alone.
std::vector<uint8_t> snapshot(const sp<KyvPixelFrameData>& f) {
    std::vector<uint8_t> bytes(lumaOf(f), lumaOf(f) + KyvPixelFrameData::getLumaSize(f->get2DParams()));
    if (f->getColorSpace() != KYV_COLOR_SPACE_Y8) {
        const uint8_t* c = chromaOf(f);
        bytes.insert(bytes.end(), c, c + KyvPixelFrameData::getChromaSize(f->get2DParams()));
    }
    return bytes;
}

// The same byte goes into luma and into both chroma components, so after a fill with 0x55 an
// untouched sample reads u = v = 0x55. Y8 frames are checked for first because they have no chroma
// to fill.
void fillFrame(const sp<KyvPixelFrameData>& f, uint8_t value) {
    std::memset(lumaOf(f), value, KyvPixelFrameData::getLumaSize(f->get2DParams()));
    if (f->getColorSpace() != KYV_COLOR_SPACE_Y8) {
        std::memset(chromaOf(f), value, KyvPixelFrameData::getChromaSize(f->get2DParams()));
    }
}

TEST(ImagingUtils, Crop420_WhenRectangleHasOddEdges_CopiesFromTheEvenEdgesIntoTheCorner) {
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 64, 48, 80);
    sp<KyvPixelFrameData> dst = makeFrame(KYV_COLOR_SPACE_NV12, 20, 10, 32);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    fillChart(src);
    // srcLeft and srcTop are the source position expected at the destination's corner. A 4:2:0
    // chroma sample covers 2 x 2 luma pixels, so the odd corner (11, 7) has to move down to (10,
    // 6) to keep luma and chroma aligned.
    struct Case {
        Kyv_Rect_t rect;
        int srcLeft, srcTop;
    } cases[] = {{rectOf(10, 6, 20, 10), 10, 6}, {rectOf(11, 7, 20, 10), 10, 6}};
    for (const Case& c : cases) {
        // Both cases expect the same picture, so without clearing the destination the second could
        // pass on what the first one left there.
        fillFrame(dst, 0);
        ASSERT_TRUE(KyvUtils::crop420(src, c.rect, dst));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(lumaAt(dst, x, y), lumaAt(src, c.srcLeft + x, c.srcTop + y)) << x << "," << y;
        // The 20 x 10 destination has 10 x 5 chroma samples. With the source corner at (10, 6)
        // they start at source sample (5, 3).
        for (int r = 0; r < 5; ++r) {
            for (int k = 0; k < 10; ++k) {
                uint8_t u0, v0, u1, v1;
                chromaAt(dst, k, r, u0, v0);
                chromaAt(src, c.srcLeft / 2 + k, c.srcTop / 2 + r, u1, v1);
                ASSERT_EQ(u0, u1);
                ASSERT_EQ(v0, v1);
            }
        }
    }
}

TEST(ImagingUtils, Crop420_WhenRectangleAndDestinationExceedTheSource_CopiesOnlyTheSource) {
    // The destination's own size asked of a smaller source: no read past it.
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 64, 48);
    sp<KyvPixelFrameData> dst = makeFrame(KYV_COLOR_SPACE_NV12, 80, 60);
    fillChart(src);
    fillFrame(dst, 0x55);
    ASSERT_TRUE(KyvUtils::crop420(src, rectOf(0, 0, 80, 60), dst));
    // Pixel (63, 47) is the last one the source has. Column 64, row 48 and chroma column 32 are
    // the first positions past it, and there the 0x55 fill must survive.
    EXPECT_EQ(lumaAt(dst, 63, 47), lumaAt(src, 63, 47));
    EXPECT_EQ(lumaAt(dst, 64, 10), 0x55);
    EXPECT_EQ(lumaAt(dst, 10, 48), 0x55);
    uint8_t u, v;
    chromaAt(dst, 32, 5, u, v);
    EXPECT_EQ(u, 0x55);
}

TEST(ImagingUtils, CropAndCropScale_WhenRectangleHasNoSizeOrLiesOutside_RefuseAndLeaveTheDestination) {
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 64, 48);
    sp<KyvPixelFrameData> dst = makeFrame(KYV_COLOR_SPACE_NV12, 16, 16);
    fillChart(src);
    fillFrame(dst, 0x55);
    const std::vector<uint8_t> before = snapshot(dst);
    // In order: no width, a negative height, a start exactly on the right edge, an end exactly at
    // column 0, a start exactly on the bottom edge, and a negative size off the corner. The edge
    // cases matter because right and bottom are exclusive, so touching the frame shares no pixel
    // with it.
    const Kyv_Rect_t cases[] = {
            rectOf(0, 0, 0, 10),   rectOf(0, 0, 10, -4),   rectOf(64, 0, 10, 10),
            rectOf(-20, 0, 20, 5), rectOf(0, 48, 10, 10), rectOf(-5, -5, -1, -1),
    };
    for (const Kyv_Rect_t& r : cases) {
        EXPECT_FALSE(KyvUtils::crop420(src, r, dst)) << r.left << "," << r.top;
        EXPECT_FALSE(KyvUtils::cropScale420(src, r, dst)) << r.left << "," << r.top;
    }
    EXPECT_FALSE(KyvUtils::cropScale420(nullptr, rectOf(0, 0, 8, 8), dst));
    EXPECT_FALSE(KyvUtils::cropScale420(src, rectOf(0, 0, 8, 8), nullptr));
    // A single comparison after the loop is enough, since a write by any of the refused calls
    // would still show here.
    EXPECT_EQ(snapshot(dst), before);
}

TEST(ImagingUtils, CropScale420_WhenRectangleStraddlesTheFrame_ScalesTheClippedPart) {
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 64, 48, 72);
    sp<KyvPixelFrameData> a = makeFrame(KYV_COLOR_SPACE_NV12, 20, 15);
    sp<KyvPixelFrameData> b = makeFrame(KYV_COLOR_SPACE_NV12, 20, 15);
    fillChart(src);
    // Columns -20 to 40 and rows -10 to 30 clip to 0 to 40 and 0 to 30, the rectangle of the
    // second call. The clipped part is stretched over the whole destination; the missing margin is
    // not kept as a border.
    ASSERT_TRUE(KyvUtils::cropScale420(src, rectOf(-20, -10, 60, 40), a));
    ASSERT_TRUE(KyvUtils::cropScale420(src, rectOf(0, 0, 40, 30), b));
    EXPECT_EQ(snapshot(a), snapshot(b));
    // A 2:1 reduction averages 2 x 2 blocks.
    sp<KyvPixelFrameData> half = makeFrame(KYV_COLOR_SPACE_NV12, 32, 24);
    ASSERT_TRUE(KyvUtils::cropScale420(src, rectOf(0, 0, 64, 48), half));
    // Output pixel (10, 5) covers source columns 20 and 21 and rows 10 and 11. Adding 2 before
    // dividing by 4 rounds to nearest, and the tolerance of 1 leaves room for a scaler that rounds
    // differently.
    const int mean = (lumaAt(src, 20, 10) + lumaAt(src, 21, 10) + lumaAt(src, 20, 11) +
                      lumaAt(src, 21, 11) + 2) / 4;
    EXPECT_NEAR(lumaAt(half, 10, 5), mean, 1);
}

TEST(ImagingUtils, CropScale420_WhenColourSpacesDiffer_KeepsTheColours) {
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 32, 16);
    fillChart(src);
    // NV12 stores U before V, NV21 stores V before U, and I420 keeps them in separate planes. At
    // equal size no filtering is needed, so the samples must match exactly, and swapped components
    // would show at once.
    for (int32_t cs : {KYV_COLOR_SPACE_NV21, KYV_COLOR_SPACE_I420, KYV_COLOR_SPACE_NV12}) {
        sp<KyvPixelFrameData> dst = makeFrame(cs, 32, 16);
        ASSERT_TRUE(KyvUtils::cropScale420(src, rectOf(0, 0, 32, 16), dst)) << cs;
        for (int r = 0; r < 8; ++r) {
            for (int k = 0; k < 16; ++k) {
                uint8_t u0, v0, u1, v1;
                chromaAt(src, k, r, u0, v0);
                chromaAt(dst, k, r, u1, v1);
                ASSERT_EQ(u0, u1) << cs;
                ASSERT_EQ(v0, v1) << cs;
            }
        }
        // Scaled down, converted through the small buffer: each sample is
        // the mean of its 2 x 2 source block.
        sp<KyvPixelFrameData> small = makeFrame(cs, 16, 8);
        ASSERT_TRUE(KyvUtils::cropScale420(src, rectOf(0, 0, 32, 16), small));
        int uSum = 0, vSum = 0;
        // Sample (3, 1) of the half-size frame covers source chroma columns 6 and 7 and rows 2 and
        // 3, which are the four samples summed here.
        for (int r = 2; r < 4; ++r) {
            for (int k = 6; k < 8; ++k) {
                uint8_t u0, v0;
                chromaAt(src, k, r, u0, v0);
                uSum += u0;
                vSum += v0;
            }
        }
        uint8_t u1, v1;
        chromaAt(small, 3, 1, u1, v1);
        EXPECT_NEAR(u1, (uSum + 2) / 4, 1) << cs;
        EXPECT_NEAR(v1, (vSum + 2) / 4, 1) << cs;
    }
    // Grey source into a colour frame: neutral chroma.
    sp<KyvPixelFrameData> grey = makeFrame(KYV_COLOR_SPACE_Y8, 32, 16);
    // Scaling a constant luma must give that constant again, so 90 can be checked without
    // tolerance. The value 128 is the zero point of both chroma components, which keeps grey grey.
    std::memset(lumaOf(grey), 90, 32 * 16);
    sp<KyvPixelFrameData> colour = makeFrame(KYV_COLOR_SPACE_NV12, 16, 8);
    ASSERT_TRUE(KyvUtils::cropScale420(grey, rectOf(0, 0, 32, 16), colour));
    uint8_t u, v;
    chromaAt(colour, 5, 3, u, v);
    EXPECT_EQ(u, 128);
    EXPECT_EQ(v, 128);
    EXPECT_EQ(lumaAt(colour, 7, 7), 90);
}

TEST(ImagingUtils, ScalerHQ420_GivesAFrameOfExactlyTheSizeAndStride) {
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 640, 480);
    fillChart(src);
    src->setTimestamp(1234);
    // An odd width and height with a stride wider than the row show that none of the three is
    // rounded to a convenient value.
    sp<KyvPixelFrameData> out = KyvUtils::scalerHQ420(src, 299, 301, 320);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getWidth(), 299);
    EXPECT_EQ(out->getHeight(), 301);
    EXPECT_EQ(out->getStride(), 320);
    EXPECT_EQ(out->getColorSpace(), KYV_COLOR_SPACE_NV12);
    EXPECT_EQ(out->getTimestamp(), 1234);
    // The centre of output pixel 150 maps to column 150.5 * 640 / 299 - 0.5 = 321.6 and to row
    // 150.5 * 480 / 301 - 0.5 = 239.5. The tolerance of 3 absorbs the fraction and the filtering.
    EXPECT_NEAR(lumaAt(out, 150, 150), chartLuma(321, 240, 640, 480), 3);
    // Into a given frame: its own size wins and it is returned.
    sp<KyvPixelFrameData> given = makeFrame(KYV_COLOR_SPACE_NV12, 160, 120);
    EXPECT_EQ(KyvUtils::scalerHQ420(src, 1, 1, 1, given), given);
    EXPECT_EQ(KyvUtils::scalerHQ420(src, 0, 10, 10), nullptr);
    EXPECT_EQ(KyvUtils::scalerHQ420(nullptr, 10, 10, 10), nullptr);
}

TEST(ImagingUtils, DownscaleImage_HalvesWhileTheShortSideStaysAt360AndGivesPlanarChroma) {
    // A halving is done only if the short side stays at 360 or more. 1080 goes to 540 and stops,
    // as 270 would be too small; 480 is not halved at all, yet the layout still becomes I420. 3000
    // goes through 1500 and 750 to 375, and the expected height is the even 374. The semiPlanar
    // flag keeps the NV21 layout of its source.
    struct Case {
        int32_t colorSpace, width, height, outWidth, outHeight;
        bool semiPlanar;
        int32_t outColorSpace;
    } cases[] = {
            {KYV_COLOR_SPACE_NV12, 1920, 1080, 960, 540, false, KYV_COLOR_SPACE_I420},
            {KYV_COLOR_SPACE_NV21, 1920, 1080, 960, 540, false, KYV_COLOR_SPACE_I420},
            {KYV_COLOR_SPACE_NV21, 1440, 1080, 720, 540, true, KYV_COLOR_SPACE_NV21},
            {KYV_COLOR_SPACE_NV12, 640, 480, 640, 480, false, KYV_COLOR_SPACE_I420},
            {KYV_COLOR_SPACE_NV12, 4000, 3000, 500, 374, false, KYV_COLOR_SPACE_I420},
    };
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> in = makeFrame(c.colorSpace, c.width, c.height);
        fillChart(in);
        in->setTimestamp(777);
        sp<KyvPixelFrameData> out;
        ASSERT_EQ(KyvUtils::downscaleImage(out, in, 4242, c.semiPlanar), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->getWidth(), c.outWidth);
        EXPECT_EQ(out->getHeight(), c.outHeight);
        EXPECT_EQ(out->getStride(), c.outWidth);
        EXPECT_EQ(out->getColorSpace(), c.outColorSpace);
        EXPECT_EQ(out->getFrameNumber(), 4242);
        EXPECT_EQ(out->getTimestamp(), 777);
        // U and V stay U and V whatever the layouts.
        const int cw = c.outWidth / 2, ch = c.outHeight / 2;
        uint8_t u, v;
        chromaAt(out, cw / 2, ch / 2, u, v);
        EXPECT_NEAR(u, chartU(cw / 2, ch / 2, cw, ch), 3) << c.width << " " << c.colorSpace;
        EXPECT_NEAR(v, chartV(cw / 2, ch / 2, cw, ch), 3) << c.width << " " << c.colorSpace;
        if (c.outColorSpace == KYV_COLOR_SPACE_I420) {
            // The second plane starts width x height / 4 bytes after the first.
            EXPECT_EQ(chromaOf(out)[(ch / 2) * cw + cw / 2 + cw * ch], v);
        }
    }
    sp<KyvPixelFrameData> out;
    // A null input is reported as 2, and the output pointer stays null.
    EXPECT_EQ(KyvUtils::downscaleImage(out, nullptr, 1, false), 2);
    EXPECT_EQ(out, nullptr);
}

TEST(ImagingUtils, DownscaleImage_WithAReusableFrame_WritesItWhenItFitsAndMatchesANewFrame) {
    sp<KyvPixelFrameData> in = makeFrame(KYV_COLOR_SPACE_NV21, 1920, 1080);
    fillChart(in);
    in->setTimestamp(555);
    sp<KyvPixelFrameData> fresh;
    // The result made without a reusable frame is the reference. A reused frame must end up with
    // the same picture bytes, so reuse can never be seen in the content.
    ASSERT_EQ(KyvUtils::downscaleImage(fresh, in, 9, false), 0);
    struct Case {
        const char* name;
        sp<KyvPixelFrameData> reusable;
        // Tells whether the very same frame object must come back. Size, stride and colour space
        // all have to match the 960 x 540 I420 result; one difference is enough to get another
        // frame.
        bool reused;
    } cases[] = {
            {"fits", makeFrame(KYV_COLOR_SPACE_I420, 960, 540), true},
            {"other stride", makeFrame(KYV_COLOR_SPACE_I420, 960, 540, 976), false},
            {"other colour space", makeFrame(KYV_COLOR_SPACE_NV21, 960, 540), false},
            {"other size", makeFrame(KYV_COLOR_SPACE_I420, 640, 480), false},
    };
    for (const Case& c : cases) {
        // The stale bytes and the old frame number stand for a frame that was used before. If the
        // call returned it without rewriting them, the comparisons below would fail.
        std::memset(lumaOf(c.reusable), 0xee, c.reusable->getLumaBuffer()->getSize());
        c.reusable->setFrameNumber(1);
        sp<KyvPixelFrameData> out;
        ASSERT_EQ(KyvUtils::downscaleImage(out, in, 9, false, c.reusable), 0) << c.name;
        EXPECT_EQ(out == c.reusable, c.reused) << c.name;
        EXPECT_EQ(out->getFrameNumber(), 9) << c.name;
        EXPECT_EQ(out->getTimestamp(), 555) << c.name;
        ASSERT_EQ(out->getStride(), 960) << c.name;
        EXPECT_EQ(0, std::memcmp(lumaOf(out), lumaOf(fresh), 960 * 540)) << c.name;
        // In I420 the two chroma planes lie one after the other, 480 x 270 bytes each, so 960 *
        // 540 / 2 covers both.
        EXPECT_EQ(0, std::memcmp(chromaOf(out), chromaOf(fresh), 960 * 540 / 2)) << c.name;
    }
}

TEST(ImagingUtils, CopyAndDownscaleImage_GivesTheCopyAndTheDownscaleOfTheCopy_OrLeavesBothToTheCaller) {
    struct Case {
        const char* name;
        int32_t colorSpace;
        int32_t width, height, stride;
        int32_t copyStride;  // the copy's stride (the source's unless a case differs)
        bool oneHalving;     // the downscale halves exactly once: done in one pass
    } cases[] = {
            {"1080p NV12", KYV_COLOR_SPACE_NV12, 1920, 1080, 1920, 1920, true},
            // 740 rows: the last strip holds 4 rows; padding on every row.
            {"NV21 with padding", KYV_COLOR_SPACE_NV21, 1280, 740, 1344, 1344, true},
            {"odd half height", KYV_COLOR_SPACE_NV12, 1440, 726, 1440, 1440, false},
            {"two halvings", KYV_COLOR_SPACE_NV12, 3840, 2160, 3840, 3840, false},
            {"luma only", KYV_COLOR_SPACE_Y8, 1920, 1080, 1920, 1920, false},
            {"copy of another stride", KYV_COLOR_SPACE_NV12, 1920, 1080, 1920, 1984, false},
    };
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> in = makeFrame(c.colorSpace, c.width, c.height, c.stride);
        const size_t lumaBytes = in->getLumaBuffer()->getSize();
        // Random bytes fill the padding as well as the picture, so the snapshots also prove that
        // the padding was copied.
        fillRandom(lumaOf(in), lumaBytes, 21);
        if (in->getChromaBuffer() != nullptr) fillRandom(chromaOf(in), in->getChromaBuffer()->getSize(), 22);
        in->setTimestamp(4321);
        sp<KyvPixelFrameData> copy = makeFrame(c.colorSpace, c.width, c.height, c.copyStride);
        // The reference frame gets the same fill. Bytes that neither copy writes are therefore
        // equal in both, and in the refused cases the fill proves that the copy was not started.
        fillFrame(copy, 0xee);
        // The source and the copy carry the same timestamp, so the check of the downscale's
        // timestamp holds whichever of the two it is taken from.
        copy->setTimestamp(4321);
        sp<KyvPixelFrameData> out;
        const int status = KyvUtils::copyAndDownscaleImage(copy, in, out, 77);
        if (!c.oneHalving) {
            EXPECT_EQ(status, -1) << c.name;
            EXPECT_EQ(out, nullptr) << c.name;
            EXPECT_EQ(lumaOf(copy)[0], 0xee) << c.name;
            continue;
        }
        ASSERT_EQ(status, 0) << c.name;
        ASSERT_NE(out, nullptr) << c.name;
        // The copy as a whole-frame copy makes it, padding included.
        sp<KyvPixelFrameData> reference = makeFrame(c.colorSpace, c.width, c.height, c.stride);
        fillFrame(reference, 0xee);
        ASSERT_EQ(reference->copyBuffers(in), 0) << c.name;
        EXPECT_EQ(snapshot(copy), snapshot(reference)) << c.name;
        // The downscale exactly as downscaleImage makes it from the copy.
        sp<KyvPixelFrameData> expected;
        // Doing the two steps separately, copy first and downscale second, gives the result that
        // the combined pass must match byte for byte, padding included.
        ASSERT_EQ(KyvUtils::downscaleImage(expected, reference, 77, false), 0) << c.name;
        EXPECT_EQ(out->getWidth(), expected->getWidth()) << c.name;
        EXPECT_EQ(out->getHeight(), expected->getHeight()) << c.name;
        EXPECT_EQ(out->getStride(), expected->getStride()) << c.name;
        EXPECT_EQ(out->getColorSpace(), expected->getColorSpace()) << c.name;
        EXPECT_EQ(out->getFrameType(), expected->getFrameType()) << c.name;
        EXPECT_EQ(out->getFrameNumber(), 77) << c.name;
        EXPECT_EQ(out->getTimestamp(), 4321) << c.name;
        EXPECT_EQ(snapshot(out), snapshot(expected)) << c.name;
    }
    // A frame whose chroma is held reduced is left to the caller too.
    sp<KyvPixelFrameData> reduced = makeFrame(KYV_COLOR_SPACE_NV12, 1920, 1080);
    reduced->setChromaDownsampled(true);
    sp<KyvPixelFrameData> out;
    // The size alone would qualify for the single pass; the flag on the source is what makes the
    // call return -1.
    EXPECT_EQ(KyvUtils::copyAndDownscaleImage(makeFrame(KYV_COLOR_SPACE_NV12, 1920, 1080), reduced, out, 1), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(ImagingUtils, CopyAndDownscaleImage_WhenAHalfIsAsked_GivesTheLumaHalvingOfTheDownscale) {
    // The half is one more halving of the downscale: 1920 x 1080 gives 960 x 540 and then 480 x
    // 270, while 1280 x 740 gives 640 x 370 and then 320 x 185. An offered frame of 480 x 272 or
    // in NV12 must therefore not be written over.
    struct Case {
        const char* name;
        int32_t colorSpace;
        int32_t width, height, stride;
        // A frame offered for the half: its geometry decides whether it is written over.
        int32_t reusableWidth, reusableHeight, reusableColorSpace;
        bool reused;
    } cases[] = {
            {"1080p, none offered", KYV_COLOR_SPACE_NV12, 1920, 1080, 1920, 0, 0, 0, false},
            {"1080p, matching", KYV_COLOR_SPACE_NV12, 1920, 1080, 1920, 480, 270, KYV_COLOR_SPACE_I420, true},
            {"1080p, other size", KYV_COLOR_SPACE_NV12, 1920, 1080, 1920, 480, 272, KYV_COLOR_SPACE_I420, false},
            {"1080p, other colour space", KYV_COLOR_SPACE_NV12, 1920, 1080, 1920, 480, 270, KYV_COLOR_SPACE_NV12,
             false},
            // An odd number of half rows (185); the last strip gives two downscaled rows; padding.
            {"NV21 with padding", KYV_COLOR_SPACE_NV21, 1280, 740, 1344, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> in = makeFrame(c.colorSpace, c.width, c.height, c.stride);
        fillRandom(lumaOf(in), in->getLumaBuffer()->getSize(), 31);
        fillRandom(chromaOf(in), in->getChromaBuffer()->getSize(), 32);
        in->setTimestamp(4321);
        sp<KyvPixelFrameData> reusable;
        // A reusable width of 0 means that no frame is offered, and the null pointer is passed on
        // as it is.
        if (c.reusableWidth > 0) {
            reusable = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, in->getFrameType(),
                                                         c.reusableColorSpace, 5, c.reusableWidth,
                                                         c.reusableHeight, c.reusableWidth);
            ASSERT_NE(reusable, nullptr) << c.name;
            // Neither this timestamp nor the 0xee bytes may remain if the frame is reused. The
            // checks below expect a timestamp of 0 and the freshly computed luma.
            reusable->setTimestamp(99);
            std::memset(lumaOf(reusable), 0xee, reusable->getLumaBuffer()->getSize());
        }
        sp<KyvPixelFrameData> copy = makeFrame(c.colorSpace, c.width, c.height, c.stride);
        sp<KyvPixelFrameData> out;
        sp<KyvPixelFrameData> half;
        ASSERT_EQ(KyvUtils::copyAndDownscaleImage(copy, in, out, 77, nullptr, &half, reusable), 0) << c.name;
        ASSERT_NE(out, nullptr) << c.name;
        ASSERT_NE(half, nullptr) << c.name;
        EXPECT_EQ(half == reusable, c.reused) << c.name;
        const int32_t width = out->getWidth() / 2;
        const int32_t height = out->getHeight() / 2;
        EXPECT_EQ(half->getWidth(), width) << c.name;
        EXPECT_EQ(half->getHeight(), height) << c.name;
        EXPECT_EQ(half->getStride(), width) << c.name;
        EXPECT_EQ(half->getColorSpace(), out->getColorSpace()) << c.name;
        EXPECT_EQ(half->getFrameType(), out->getFrameType()) << c.name;
        EXPECT_EQ(half->getFrameNumber(), 77) << c.name;
        // Unlike the downscale, the half does not take over the source's 4321. A reused frame must
        // have its old 99 replaced by 0 too.
        EXPECT_EQ(half->getTimestamp(), 0) << c.name;
        std::vector<uint8_t> expected(static_cast<size_t>(width) * height);
        // The expected luma is computed from the downscale that the same call returned, not from
        // the source. This pins the half to that exact picture; its chroma is not part of the
        // comparison.
        ASSERT_EQ(KyvQuorinFrameMetaData::downScaleLuma2x(expected.data(), lumaOf(out), out->getStride(), width,
                                                          height),
                  0)
                << c.name;
        EXPECT_EQ(std::vector<uint8_t>(lumaOf(half), lumaOf(half) + expected.size()), expected) << c.name;
    }
    // Where the pass is left to the caller, no half is made either.
    sp<KyvPixelFrameData> out;
    sp<KyvPixelFrameData> half;
    // 3840 x 2160 needs two halvings, so the call returns -1 before there is a downscale to take a
    // half from.
    EXPECT_EQ(KyvUtils::copyAndDownscaleImage(makeFrame(KYV_COLOR_SPACE_NV12, 3840, 2160),
                                              makeFrame(KYV_COLOR_SPACE_NV12, 3840, 2160), out, 1, nullptr, &half),
              -1);
    EXPECT_EQ(half, nullptr);
}

TEST(ImagingUtils, DownscaleToFitDimensions_ScalesTheCentredPartOfTheTargetAspect) {
    // The target is 4:3, so 1080 rows go with 1440 columns and (1920 - 1440) / 2 = 240 columns are
    // cut on each side. The scale is 4.5: the last output column, 319, is centred near 240 + 319.5
    // * 4.5 = 1677. The differing colour spaces also check that U and V are not swapped.
    sp<KyvPixelFrameData> in = makeFrame(KYV_COLOR_SPACE_NV12, 1920, 1080);
    fillChart(in);
    sp<KyvPixelFrameData> out = makeFrame(KYV_COLOR_SPACE_NV21, 320, 240);
    ASSERT_EQ(KyvUtils::downscaleToFitDimensions(in, out), 0);
    // The 1440 x 1080 centre: output column 0 shows source column 240 on.
    EXPECT_NEAR(lumaAt(out, 0, 120), chartLuma(242, 540, 1920, 1080), 3);
    EXPECT_NEAR(lumaAt(out, 319, 120), chartLuma(1677, 540, 1920, 1080), 3);
    uint8_t u, v;
    chromaAt(out, 80, 60, u, v);
    EXPECT_NEAR(u, chartU(480, 270, 960, 540), 3);
    EXPECT_NEAR(v, chartV(480, 270, 960, 540), 3);
}

TEST(ImagingUtils, Rotate420_QuarterTurns_MatchTurningEachPlane) {
    for (int32_t cs : {KYV_COLOR_SPACE_NV12, KYV_COLOR_SPACE_NV21}) {
        for (int turns = 1; turns <= 3; ++turns) {
            // A quarter turn in either direction exchanges width and height, and a half turn keeps
            // them.
            const bool swaps = turns != 2;
            sp<KyvPixelFrameData> src = makeFrame(cs, 64, 48, 70);
            // The stride of 70 leaves 6 bytes after each 64-pixel row. Random content makes a
            // misplaced pixel, or padding taken for picture, show up in the comparison.
            fillRandom(lumaOf(src), 70 * 48, 11);
            fillRandom(chromaOf(src), 70 * 24, 12);
            sp<KyvPixelFrameData> dst = makeFrame(cs, swaps ? 48 : 64, swaps ? 64 : 48);
            ASSERT_TRUE(KyvUtils::rotate420(src, dst, rectOf(0, 0, 64, 48), 90.0f * turns));
            std::vector<uint8_t> y(64 * 48), c(64 * 24);
            ASSERT_EQ(KyvCvUtils::rotateImageu8(lumaOf(src), 64, 48, 70, y.data(), 0, turns), 0);
            // Chroma is turned as 32 x 24 pairs. Turning it as 64 single bytes per row would
            // separate U from V.
            ASSERT_EQ(KyvCvUtils::rotateImageInterleavedu8(chromaOf(src), 32, 24, 70, c.data(), 0, turns), 0);
            EXPECT_EQ(0, std::memcmp(lumaOf(dst), y.data(), y.size())) << turns;
            EXPECT_EQ(0, std::memcmp(chromaOf(dst), c.data(), c.size())) << turns;
        }
    }
    // Through the general path (a destination one pixel larger on each
    // side), a quarter turn still moves whole pixels; the new border is fill.
    sp<KyvPixelFrameData> sq = makeFrame(KYV_COLOR_SPACE_NV12, 32, 32);
    fillRandom(lumaOf(sq), 32 * 32, 3);
    fillRandom(chromaOf(sq), 32 * 16, 4);
    sp<KyvPixelFrameData> out = makeFrame(KYV_COLOR_SPACE_NV12, 34, 34, 40);
    // Turning by -270 degrees ends in the same position as turning by 90, so the reference below
    // is made with one quarter turn.
    ASSERT_TRUE(KyvUtils::rotate420(sq, out, rectOf(0, 0, 32, 32), -270.0f));
    std::vector<uint8_t> y(32 * 32);
    ASSERT_EQ(KyvCvUtils::rotateImageu8(lumaOf(sq), 32, 32, 32, y.data(), 0, 1), 0);
    for (int r = 1; r <= 32; ++r) {
        // The 32 x 32 picture sits centred in the 34 x 34 frame, one pixel in from each side.
        // Output row r, from column 1 on, must equal row r - 1 of the reference.
        ASSERT_EQ(0, std::memcmp(lumaOf(out) + r * 40 + 1, y.data() + (r - 1) * 32, 32)) << r;
    }
    EXPECT_EQ(lumaAt(out, 0, 0), 0);
    EXPECT_EQ(lumaAt(out, 33, 20), 0);
}

TEST(ImagingUtils, Rotate420ThenCalcRotationCrop_CropHoldsOnlyPicture) {
    for (float angle : {3.0f, -7.5f, 20.0f}) {
        sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_NV12, 400, 300);
        // The source is a single flat colour, so any interpolation between picture pixels gives
        // the same values again. A different value inside the crop can only come from the fill
        // around the turned picture.
        std::memset(lumaOf(src), 200, 400 * 300);
        for (int i = 0; i < 400 * 150; i += 2) {
            chromaOf(src)[i] = 60;
            chromaOf(src)[i + 1] = 190;
        }
        sp<KyvPixelFrameData> dst = makeFrame(KYV_COLOR_SPACE_NV12, 400, 300);
        const Kyv_Rect_t full = rectOf(0, 0, 400, 300);
        ASSERT_TRUE(KyvUtils::rotate420(src, dst, full, angle));
        Kyv_Rect_t scratch;
        // The crop must be computed with the same angle and the same full rectangle as the
        // rotation, otherwise it says nothing about where the turned picture lies.
        const Kyv_Rect_t crop = KyvUtils::calcRotationCrop(angle, full, full, scratch, true);
        ASSERT_GT(crop.width, 0);
        // Even edges let the chroma loop below halve the coordinates without reaching half a
        // sample outside the crop. Rounding to even also shifts the aspect slightly, which the
        // tolerance of 0.01 allows for.
        EXPECT_EQ(crop.left % 2, 0);
        EXPECT_EQ(crop.top % 2, 0);
        EXPECT_EQ(crop.right, crop.left + crop.width);
        EXPECT_NEAR(static_cast<double>(crop.width) / crop.height, 4.0 / 3.0, 0.01);
        for (int y = crop.top; y < crop.bottom; ++y)
            for (int x = crop.left; x < crop.right; ++x) ASSERT_EQ(lumaAt(dst, x, y), 200) << angle;
        for (int r = crop.top / 2; r < crop.bottom / 2; ++r) {
            for (int k = crop.left / 2; k < crop.right / 2; ++k) {
                uint8_t u, v;
                chromaAt(dst, k, r, u, v);
                ASSERT_EQ(u, 60);
                ASSERT_EQ(v, 190);
            }
        }
        // The corners lost their picture.
        EXPECT_EQ(lumaAt(dst, 0, 0), 0);
        EXPECT_EQ(lumaAt(dst, 399, 299), 0);
    }
}

TEST(ImagingUtils, CalcRotationCrop_HandComputedCases) {
    // The expected numbers fit a margin rounded up to an even value on both sides. At 5 degrees
    // the width is 4000 * 0.898957 = 3595.8, the margin 202.1 becomes 204, and 4000 - 408 = 3592
    // remains. At 45 degrees 707.1 leaves 146.4, which becomes 148, and 704 remains. The sign of
    // the angle makes no difference.
    struct Case {
        float angle;
        Kyv_Rect_t full, roi;
        bool keepAspect;
        Kyv_Rect_t expected;
    } cases[] = {
            {0.0f, rectOf(0, 0, 4000, 3000), rectOf(0, 0, 4000, 3000), true, rectOf(0, 0, 4000, 3000)},
            {0.0f, rectOf(0, 0, 4000, 3000), rectOf(1000, 750, 2000, 1500), true, rectOf(1000, 750, 2000, 1500)},
            // k = min(4000 / (4000 cos 5 + 3000 sin 5), 3000 / (4000 sin 5 + 3000 cos 5)) = 0.898957
            {5.0f, rectOf(0, 0, 4000, 3000), rectOf(0, 0, 4000, 3000), true, rectOf(204, 152, 3592, 2696)},
            {-5.0f, rectOf(0, 0, 4000, 3000), rectOf(0, 0, 4000, 3000), true, rectOf(204, 152, 3592, 2696)},
            // A square turned by 45 degrees holds a square of side 1000 / sqrt(2).
            {45.0f, rectOf(0, 0, 1000, 1000), rectOf(0, 0, 1000, 1000), false, rectOf(148, 148, 704, 704)},
            {45.0f, rectOf(0, 0, 1000, 1000), rectOf(0, 0, 1000, 1000), true, rectOf(148, 148, 704, 704)},
    };
    for (const Case& c : cases) {
        Kyv_Rect_t scratch;
        const Kyv_Rect_t r = KyvUtils::calcRotationCrop(c.angle, c.full, c.roi, scratch, c.keepAspect);
        EXPECT_EQ(r.left, c.expected.left) << c.angle;
        EXPECT_EQ(r.top, c.expected.top) << c.angle;
        EXPECT_EQ(r.width, c.expected.width) << c.angle;
        EXPECT_EQ(r.height, c.expected.height) << c.angle;
        EXPECT_EQ(r.bottom, c.expected.top + c.expected.height) << c.angle;
    }
    // Largest area of a long thin region turned slightly: wider than the
    // aspect-keeping answer.
    Kyv_Rect_t scratch;
    // Keeping 4:1 allows a scale of about 0.595, roughly 2382 x 595 or 1.42 million pixels.
    // Without that condition about 2879 x 508 fits, or 1.46 million. The gain is only some 3
    // percent, so coarser rounding of the crop could upset this comparison.
    const Kyv_Rect_t keep = KyvUtils::calcRotationCrop(10.0f, rectOf(0, 0, 4000, 1000), rectOf(0, 0, 4000, 1000), scratch, true);
    const Kyv_Rect_t area = KyvUtils::calcRotationCrop(10.0f, rectOf(0, 0, 4000, 1000), rectOf(0, 0, 4000, 1000), scratch, false);
    EXPECT_GT(static_cast<int64_t>(area.width) * area.height, static_cast<int64_t>(keep.width) * keep.height);
    // An unusable full rectangle gives a crop of width 0, which is what a caller has to test for.
    const Kyv_Rect_t bad = KyvUtils::calcRotationCrop(5.0f, rectOf(0, 0, 0, 10), rectOf(0, 0, 4, 4), scratch, true);
    EXPECT_EQ(bad.width, 0);
}

TEST(ImagingUtils, RotateImageY8_TurnsTheRectangleIntoANewGreyFrame) {
    sp<KyvPixelFrameData> src = makeFrame(KYV_COLOR_SPACE_Y8, 6, 4, 8);
    // Each value encodes its position as 10 * y + x, so the expected bytes can be read as
    // coordinates: 12 is row 1, column 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) lumaOf(src)[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
    // Rectangle 2..4 x 0..1:  2 3 4 / 12 13 14, turned clockwise.
    sp<KyvPixelFrameData> out = KyvUtils::rotateImageY8(src, 90, rectOf(2, 0, 3, 2));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getWidth(), 2);
    EXPECT_EQ(out->getHeight(), 3);
    EXPECT_EQ(out->getColorSpace(), KYV_COLOR_SPACE_Y8);
    const uint8_t expected[6] = {12, 2, 13, 3, 14, 4};
    EXPECT_EQ(0, std::memcmp(lumaOf(out), expected, 6));
    // A default rectangle stands for the whole frame. After a half turn the last pixel, row 3 and
    // column 5, comes first, hence 35. An angle that is not a multiple of 90 gives null.
    sp<KyvPixelFrameData> whole = KyvUtils::rotateImageY8(src, 180, Kyv_Rect_t{});
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(lumaAt(whole, 0, 0), 35);
    EXPECT_EQ(KyvUtils::rotateImageY8(src, 45, Kyv_Rect_t{}), nullptr);
}

TEST(ImagingUtils, Padding_FillsOrExtendsEverythingOutsideTheRectangle) {
    sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 16, 12, 20);
    fillChart(f);
    const std::vector<uint8_t> original = snapshot(f);
    const Kyv_Rect_t r = rectOf(3, 2, 8, 6);
    ASSERT_EQ(KyvUtils::pixelPadLuma(f, r, 0), 0);
    // Both bytes of the fill value are 128, so the result is neutral whichever byte goes to U and
    // whichever to V.
    ASSERT_EQ(KyvUtils::pixelPadChroma(f, r, 0x8080), 0);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 3 && x < 11 && y >= 2 && y < 8;
            ASSERT_EQ(lumaAt(f, x, y), inside ? original[y * 20 + x] : 0) << x << "," << y;
        }
    }
    uint8_t u, v;
    chromaAt(f, 0, 0, u, v);
    EXPECT_EQ(u, 128);
    chromaAt(f, 1, 1, u, v);  // covers luma pixel (3, 2): kept
    // The index skips 20 * 12 luma bytes, then one chroma row of 20 and one pair of 2. The sample
    // covers columns 2 and 3, and column 3 is inside the rectangle, so one covered pixel is enough
    // to keep it.
    EXPECT_EQ(u, original[20 * 12 + 20 * 1 + 2]);

    // The fills above have overwritten the border, so the chart is drawn again; it gives the same
    // bytes, and the original snapshot stays valid as the reference.
    fillChart(f);
    ASSERT_EQ(KyvUtils::pixelPadFrame(f, r), 0);
    // Outside pixels take the value of the nearest pixel of the rectangle, which spans columns 3
    // to 10 and rows 2 to 7. The corner (0, 0) takes (3, 2) and (15, 11) takes (10, 7), while (5,
    // 11) keeps its column and takes row 7.
    EXPECT_EQ(lumaAt(f, 0, 0), original[2 * 20 + 3]);
    EXPECT_EQ(lumaAt(f, 15, 11), original[7 * 20 + 10]);
    EXPECT_EQ(lumaAt(f, 0, 5), original[5 * 20 + 3]);
    EXPECT_EQ(lumaAt(f, 5, 11), original[7 * 20 + 5]);
    // The rectangle starts at column 20 of a 16-pixel-wide frame, so there is no edge pixel to
    // extend and the call returns 2.
    EXPECT_EQ(KyvUtils::pixelPadFrame(f, rectOf(20, 0, 4, 4)), 2);
    EXPECT_EQ(KyvUtils::pixelPadLuma(nullptr, 16, 16, 12, r, 0), 2);
}

TEST(ImagingUtils, DrawBox_NV21_ColoursTheOutlineClippedAndNothingElse) {
    const int w = 32, h = 24;
    std::vector<uint8_t> luma(w * h, 50), chroma(w * h / 2, 128);
    uint8_t c0 = 0, c1 = 0, c2 = 0;
    KyvUtils::mapColor(0, c0, c1, c2);
    EXPECT_EQ(c0, 82);
    ASSERT_EQ(KyvUtils::drawBox_NV21(luma.data(), chroma.data(), 4, 4, 10, 8, 2, w, h, w, w, c0, c1, c2), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The box is 10 x 8 at (4, 4), so it ends before column 14 and row 12. A line
            // thickness of 2, drawn inwards, leaves the hole from column 6 to 11 and row 6 to 9.
            const bool inBox = x >= 4 && x < 14 && y >= 4 && y < 12;
            const bool inHole = x >= 6 && x < 12 && y >= 6 && y < 10;
            ASSERT_EQ(luma[y * w + x], inBox && !inHole ? c0 : 50) << x << "," << y;
        }
    }
    // Chroma row 2, bytes 4 and 5, is the pair for luma columns 4 and 5 in rows 4 and 5, the
    // corner of the outline. c1 goes into the first byte of a pair and c2 into the second.
    EXPECT_EQ(chroma[2 * w + 4], c1);
    EXPECT_EQ(chroma[2 * w + 5], c2);
    EXPECT_EQ(chroma[4 * w + 8], 128);  // inside the hole
    // Partly outside: clipped, no stray writes.
    std::vector<uint8_t> small(8 * 8, 1);
    // The box runs from -5 to 6 in both directions, so its left and top lines lie outside and just
    // columns 5 and 6 and rows 5 and 6 are drawn. Pixel (0, 0) is in the hole and (7, 7) is beyond
    // the box. With a null chroma pointer the luma is still drawn.
    ASSERT_EQ(KyvUtils::drawBox_NV21(small.data(), nullptr, -5, -5, 12, 12, 2, 8, 8, 8, 8, 9, 0, 0), 0);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[6], 9);
    EXPECT_EQ(small[6 * 8], 9);
    EXPECT_EQ(small[7 * 8 + 7], 1);
    ASSERT_EQ(KyvUtils::drawBorder_NV21(small.data(), nullptr, 1, 8, 8, 8, 8, 7, 0, 0), 0);
    EXPECT_EQ(small[7 * 8 + 7], 7);
    EXPECT_EQ(small[3 * 8 + 3], 1);
    // A thickness of 0 is refused with 2, not treated as an empty drawing.
    EXPECT_EQ(KyvUtils::drawBox_NV21(small.data(), nullptr, 0, 0, 4, 4, 0, 8, 8, 8, 8, 7, 0, 0), 2);
    // Unknown colours leave the bytes.
    c0 = 1;
    KyvUtils::mapColor(99, c0, c1, c2);
    EXPECT_EQ(c0, 1);
}

TEST(ImagingUtils, Copy2D_CopiesRowsBetweenStrides) {
    const uint8_t src[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    uint8_t dst[10] = {};
    // The arguments after the pointers are the source stride 4, the destination stride 5, the row
    // width 3 and 2 rows. The second row therefore lands at byte 5, and the two bytes after each
    // destination row stay as they were.
    ASSERT_EQ(KyvUtils::copy2D(src, dst, 4, 5, 3, 2), 0);
    const uint8_t expected[10] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0};
    EXPECT_EQ(0, std::memcmp(dst, expected, 10));
    // A stride of 2 is shorter than the 3-byte row, so rows would overlap; the call refuses with
    // 2.
    EXPECT_EQ(KyvUtils::copy2D(src, dst, 2, 5, 3, 2), 2);
}

}  // namespace
}  // namespace kyv
