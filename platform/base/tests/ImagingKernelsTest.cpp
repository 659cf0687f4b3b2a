// Tests of the pixel kernels: the fast forms against the reference loops on odd widths, unaligned starts and planes that end at a page boundary.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvNeonUtils.h"
#include "KyvUtilsKernels.h"

namespace kyv {
namespace {

using imaging_test::fillRandom;
using imaging_test::GuardedBuffer;
using imaging_test::planeSpan;

// Shape of one test plane. Rows start width + pad units apart; the unit is a byte, a 16-bit word
// or, for chroma, a sample of one or two bytes whose pad still counts bytes.
struct Geometry {
    int width;
    int height;
    int pad;  // stride - row bytes
};

// Spans of many lengths, so that plane starts fall on and off alignment.
const Geometry kGeometries[] = {
        {1, 1, 0},  {2, 1, 0},  {3, 2, 1},  {7, 3, 0},   {16, 4, 0},   {17, 5, 3},   {31, 3, 1},
        {33, 9, 0}, {64, 8, 0}, {64, 3, 15}, {127, 6, 5}, {641, 7, 3}, {1000, 3, 0}, {4099, 2, 1},
};

// The start address is part of the label because a mismatch may depend on the alignment, which
// follows from the buffer's length and is not visible in the geometry.
std::string label(const Geometry& g, const void* start) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " pad " +
           std::to_string(g.pad) + " start%16=" +
           std::to_string(reinterpret_cast<uintptr_t>(start) % 16);
}

TEST(ImagingKernels, SumKernels_WhenOddWidthsUnalignedStartsAndPageEnds_FastMatchesReference) {
    int unaligned = 0;
    for (const Geometry& g : kGeometries) {
        const int stride = g.width + g.pad;
        // The plane ends right at the guard, so a vector load that runs past the last row faults
        // instead of quietly reading neighbouring memory.
        GuardedBuffer a(planeSpan(stride, g.width, g.height));
        // The second plane has another stride, so a kernel that steps both planes by the same
        // stride gives a wrong result, and the two starts can differ in alignment.
        GuardedBuffer b(planeSpan(stride + 1, g.width, g.height));
        fillRandom(a.data(), a.size(), static_cast<uint32_t>(g.width));
        // Another seed than for the first plane, so that the differences summed below are not all
        // zero.
        fillRandom(b.data(), b.size(), static_cast<uint32_t>(g.width + 7));
        if (reinterpret_cast<uintptr_t>(a.data()) % 16 != 0) ++unaligned;
        SCOPED_TRACE(label(g, a.data()));

        kernels::Kyv_byteSums_t ref, fast;
        kernels::planeSumsRef(a.data(), stride, g.width, g.height, ref);
        kernels::planeSums(a.data(), stride, g.width, g.height, fast);
        EXPECT_EQ(fast.count, ref.count);
        EXPECT_EQ(fast.sum, ref.sum);
        EXPECT_EQ(fast.sumSquares, ref.sumSquares);
        EXPECT_EQ(fast.min, ref.min);
        EXPECT_EQ(fast.max, ref.max);

        // The structures still hold the results of planeSums, so the two diffSums forms have to
        // set every field compared below.
        kernels::diffSumsRef(a.data(), stride, b.data(), stride + 1, g.width, g.height, ref);
        kernels::diffSums(a.data(), stride, b.data(), stride + 1, g.width, g.height, fast);
        EXPECT_EQ(fast.count, ref.count);
        EXPECT_EQ(fast.sum, ref.sum);
        EXPECT_EQ(fast.sumSquares, ref.sumSquares);
        EXPECT_EQ(fast.min, ref.min);
        EXPECT_EQ(fast.max, ref.max);

        // Signed 16-bit values including the extremes.
        GuardedBuffer w(2 * planeSpan(stride, g.width, g.height));
        fillRandom(w.data(), w.size(), 99);
        auto* words = reinterpret_cast<int16_t*>(w.data());
        // The magnitude of -32768 does not fit into int16_t and its square is 2^30, so this value
        // exposes sums that narrow too early.
        words[0] = -32768;
        // The 1 x 1 plane has room for one word only.
        if (w.size() >= 4) words[1] = 32767;
        kernels::Kyv_wordSums_t wref, wfast;
        kernels::wordSumsRef(words, stride, g.width, g.height, wref);
        kernels::wordSums(words, stride, g.width, g.height, wfast);
        EXPECT_EQ(wfast.count, wref.count);
        EXPECT_EQ(wfast.sum, wref.sum);
        EXPECT_EQ(wfast.sumSquares, wref.sumSquares);
        EXPECT_EQ(wfast.min, wref.min);
        EXPECT_EQ(wfast.max, wref.max);
    }
    // Checks the test itself: unless at least four planes start off a 16-byte boundary, the
    // unaligned paths have hardly been tried.
    EXPECT_GT(unaligned, 3);
}

TEST(ImagingKernels, LargeUniformPlane_SumsDoNotOverflowTheBlockAccumulators) {
    // 3 x 40000 bytes of 255: more than one 32768-byte block per run.
    const int width = 40000;
    std::vector<uint8_t> plane(static_cast<size_t>(width) * 3, 255);
    kernels::Kyv_byteSums_t sums;
    kernels::planeSums(plane.data(), width, width, 3, sums);
    EXPECT_EQ(sums.sum, 255u * 120000u);
    // The total is 7803000000, beyond 32 bits, so the block sums have to be carried into a 64-bit
    // total.
    EXPECT_EQ(sums.sumSquares, 65025ull * 120000ull);
    // With a width one below the stride, the rows no longer touch and cannot be summed as one run.
    // The last byte of each row must stay out, which gives a count of 119997. Reusing sums also
    // shows that a call starts afresh instead of adding to the earlier result.
    kernels::planeSums(plane.data(), width + 0, width - 1, 3, sums);
    EXPECT_EQ(sums.count, 3u * (width - 1));
    EXPECT_EQ(sums.sumSquares, 65025ull * 3 * (width - 1));
}

TEST(ImagingKernels, Sobel_WhenOddWidthsUnalignedStartsAndPageEnds_FastMatchesReference) {
    for (int mode : {0, 1}) {
        for (const Geometry& g : kGeometries) {
            const int stride = g.width + g.pad;
            GuardedBuffer src(planeSpan(stride, g.width, g.height));
            fillRandom(src.data(), src.size(), static_cast<uint32_t>(g.height * 31 + mode));
            // The three outputs are packed, with a stride equal to the width, so the comparisons
            // below cover every output value and no gaps.
            const size_t n = planeSpan(g.width, g.width, g.height);
            std::vector<int16_t> rx(n), ry(n), rm(n);
            // The fast form writes into guarded buffers, so a vector store past the last value
            // faults.
            GuardedBuffer fx(2 * n), fy(2 * n), fm(2 * n);
            auto* ox = reinterpret_cast<int16_t*>(fx.data());
            auto* oy = reinterpret_cast<int16_t*>(fy.data());
            auto* om = reinterpret_cast<int16_t*>(fm.data());
            SCOPED_TRACE(label(g, src.data()) + " mode " + std::to_string(mode));
            kernels::sobelRef(src.data(), stride, rx.data(), ry.data(), rm.data(), g.width, g.width,
                              g.height, mode);
            kernels::Kyv_wordSums_t inner;
            kernels::sobel(src.data(), stride, ox, oy, om, g.width, g.width, g.height, mode, inner);
            EXPECT_EQ(0, std::memcmp(rx.data(), ox, 2 * n));
            EXPECT_EQ(0, std::memcmp(ry.data(), oy, 2 * n));
            EXPECT_EQ(0, std::memcmp(rm.data(), om, 2 * n));
            kernels::Kyv_wordSums_t expected;
            // The running sums cover the third output without its one-pixel border. For 7 x 3 that
            // starts at value 8 and spans 5 x 1 values. Planes of width or height up to 2 have no
            // interior, and expected then keeps its initial state.
            if (g.width > 2 && g.height > 2) {
                kernels::wordSumsRef(rm.data() + g.width + 1, g.width, g.width - 2, g.height - 2,
                                     expected);
            }
            EXPECT_EQ(inner.count, expected.count);
            EXPECT_EQ(inner.sum, expected.sum);
            EXPECT_EQ(inner.sumSquares, expected.sumSquares);
            // Minimum and maximum mean nothing for an empty interior, so they are compared only
            // when something was counted.
            if (expected.count > 0) {
                EXPECT_EQ(inner.min, expected.min);
                EXPECT_EQ(inner.max, expected.max);
            }
        }
    }
}

TEST(ImagingKernels, HistogramAndGaussian_WhenOddWidthsUnalignedStartsAndPageEnds_FastMatchesReference) {
    for (const Geometry& g : kGeometries) {
        const int stride = g.width + g.pad;
        GuardedBuffer src(planeSpan(stride, g.width, g.height));
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(g.pad * 7 + g.width));
        SCOPED_TRACE(label(g, src.data()));

        // Both tables start at zero, so the counts of the two forms can be compared bin by bin.
        uint32_t ref[256] = {};
        uint32_t fast[256] = {};
        kernels::histogram256Ref(src.data(), stride, g.width, g.height, ref);
        kernels::histogram256(src.data(), stride, g.width, g.height, fast);
        EXPECT_EQ(0, std::memcmp(ref, fast, sizeof(ref)));

        for (bool blurBorder : {false, true}) {
            // One spare byte follows each destination row, except that the plane ends with its
            // last row.
            const int dstStride = g.width + 1;
            const size_t span = planeSpan(dstStride, g.width, g.height);
            std::vector<uint8_t> expected(span, 0);
            GuardedBuffer dst(span);
            // Both destinations start as zeros, because the comparison takes in the gaps between
            // rows and any border pixels that a kernel leaves unwritten.
            std::memset(dst.data(), 0, span);
            kernels::gaussian3x3Ref(src.data(), stride, expected.data(), dstStride, g.width,
                                    g.height, blurBorder);
            kernels::gaussian3x3(src.data(), stride, dst.data(), dstStride, g.width, g.height,
                                 blurBorder);
            EXPECT_EQ(0, std::memcmp(expected.data(), dst.data(), span)) << "blurBorder " << blurBorder;
        }
    }
}

