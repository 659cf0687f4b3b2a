// Tests of JPEG encoding: a 12-megapixel chart through crop, scale, rotation and JPEG; bounded output; grey, comment, chroma orders and odd sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "ImagingTestUtils.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

using namespace imaging_test;

// Sets the size and the edges together so that they agree. The right and bottom edges are
// exclusive: left 400 and width 3200 give right 3600.
Kyv_Rect_t cropRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    Kyv_Rect_t r;
    r.left = left;
    r.top = top;
    r.width = width;
    r.height = height;
    r.right = left + width;
    r.bottom = top + height;
    return r;
}

// Largest and mean absolute difference of two equally long byte lists.
struct Error {
    int worst = 0;
    double mean = 0.0;
};

// Runs a frame through four operations and compares the decoded picture with values computed
// directly from the chart, so an error in any step, such as a shift by one pixel or a wrong turn,
// shows in the difference.
TEST(ImagingJpeg, ChartThroughCropScaleRotateAndJpeg_DecodesCloseToTheSource) {
    sp<KyvPixelFrameData> chart = makeFrame(KYV_COLOR_SPACE_NV12, 4000, 3000);
    ASSERT_NE(chart, nullptr);
    fillChart(chart);

    // Crop 3200 x 2400 at (400, 300), halve, turn clockwise, encode.
    sp<KyvPixelFrameData> cropped = makeFrame(KYV_COLOR_SPACE_NV12, 3200, 2400);
    ASSERT_TRUE(KyvUtils::crop420(chart, cropRect(400, 300, 3200, 2400), cropped));
    sp<KyvPixelFrameData> scaled = makeFrame(KYV_COLOR_SPACE_NV12, 1600, 1200);
    // The scale is exactly one half, so each result pixel corresponds to one 2 x 2 block and the
    // expected value can be computed by hand.
    ASSERT_TRUE(KyvUtils::cropScale420(cropped, cropRect(0, 0, 3200, 2400), scaled));
    sp<KyvPixelFrameData> turned = makeFrame(KYV_COLOR_SPACE_NV12, 1200, 1600);
    // The rectangle is given in source coordinates, 1600 x 1200; the target has the sides swapped.
    ASSERT_TRUE(KyvUtils::rotate420(scaled, turned, cropRect(0, 0, 1600, 1200), 90.0f));
    sp<KyvAdvBuffer> jpeg;
    int32_t size = 0;
    ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(turned, 95, 0, jpeg, size, false));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->getSize(), static_cast<size_t>(size));

    Decoded d;
    ASSERT_TRUE(decode(jpeg->getData(), static_cast<size_t>(size), d));
    ASSERT_EQ(d.width, 1200);
    ASSERT_EQ(d.height, 1600);
    ASSERT_EQ(d.subsamp, TJSAMP_420);

    // Pixel (x, y) of the result is the 2 x 2 mean of the chart at column
    // 400 + 2y and row 300 + 2 (1199 - x): the turn is clockwise.
    Error luma;
    for (int y = 0; y < 1600; ++y) {
        for (int x = 0; x < 1200; ++x) {
            // For result pixel (0, 0) this gives column 400 and row 2698, the lower left of the
            // crop, which a clockwise turn brings to the upper left.
            const int sx = 400 + 2 * y;
            const int sy = 300 + 2 * (1199 - x);
            // Adding 2 before dividing by 4 rounds the mean to the nearest value.
            const int expected = (lumaAt(chart, sx, sy) + lumaAt(chart, sx + 1, sy) +
                                  lumaAt(chart, sx, sy + 1) + lumaAt(chart, sx + 1, sy + 1) + 2) / 4;
            const int e = std::abs(expected - d.y[static_cast<size_t>(y) * 1200 + x]);
            luma.worst = std::max(luma.worst, e);
            luma.mean += e;
        }
    }
    // Until here mean holds the plain sum of the errors.
    luma.mean /= 1200.0 * 1600.0;
    EXPECT_LT(luma.mean, 1.0);
    EXPECT_LE(luma.worst, 6);

    // The mean bound catches a small error spread over the picture, and the worst value catches a
    // single bad spot or edge.
    Error chroma;
    for (int cy = 0; cy < 800; ++cy) {
        for (int cx = 0; cx < 600; ++cx) {
            // The same mapping in chroma samples, with the crop offsets halved: 400 / 2 = 200 and
            // 300 / 2 = 150. One result sample covers 2 x 2 chart samples.
            const int k = 200 + 2 * cy;
            const int r = 150 + 2 * (599 - cx);
            int u = 0, v = 0;
            for (int dr = 0; dr < 2; ++dr) {
                for (int dk = 0; dk < 2; ++dk) {
                    uint8_t su, sv;
                    chromaAt(chart, k + dk, r + dr, su, sv);
                    u += su;
                    v += sv;
                }
            }
            const size_t i = static_cast<size_t>(cy) * 600 + cx;
            // Takes the larger of the U and V errors, so swapped or damaged chroma in either plane
            // counts.
            const int e = std::max(std::abs((u + 2) / 4 - d.u[i]), std::abs((v + 2) / 4 - d.v[i]));
            chroma.worst = std::max(chroma.worst, e);
            chroma.mean += e;
        }
    }
    chroma.mean /= 600.0 * 800.0;
    EXPECT_LT(chroma.mean, 1.0);
    EXPECT_LE(chroma.worst, 4);
}

