// Tests of JPEG encoding in strips on several threads: the joined file against one-pass encodes, the entry points on large frames, bounded output.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "ImagingTestUtils.h"
#include "KyvJpegStrips.h"
#include "KyvUtils.h"
#include "KyvUtilsPlanes.h"
#include "KyvWorkerPool.h"

namespace kyv {
namespace {

using namespace imaging_test;

// An image in guarded planes (each ends where an inaccessible page begins):
// luma, and chroma as the colour space lays it out.
class TestImage {
public:
    // Fills luma with a chart plus noise and chroma with a smooth chart. The padding after each
    // row is left unset, and the buffers end with the last row, so reading a full stride there
    // would fault.
    TestImage(int32_t colorSpace, int32_t width, int32_t height, int32_t pad)
        : mColorSpace(colorSpace),
          mWidth(width),
          mHeight(height),
          mCw((width + 1) / 2),
          mCh((height + 1) / 2),
          mStride(width + pad),
          mCStride(colorSpace == KYV_COLOR_SPACE_I420 ? mCw + pad : 2 * mCw + pad),
          mLuma(planeSpan(mStride, width, height)),
          mChroma(chromaBytes()) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = mLuma.data() + static_cast<size_t>(y) * mStride;
            fillRandom(row, static_cast<size_t>(width), static_cast<uint32_t>(y) + 1);
            // The random byte already in the row supplies the noise: its low four bits add 0 to 15
            // to the chart, and the cast wraps sums above 255.
            for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(chartLuma(x, y, width, height) + (row[x] & 15));
        }
        // Y8 has an empty chroma buffer, so the size check keeps setChroma from being called.
        for (int32_t r = 0; r < mCh && mChroma.size() > 0; ++r) {
            for (int32_t k = 0; k < mCw; ++k) setChroma(k, r, chartU(k, r, mCw, mCh), chartV(k, r, mCw, mCh));
        }
    }

    // The returned set points into this image's buffers without copying, so the image must outlive
    // it. Y8 returns early with the chroma pointers and strides left as constructed.
    planes::Kyv_planeSet_t planes() const {
        planes::Kyv_planeSet_t p;
        p.y = mLuma.data();
        p.strideY = mStride;
        p.width = mWidth;
        p.height = mHeight;
        switch (mColorSpace) {
            case KYV_COLOR_SPACE_NV12: p.layout = planes::KYV_CHROMA_PAIRS_UV; break;
            case KYV_COLOR_SPACE_NV21: p.layout = planes::KYV_CHROMA_PAIRS_VU; break;
            case KYV_COLOR_SPACE_I420: p.layout = planes::KYV_CHROMA_PLANAR; break;
            default: return p;
        }
        p.c0 = mChroma.data();
        p.strideC0 = mCStride;
        // Planar chroma keeps both planes in one buffer: the second begins after mCh full strides,
        // matching chromaBytes and chromaAddress.
        if (p.layout == planes::KYV_CHROMA_PLANAR) {
            p.c1 = mChroma.data() + static_cast<size_t>(mCStride) * mCh;
            p.strideC1 = mCStride;
        }
        return p;
    }