TEST(ImagingKernels, RotatePlane_WhenAnglesSizesAndChannelsVary_FastWithinOneLevelOfReference) {
    struct Case {
        int srcW, srcH, dstW, dstH, channels;
        double degrees;
    } cases[] = {
            {33, 17, 33, 17, 1, 7.5},    {33, 17, 17, 33, 1, 90.0},  {64, 48, 64, 48, 1, 180.0},
            {31, 9, 9, 31, 2, 270.0},    {40, 40, 52, 52, 1, -33.0}, {17, 23, 29, 11, 2, 123.4},
            {641, 5, 641, 5, 1, 0.25},   {5, 5, 5, 5, 2, 45.0},      {1, 1, 3, 3, 1, 10.0},
    };
    const double kPi = 3.14159265358979323846;
    // The two channels get clearly different fill values, so swapped channels show up outside the
    // source picture.
    const uint8_t fill[2] = {3, 250};
    for (const Case& c : cases) {
        // Widths count pixels while strides count bytes, hence the factor of channels. The odd
        // extra bytes keep rows from following each other without a gap.
        const int srcStride = c.srcW * c.channels + 3;
        const int dstStride = c.dstW * c.channels + 1;
        GuardedBuffer src(planeSpan(srcStride, c.srcW * c.channels, c.srcH));
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(c.srcW * c.dstH));
        const size_t span = planeSpan(dstStride, c.dstW * c.channels, c.dstH);
        std::vector<uint8_t> expected(span, 0);
        GuardedBuffer dst(span);
        std::memset(dst.data(), 0, span);
        kernels::Kyv_rotation_t r;
        const bool quarter = std::fmod(c.degrees, 90.0) == 0.0;
        // Used as a table index for quarter turns only: 270 gives 3. For other angles the value is
        // ignored. A negative quarter turn added to the cases would give a negative index.
        const int turns = static_cast<int>(c.degrees / 90.0) % 4;
        static const double kCos[4] = {1, 0, -1, 0};
        static const double kSin[4] = {0, 1, 0, -1};
        // Quarter turns take exact values, because cos(pi / 2) computed in double is a tiny
        // non-zero number and these cases must match to the last bit.
        r.cosA = quarter ? kCos[turns] : std::cos(c.degrees * kPi / 180.0);
        r.sinA = quarter ? kSin[turns] : std::sin(c.degrees * kPi / 180.0);
        // Centres are half the size in continuous coordinates, so a width of 33 turns about 16.5,
        // the middle of pixel 16.
        r.srcCx = c.srcW / 2.0;
        r.srcCy = c.srcH / 2.0;
        r.dstCx = c.dstW / 2.0;
        r.dstCy = c.dstH / 2.0;
        kernels::rotatePlaneRef(src.data(), srcStride, c.srcW, c.srcH, expected.data(), dstStride,
                                c.dstW, c.dstH, c.channels, r, fill);
        kernels::rotatePlane(src.data(), srcStride, c.srcW, c.srcH, dst.data(), dstStride, c.dstW,
                             c.dstH, c.channels, r, fill);
        int worst = 0;
        // The bytes are promoted to int before the subtraction, so a negative difference is kept
        // and abs works as intended. Row gaps are zero in both planes and add nothing.
        for (size_t i = 0; i < span; ++i) worst = std::max(worst, std::abs(expected[i] - dst.data()[i]));
        // Quarter turns have to match exactly; at other angles the fast form may differ by one
        // level through rounding.
        EXPECT_LE(worst, quarter ? 0 : 1) << c.srcW << "x" << c.srcH << " by " << c.degrees;
    }
}