TEST(ImagingJpeg, JpegEncodePlanes_WhenOutputDoesNotFit_FailsWithoutWritingPastTheBuffer) {
    // Noise barely compresses; 64 x 64 needs far more than 600 bytes.
    std::vector<uint8_t> luma(64 * 64), chroma(64 * 32);
    fillRandom(luma.data(), luma.size(), 21);
    fillRandom(chroma.data(), chroma.size(), 22);
    // 8 bytes cannot hold even the headers, while 3000 bytes are still fewer than this noise
    // needs, as the last part of the test confirms.
    for (size_t capacity : {8, 600, 3000}) {
        // The guard page behind the buffer turns a write past the capacity into a crash.
        GuardedBuffer out(capacity);
        size_t written = 12345;
        EXPECT_EQ(KyvUtils::jpegEncodePlanes(luma.data(), 64, chroma.data(), 64, out.data(), capacity,
                                             64, 64, KYV_COLOR_SPACE_NV12, 95, 99, written),
                  KYV_FAILED)
                << capacity;
        // A failed call leaves the caller's length as it was.
        EXPECT_EQ(written, 12345u);
    }
    // The size from jpegMaxSize must be enough even for noise, which is close to the worst input
    // for JPEG.
    const size_t bound = KyvUtils::jpegMaxSize(64, 64, false);
    GuardedBuffer out(bound);
    size_t written = 0;
    ASSERT_EQ(KyvUtils::jpegEncodePlanes(luma.data(), 64, chroma.data(), 64, out.data(), bound, 64,
                                         64, KYV_COLOR_SPACE_NV12, 95, 99, written),
              KYV_OK);
    EXPECT_GT(written, 3000u);
    EXPECT_LE(written, bound);
}

// Grey output comes about in two ways: from a Y8 frame, which has no chroma, and from an NV12
// frame whose chroma is ignored on request.
TEST(ImagingJpeg, JpegEncodeToBuffer_WhenGreyIsAsked_WritesOneComponent) {
    struct Case {
        int32_t colorSpace;
        bool lumaOnly;
    } cases[] = {{KYV_COLOR_SPACE_Y8, false}, {KYV_COLOR_SPACE_NV12, true}};
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> f = makeFrame(c.colorSpace, 96, 64);
        fillChart(f);
        sp<KyvAdvBuffer> jpeg;
        int32_t size = 0;
        ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(f, 95, 0, jpeg, size, c.lumaOnly));
        Decoded d;
        ASSERT_TRUE(decode(jpeg->getData(), static_cast<size_t>(size), d));
        EXPECT_EQ(d.subsamp, TJSAMP_GRAY);
        // Column 50 of row 32 in rows of 96. One sample within 3 levels shows that luma was
        // encoded and not just a grey header written.
        EXPECT_NEAR(d.y[32 * 96 + 50], lumaAt(f, 50, 32), 3);
    }
}

TEST(ImagingJpeg, JpegEncodeToBuffer_WhenTimestampIsGiven_RecordsItInAComment) {
    sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 64, 48);
    fillChart(f);
    sp<KyvAdvBuffer> jpeg;
    int32_t size = 0;
    ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(f, 90, 123456789, jpeg, size, false));
    const uint8_t* b = jpeg->getData();
    const std::string text = "timestamp=123456789";
    // The two start bytes, the two marker bytes and the two length bytes come before the text, so
    // this check keeps the reads below inside the file.
    ASSERT_GT(size, 6 + static_cast<int32_t>(text.size()));
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xD8);
    EXPECT_EQ(b[2], 0xFF);
    EXPECT_EQ(b[3], 0xFE);
    // The length is stored high byte first and includes itself: 19 characters + 2 = 21.
    EXPECT_EQ((b[4] << 8) | b[5], static_cast<int>(text.size() + 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 6), text.size()), text);
    // The added segment must not stop a decoder from reading the file.
    Decoded d;
    EXPECT_TRUE(decode(b, static_cast<size_t>(size), d));
    // Without a timestamp the encoder's own segments follow the start marker.
    ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(f, 90, 0, jpeg, size, false));
    // Byte 3 is the code of the first marker after the start marker; 0xFE would mean a comment.
    EXPECT_NE(jpeg->getData()[3], 0xFE);
}