    // TurboJPEG's one-pass file: chroma split into planes and, for 4:2:0,
    // luma repeated to an even size (as much as it reads).
    std::vector<uint8_t> turboJpeg(int quality) const {
        const bool grey = mColorSpace == KYV_COLOR_SPACE_Y8;
        // A 97 x 45 picture becomes 98 x 46 here, since 4:2:0 chroma samples cover two columns and
        // two rows. Grey has no chroma and keeps its size.
        const int pw = grey ? mWidth : mWidth + (mWidth & 1);
        const int ph = grey ? mHeight : mHeight + (mHeight & 1);
        std::vector<uint8_t> y(static_cast<size_t>(pw) * ph), u(static_cast<size_t>(mCw) * mCh), v(u.size());
        for (int r = 0; r < ph; ++r) {
            for (int c = 0; c < pw; ++c) {
                // The clamped indices repeat the last row and column where the padded size goes
                // beyond the image.
                y[static_cast<size_t>(r) * pw + c] =
                        mLuma.data()[static_cast<size_t>(std::min(r, mHeight - 1)) * mStride + std::min(c, mWidth - 1)];
            }
        }
        if (!grey) {
            for (int r = 0; r < mCh; ++r) {
                for (int k = 0; k < mCw; ++k) getChroma(k, r, u[static_cast<size_t>(r) * mCw + k], v[static_cast<size_t>(r) * mCw + k]);
            }
        }
        const unsigned char* planePtrs[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {pw, mCw, mCw};
        const int subsamp = grey ? TJSAMP_GRAY : TJSAMP_420;
        // TJFLAG_NOREALLOC forbids TurboJPEG to grow the buffer, so it must have the worst-case
        // size from the start. On return, size holds the length of the file.
        std::vector<uint8_t> out(tjBufSize(mWidth, mHeight, subsamp));
        unsigned char* dst = out.data();
        unsigned long size = out.size();
        tjhandle h = tjInitCompress();
        const int rc = tjCompressFromYUVPlanes(h, planePtrs, mWidth, strides, mHeight, subsamp, &dst, &size,
                                               quality, TJFLAG_NOREALLOC);
        tjDestroy(h);
        // A failed encode returns an empty list, which cannot equal a real file in a comparison.
        out.resize(rc == 0 ? size : 0);
        return out;
    }

    // Copies the rows into a frame without the padding. Chroma is copied for NV12 only, and its 2
    // * mCw bytes fill a row of mWidth exactly when the width is even, so use this with Y8 or with
    // NV12 of even width.
    sp<KyvPixelFrameData> frame() const {
        sp<KyvPixelFrameData> f = makeFrame(mColorSpace, mWidth, mHeight);
        for (int32_t y = 0; y < mHeight; ++y) {
            std::memcpy(lumaOf(f) + static_cast<size_t>(y) * mWidth, mLuma.data() + static_cast<size_t>(y) * mStride,
                        static_cast<size_t>(mWidth));
        }
        if (mColorSpace == KYV_COLOR_SPACE_NV12) {
            for (int32_t r = 0; r < mCh; ++r) {
                std::memcpy(chromaOf(f) + static_cast<size_t>(r) * mWidth, mChroma.data() + static_cast<size_t>(r) * mCStride,
                            static_cast<size_t>(2 * mCw));
            }
        }
        return f;
    }

private:
    // Runs while the constructor initialises mChroma. For I420 the first plane takes full strides
    // and only the second stops at its last sample, so that one ends at the guard page.
    size_t chromaBytes() const {
        switch (mColorSpace) {
            case KYV_COLOR_SPACE_NV12:
            case KYV_COLOR_SPACE_NV21: return planeSpan(mCStride, 2 * mCw, mCh);
            case KYV_COLOR_SPACE_I420: return static_cast<size_t>(mCStride) * mCh + planeSpan(mCStride, mCw, mCh);
            default: return 0;
        }
    }
    // Finds the U sample, or V if second is true. In pairs the offset is 1 when second equals
    // uFirst: V in NV12, U in NV21.
    uint8_t* chromaAddress(int k, int r, bool second) const {
        uint8_t* base = mChroma.data() + static_cast<size_t>(r) * mCStride;
        if (mColorSpace == KYV_COLOR_SPACE_I420) return base + k + (second ? static_cast<size_t>(mCStride) * mCh : 0);
        const bool uFirst = mColorSpace == KYV_COLOR_SPACE_NV12;
        return base + 2 * k + (second == uFirst ? 1 : 0);
    }
    void setChroma(int k, int r, uint8_t u, uint8_t v) {
        *chromaAddress(k, r, false) = u;
        *chromaAddress(k, r, true) = v;
    }
    void getChroma(int k, int r, uint8_t& u, uint8_t& v) const {
        u = *chromaAddress(k, r, false);
        v = *chromaAddress(k, r, true);
    }

    // Members are initialised in this order, and the sizes of the two buffers are computed from
    // the strides and chroma sizes, so those must stay declared before the buffers.
    const int32_t mColorSpace, mWidth, mHeight, mCw, mCh, mStride, mCStride;
    GuardedBuffer mLuma;
    GuardedBuffer mChroma;
};

// Encodes all rows in a single call, as the reference for the strip files. An interval of 0 writes
// no restart markers; a failure gives an empty list.
std::vector<uint8_t> encodeOnePass(const planes::Kyv_planeSet_t& image, int quality, uint32_t restartInterval) {
    std::vector<uint8_t> out(KyvUtils::jpegMaxSize(image.width, image.height, image.layout == planes::KYV_CHROMA_NONE));
    size_t size = 0;
    bool overflow = false;
    if (jpeg::encodeRows(image, quality, 0, image.height, restartInterval, out.data(), out.size(), size, overflow) !=
        KYV_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// The number of restart markers in a file's entropy-coded data.
int countRestarts(const std::vector<uint8_t>& file) {
    int n = 0;
    // The mask keeps 0xD0 to 0xD7, the markers RST0 to RST7. Entropy-coded data follows a literal
    // 0xFF with 0x00, so data bytes are not counted. Comparing i + 1 with the size also copes with
    // an empty file.
    for (size_t i = 0; i + 1 < file.size(); ++i) n += file[i] == 0xFF && (file[i + 1] & 0xF8) == 0xD0;
    return n;
}

const char* spaceName(int32_t cs) {
    switch (cs) {
        case KYV_COLOR_SPACE_NV12: return "NV12";
        case KYV_COLOR_SPACE_NV21: return "NV21";
        case KYV_COLOR_SPACE_I420: return "I420";
        default: return "Y8";
    }
}

// Compares whole files byte for byte, headers and tables included, over different chroma layouts,
// paddings and qualities, odd sizes and a single pixel.
TEST(ImagingJpegStrips, EncodeRows_WhenOnePassWithoutRestarts_WritesTheTurboJpegFile) {
    struct Case {
        int32_t colorSpace, width, height, pad, quality;
    } cases[] = {
            {KYV_COLOR_SPACE_NV12, 97, 45, 3, 95},  {KYV_COLOR_SPACE_NV21, 64, 48, 0, 80},
            {KYV_COLOR_SPACE_I420, 33, 17, 1, 97},  {KYV_COLOR_SPACE_Y8, 41, 23, 2, 95},
            {KYV_COLOR_SPACE_NV12, 1, 1, 0, 100},
    };
    for (const Case& c : cases) {
        TestImage image(c.colorSpace, c.width, c.height, c.pad);
        const std::vector<uint8_t> ours = encodeOnePass(image.planes(), c.quality, 0);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours, image.turboJpeg(c.quality)) << spaceName(c.colorSpace) << " " << c.width << "x" << c.height;
    }
}

// The plans aim at 8 strips per thread in whole MCU rows. For 4000 x 3000 on 4 threads, 188 rows /
// 32 rounds up to 6 rows, or 96 lines, and 188 / 6 gives 32 strips. The interval is the MCUs in
// one strip, 6 * 250 = 1500, so a marker falls at each cut.
TEST(ImagingJpegStrips, PlanStrips_WhenThreadsShareAnImage_CutsSeveralStripsPerThreadWithinTheRestartLimit) {
    struct Case {
        int32_t width, height;
        bool grey;
        int32_t threads, count, rows;
        uint32_t restartInterval;
    } cases[] = {
            {4000, 3000, false, 4, 32, 96, 6 * 250},    // 188 MCU rows: the last strip has 2
            {4000, 3000, false, 2, 16, 192, 12 * 250},
            {4000, 3000, false, 1, 1, 3000, 0},         // one thread: one pass, no markers
            {64, 20, false, 4, 2, 16, 4},               // fewer MCU rows than threads
            {4000, 16, false, 4, 1, 16, 0},             // a single MCU row
            {65500, 1040, true, 2, 17, 64, 8 * 8188},   // 16 strips would pass 65535 MCUs each
    };
    // In the grey case an MCU is 8 x 8, giving 130 rows of 8188. Sixteen strips would need 9 rows,
    // or 73692 MCUs, which the 16-bit restart interval cannot hold; 8 rows give 65504 and 17
    // strips.
    for (const Case& c : cases) {
        const jpeg::Kyv_jpegStrips_t plan = jpeg::planStrips(c.width, c.height, c.grey, c.threads);
        EXPECT_EQ(plan.count, c.count) << c.width << "x" << c.height << " on " << c.threads;
        EXPECT_EQ(plan.rows, c.rows) << c.width << "x" << c.height << " on " << c.threads;
        EXPECT_EQ(plan.restartInterval, c.restartInterval) << c.width << "x" << c.height << " on " << c.threads;
    }
}

// Strips encoded separately must join into exactly the file that a single pass writes with the
// same restart interval, so neither the cuts nor the threads may show in the bytes.
TEST(ImagingJpegStrips, Encode_WhenCutInStrips_IsTheOnePassFileWithTheSameRestartInterval) {
    struct Case {
        int32_t colorSpace, width, height, pad, threads, strips;
    } cases[] = {
            {KYV_COLOR_SPACE_NV12, 4000, 3000, 0, 4, 32},  // 12 MP; the last strip is shorter
            {KYV_COLOR_SPACE_NV12, 1001, 677, 5, 4, 22},   // odd sizes: padded columns and rows
            {KYV_COLOR_SPACE_NV21, 333, 301, 1, 3, 19},
            {KYV_COLOR_SPACE_I420, 517, 129, 3, 2, 9},
            {KYV_COLOR_SPACE_Y8, 203, 1025, 0, 12, 65},    // restart markers wrap after RST7
            {KYV_COLOR_SPACE_NV12, 64, 20, 0, 4, 2},       // fewer MCU rows than threads
            {KYV_COLOR_SPACE_Y8, 65500, 136, 0, 2, 9},     // 8188 MCUs a row
    };
    // One pool serves plans made for 2 to 12 threads, so the number of strips follows from the
    // plan and not from the pool.
    KyvWorkerPool pool("KyvTestJpeg", 3, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(spaceName(c.colorSpace)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        TestImage image(c.colorSpace, c.width, c.height, c.pad);
        const planes::Kyv_planeSet_t p = image.planes();
        const jpeg::Kyv_jpegStrips_t strips =
                jpeg::planStrips(c.width, c.height, c.colorSpace == KYV_COLOR_SPACE_Y8, c.threads);
        ASSERT_EQ(strips.count, c.strips);
        // The restart interval is stored in the file as a 16-bit number.
        ASSERT_LE(strips.restartInterval, 65535u);

        std::vector<uint8_t> joined(KyvUtils::jpegMaxSize(c.width, c.height, c.colorSpace == KYV_COLOR_SPACE_Y8));
        size_t written = 0;
        // The comment is empty because encodeOnePass writes none, and the two files are compared
        // from the first byte.
        ASSERT_EQ(jpeg::encode(p, 95, std::string(), strips, &pool, joined.data(), joined.size(), written),
                  KYV_OK);
        joined.resize(written);
        // Markers stand between strips, not after the last one: 65 strips have 64.
        EXPECT_EQ(countRestarts(joined), c.strips - 1);
        EXPECT_TRUE(joined == encodeOnePass(p, 95, strips.restartInterval));

        // Restart markers change no coefficient: the pixels are those of
        // TurboJPEG's file without them.
        Decoded ours, reference;
        ASSERT_TRUE(decode(joined.data(), joined.size(), ours));
        const std::vector<uint8_t> turbo = image.turboJpeg(95);
        ASSERT_TRUE(decode(turbo.data(), turbo.size(), reference));
        // The header must carry the true size, not one padded to whole MCUs: 1001 x 677 stays odd.
        EXPECT_EQ(ours.width, c.width);
        EXPECT_EQ(ours.height, c.height);
        EXPECT_TRUE(ours.y == reference.y);
        EXPECT_TRUE(ours.u == reference.u);
        EXPECT_TRUE(ours.v == reference.v);
    }
}

// Here the encoder chooses between strips and one pass itself. The test rebuilds the expected file
// from the same plan and compares every byte. The 2000 x 1000 case sits exactly at 2 MP and is
// expected in strips.
TEST(ImagingJpegStrips, JpegEncodeToBuffer_WhenFrameIsLarge_WritesTheStripFileWithItsComment) {
    struct Case {
        int32_t colorSpace, width, height;
        bool lumaOnly, inStrips;
    } cases[] = {
            {KYV_COLOR_SPACE_NV12, 4000, 3000, false, true},
            {KYV_COLOR_SPACE_NV12, 1920, 1088, true, true},  // grey from a 4:2:0 frame
            {KYV_COLOR_SPACE_Y8, 2000, 1000, false, true},
            {KYV_COLOR_SPACE_NV12, 1600, 1200, false, false},  // under 2 MP: one pass
    };
    // Must match the timestamp 77 passed to jpegEncodeToBuffer below.
    const std::string comment = "timestamp=77";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(spaceName(c.colorSpace)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        TestImage image(c.colorSpace, c.width, c.height, 0);
        sp<KyvAdvBuffer> jpegBuffer;
        int32_t size = 0;
        ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(image.frame(), 95, 77, jpegBuffer, size, c.lumaOnly));
        const std::vector<uint8_t> file(jpegBuffer->getData(), jpegBuffer->getData() + size);

        planes::Kyv_planeSet_t p = image.planes();
        // Dropping the chroma layout makes the reference a grey file, which is what lumaOnly must
        // produce from an NV12 frame.
        if (c.lumaOnly) p.layout = planes::KYV_CHROMA_NONE;
        const bool grey = p.layout == planes::KYV_CHROMA_NONE;
        // The concurrency depends on the machine, so the plan is computed instead of written down.
        // With a concurrency of 1 it has one strip and no markers.
        const int32_t threads = c.inStrips ? KyvWorkerPool::imagePool().concurrency() : 1;
        const jpeg::Kyv_jpegStrips_t strips = jpeg::planStrips(c.width, c.height, grey, threads);
        const std::vector<uint8_t> onePass = encodeOnePass(p, 95, strips.restartInterval);
        // Makes begin() + 2 below valid, also when encodeOnePass has failed and returned nothing.
        ASSERT_GT(onePass.size(), 2u);
        // SOI, the comment segment, then the one-pass file after its SOI.
        std::vector<uint8_t> expected = {0xFF, 0xD8, 0xFF, 0xFE, 0, static_cast<uint8_t>(comment.size() + 2)};
        // The segment length counts its own two bytes but not the marker: 12 characters + 2 = 14.
        expected.insert(expected.end(), comment.begin(), comment.end());
        expected.insert(expected.end(), onePass.begin() + 2, onePass.end());
        EXPECT_TRUE(file == expected);
        EXPECT_EQ(countRestarts(file), strips.count - 1);
        EXPECT_EQ(strips.count > 1, c.inStrips && threads > 1);
    }
}

// First encodes into a buffer of the maximum size to learn the exact length, then retries with
// smaller capacities derived from it, and at last with exactly that length.
TEST(ImagingJpegStrips, Encode_WhenOutputDoesNotFit_FailsWithoutWritingPastTheBuffer) {
    // Noise barely compresses, so every strip is large.
    const int32_t width = 1024, height = 512;
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height), chroma(luma.size() / 2);
    fillRandom(luma.data(), luma.size(), 5);
    fillRandom(chroma.data(), chroma.size(), 6);
    planes::Kyv_planeSet_t p = planes::fromArgs(luma.data(), width, chroma.data(), width, width, height);
    KyvWorkerPool pool("KyvTestJpeg", 3, 0);
    const jpeg::Kyv_jpegStrips_t strips = jpeg::planStrips(width, height, false, 4);
    // 512 lines are 32 MCU rows, and 4 threads ask for 32 strips, so each strip is one row.
    ASSERT_EQ(strips.count, 32);
    const std::string comment = "timestamp=1";

    size_t full = 0;
    {
        std::vector<uint8_t> out(KyvUtils::jpegMaxSize(width, height, false));
        ASSERT_EQ(jpeg::encode(p, 95, comment, strips, &pool, out.data(), out.size(), full), KYV_OK);
    }
    // Too small for the comment, for the first strip, for the later strips,
    // and by one byte for the end marker.
    for (size_t capacity : {size_t{8}, size_t{600}, full / 3, full - 1}) {
        // The buffer ends at an inaccessible page, so a write even one byte too far would crash
        // the test.
        GuardedBuffer out(capacity);
        // An arbitrary value that must survive the failure: written is set only on success.
        size_t written = 12345;
        EXPECT_EQ(jpeg::encode(p, 95, comment, strips, &pool, out.data(), capacity, written), KYV_FAILED)
                << capacity;
        EXPECT_EQ(written, 12345u);
    }
    // An exact fit must succeed. Together with the failure at full - 1 this fixes the limit to the
    // byte.
    GuardedBuffer exact(full);
    size_t written = 0;
    ASSERT_EQ(jpeg::encode(p, 95, comment, strips, &pool, exact.data(), full, written), KYV_OK);
    EXPECT_EQ(written, full);
    // 0xD9 is the second byte of the end marker, so the file is complete up to its last byte.
    EXPECT_EQ(exact.data()[full - 1], 0xD9);
}

}  // namespace
}  // namespace kyv