TEST(ImagingKernels, RotatePlane_QuarterTurnOfSwappedSize_MovesEachPixelClockwise) {
    // 3 x 2 source turned clockwise: the left column becomes the top row.
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[6] = {};
    kernels::Kyv_rotation_t r;
    r.cosA = 0.0;
    r.sinA = 1.0;
    // The source centre is (1.5, 1.0) and the destination centre (1.0, 1.5), since width and
    // height change places.
    r.srcCx = 1.5;
    r.srcCy = 1.0;
    r.dstCx = 1.0;
    r.dstCy = 1.5;
    const uint8_t fill[2] = {0, 0};
    kernels::rotatePlane(src, 3, 3, 2, dst, 2, 2, 3, 1, r, fill);
    // Destination pixel (0, 0) has its middle at (0.5, 0.5), which is (-0.5, -1) from the centre.
    // Turned back this is (-1, 0.5) from the source centre, so (0.5, 1.5), the pixel with value 4.
    const uint8_t expected[6] = {4, 1, 5, 2, 6, 3};
    EXPECT_EQ(0, std::memcmp(dst, expected, 6));
}

TEST(ImagingKernels, Scramble_WhenLengthsAndStartsVary_FastMatchesReferenceAndRestoresInput) {
    // The lengths lie around 8 and 16 bytes, so that both full groups and leftover bytes occur,
    // and 0 checks that an empty input is accepted.
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 100, 1001}) {
        GuardedBuffer src(n + 1);
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(n));
        const uint8_t* in = src.data() + 1;  // odd start, ends at the guard
        // One element more than needed keeps data() usable for n = 0, where an empty vector may
        // return null.
        std::vector<uint8_t> ref(n + 1), fast(n + 1);
        kernels::scrambleRef(0x1234, 0xABCDEF, in, ref.data(), n);
        kernels::scramble(0x1234, 0xABCDEF, in, fast.data(), n);
        EXPECT_EQ(0, std::memcmp(ref.data(), fast.data(), n)) << n;
        // In place, twice: the input comes back.
        std::vector<uint8_t> twice(in, in + n);
        // Source and destination are the same buffer, which the kernel has to allow. Scrambling is
        // its own inverse as long as both calls get the same two leading values and the same
        // length.
        kernels::scramble(0x1234, 0xABCDEF, twice.data(), twice.data(), n);
        kernels::scramble(0x1234, 0xABCDEF, twice.data(), twice.data(), n);
        EXPECT_EQ(twice, std::vector<uint8_t>(in, in + n)) << n;
    }
}