// The three layouts store the same chart in different chroma orders, so the files must be equal
// byte for byte. The timestamp is the same in each call, since it becomes part of the file.
TEST(ImagingJpeg, JpegEncodeToBuffer_WhenChromaOrderOrLayoutDiffers_WritesTheSamePicture) {
    std::vector<uint8_t> reference;
    for (int32_t cs : {KYV_COLOR_SPACE_NV12, KYV_COLOR_SPACE_NV21, KYV_COLOR_SPACE_I420}) {
        sp<KyvPixelFrameData> f = makeFrame(cs, 80, 40, 96);
        fillChart(f);
        sp<KyvAdvBuffer> jpeg;
        int32_t size = 0;
        ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(f, 95, 5, jpeg, size, false)) << cs;
        std::vector<uint8_t> bytes(jpeg->getData(), jpeg->getData() + size);
        // The first pass, NV12, supplies the reference; NV21 and I420 are compared with it.
        if (reference.empty()) {
            reference = bytes;
        } else {
            EXPECT_EQ(bytes, reference) << cs;
        }
    }
}

TEST(ImagingJpeg, JpegEncodePlanes_WhenSizesAreOddAndPlanesEndAtAPage_EncodesWithoutOverreading) {
    struct Case {
        int width, height, pad;
    } cases[] = {{33, 17, 0}, {1, 1, 0}, {15, 9, 3}, {129, 31, 1}};
    for (const Case& c : cases) {
        const int stride = c.width + c.pad;
        // Rounds up, so that an odd last column or row still has chroma: 33 x 17 gives 17 x 9
        // samples.
        const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
        // A row of pairs takes 2 * cw bytes, which for an odd width is one more than the luma row:
        // 34 for a width of 33.
        const int cstride = 2 * cw + c.pad;
        // Both planes end at a guard page, so an encoder that read whole blocks beyond the image
        // would crash instead of passing unnoticed.
        GuardedBuffer luma(planeSpan(stride, c.width, c.height));
        GuardedBuffer chroma(planeSpan(cstride, 2 * cw, ch));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) luma.data()[y * stride + x] = chartLuma(x, y, c.width, c.height);
        for (int r = 0; r < ch; ++r) {
            for (int k = 0; k < cw; ++k) {
                chroma.data()[r * cstride + 2 * k] = chartU(k, r, cw, ch);
                chroma.data()[r * cstride + 2 * k + 1] = chartV(k, r, cw, ch);
            }
        }
        const size_t bound = KyvUtils::jpegMaxSize(c.width, c.height, false);
        std::vector<uint8_t> out(bound);
        size_t written = 0;
        ASSERT_EQ(KyvUtils::jpegEncodePlanes(luma.data(), stride, chroma.data(), cstride, out.data(),
                                             bound, c.width, c.height, KYV_COLOR_SPACE_NV12, 95, 0,
                                             written),
                  KYV_OK)
                << c.width << "x" << c.height;
        Decoded d;
        ASSERT_TRUE(decode(out.data(), written, d));
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        // The first samples only need to be close, since JPEG is lossy. The first chroma byte is U
        // in NV12, hence the comparison with d.u.
        EXPECT_NEAR(d.y[0], luma.data()[0], 4);
        EXPECT_NEAR(d.u[0], chroma.data()[0], 4);
    }
}

// Covers a missing frame, qualities just outside 1 to 100, missing chroma and a refused colour
// space. The null buffer and the size of -1 must come through the three failed calls unchanged.
TEST(ImagingJpeg, BadInput_IsRefusedAndLeavesTheOutputs) {
    sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 16, 16);
    fillChart(f);
    sp<KyvAdvBuffer> jpeg;
    int32_t size = -1;
    EXPECT_FALSE(KyvUtils::jpegEncodeToBuffer(nullptr, 95, 0, jpeg, size, false));
    EXPECT_FALSE(KyvUtils::jpegEncodeToBuffer(f, 0, 0, jpeg, size, false));
    EXPECT_FALSE(KyvUtils::jpegEncodeToBuffer(f, 101, 0, jpeg, size, false));
    EXPECT_EQ(jpeg, nullptr);
    EXPECT_EQ(size, -1);
    // 64 bytes are too few for a JPEG file, yet the status expected is KYV_INVALID_OPERATION and
    // not KYV_FAILED: bad arguments must be reported ahead of the lack of space.
    uint8_t out[64];
    size_t written = 0;
    EXPECT_EQ(KyvUtils::jpegEncodePlanes(lumaOf(f), 16, nullptr, 16, out, sizeof(out), 16, 16,
                                         KYV_COLOR_SPACE_NV12, 95, 0, written), KYV_INVALID_OPERATION);
    EXPECT_EQ(KyvUtils::jpegEncodePlanes(lumaOf(f), 16, chromaOf(f), 16, out, sizeof(out), 16, 16,
                                         9, 95, 0, written), KYV_INVALID_OPERATION);
    // An empty picture has a bound of 0, so a caller can recognise a bad size before allocating.
    EXPECT_EQ(KyvUtils::jpegMaxSize(0, 10, false), 0u);
}

}  // namespace
}  // namespace kyv