TEST(ImagingKernels, ChromaHalvingAndDoubling_WhenOddWidthsUnalignedStartsAndPageEnds_FastMatchesReference) {
    // Geometries count samples; a sample is channels bytes.
    for (int channels : {1, 2}) {
        for (const Geometry& g : kGeometries) {
            // Halves are rounded up, so an odd last column or row keeps a chroma sample of its
            // own: 33 becomes 17 and 1 stays 1.
            const int halfW = (g.width + 1) / 2;
            const int halfH = (g.height + 1) / 2;
            const int fullStride = g.width * channels + g.pad;
            const int halfStride = halfW * channels + g.pad;
            GuardedBuffer full(planeSpan(fullStride, g.width * channels, g.height));
            GuardedBuffer half(planeSpan(halfStride, halfW * channels, halfH));
            fillRandom(full.data(), full.size(), static_cast<uint32_t>(g.width * 3 + channels));
            fillRandom(half.data(), half.size(), static_cast<uint32_t>(g.height * 5 + channels));
            SCOPED_TRACE(label(g, full.data()) + " channels " + std::to_string(channels));

            // Outputs are packed while inputs keep their padding, so a mix-up of the two strides
            // gives a wrong picture and every byte compared is a real sample.
            const size_t halfBytes = planeSpan(halfW * channels, halfW * channels, halfH);
            std::vector<uint8_t> halvedRef(halfBytes);
            GuardedBuffer halved(halfBytes);
            kernels::halveChromaRef(full.data(), fullStride, halvedRef.data(), halfW * channels,
                                    g.width, g.height, channels);
            kernels::halveChroma(full.data(), fullStride, halved.data(), halfW * channels, g.width,
                                 g.height, channels);
            EXPECT_EQ(0, std::memcmp(halvedRef.data(), halved.data(), halfBytes));

            const size_t fullBytes = planeSpan(g.width * channels, g.width * channels, g.height);
            std::vector<uint8_t> doubledRef(fullBytes);
            GuardedBuffer doubled(fullBytes);
            // The fast doubling needs a work row from the caller, one 16-bit value for each byte
            // of a half-size row. For width 33 with two channels that is 34 values in 68 bytes,
            // and the guard catches a write beyond them.
            GuardedBuffer sums(2 * static_cast<size_t>(halfW * channels));
            kernels::doubleChromaRef(half.data(), halfStride, doubledRef.data(), g.width * channels,
                                     g.width, g.height, channels);
            kernels::doubleChroma(half.data(), halfStride, doubled.data(), g.width * channels,
                                  g.width, g.height, channels,
                                  reinterpret_cast<uint16_t*>(sums.data()));
            EXPECT_EQ(0, std::memcmp(doubledRef.data(), doubled.data(), fullBytes));
        }
    }
}

TEST(ImagingKernels, ChromaHalvingAndDoubling_OnASmallOddPlane_GiveTheWeightedMeans) {
    // 3 x 3 samples: a 2x2 block, an odd column, an odd row and the corner.
    const uint8_t full[] = {10, 20, 31,  //
                            30, 41, 50,  //
                            7, 8, 200};
    uint8_t halved[4] = {};
    // The expected values are worked out by hand and checked against the reference form, because
    // the other tests only show that both forms agree. Each mean divides by the number of samples
    // present, after adding half of it for rounding; the corner has just one sample and passes
    // through.
    kernels::halveChromaRef(full, 3, halved, 2, 3, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(halved, halved + 4),
              (std::vector<uint8_t>{25, 41, 8, 200}));  // (101 + 2) / 4, (81 + 1) / 2, (15 + 1) / 2

    // 2 x 2 samples doubled to 3 x 3, each output 9:3:3:1 of its sample, the
    // neighbours towards it and the diagonal one. Row 0 is clamped above;
    // row 1 leans on input row 1, row 2 on input row 0. Column 2 leans left.
    const uint8_t small[] = {0, 160,  //
                             16, 64};
    uint8_t doubled[9] = {};
    kernels::doubleChromaRef(small, 2, doubled, 3, 3, 3, 1);
    // For example (1, 1): (9 * 0 + 3 * 16 + 3 * 160 + 64 + 8) / 16 = 37.
    EXPECT_EQ(std::vector<uint8_t>(doubled, doubled + 9),
              (std::vector<uint8_t>{0, 40, 120, 4, 37, 103, 12, 31, 69}));
}

TEST(ImagingKernels, Memset16_WhenOddStartsAndCountsAtPageEnd_WritesEveryPairAndNothingElse) {
    // The count is in 16-bit pairs, not bytes, so the buffer takes twice as many bytes plus the
    // lead.
    for (size_t count : {1, 2, 3, 31, 32, 33, 100, 1000}) {
        for (size_t lead : {0, 1}) {
            GuardedBuffer buf(2 * count + lead);
            // A pair that is skipped keeps 0xEEEE and fails the check below.
            std::memset(buf.data(), 0xEE, buf.size());
            KyvNeonUtils::memset16(buf.data() + lead, 0x80A1, count);
            if (lead == 1) {
                // The byte in front of the range must survive; a write past the other end would
                // hit the guard.
                EXPECT_EQ(buf.data()[0], 0xEE);
            }
            for (size_t i = 0; i < count; ++i) {
                uint16_t v = 0;
                // Copying byte by byte avoids reading a uint16_t through a pointer that may not be
                // aligned for it. The two bytes of 0x80A1 differ, so a swapped or shifted pair is
                // noticed.
                std::memcpy(&v, buf.data() + lead + 2 * i, 2);
                ASSERT_EQ(v, 0x80A1) << count << " " << lead << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace kyv
