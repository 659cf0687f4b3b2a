// Tests of unsharp masking: the fast form against the reference loop on odd sizes, unaligned starts and page ends; what it does to an edge.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvImagingUnsharp.h"

namespace kyv::imaging {
namespace {

using imaging_test::fillRandom;
using imaging_test::GuardedBuffer;
using imaging_test::planeSpan;

// Holds the fast unsharp mask to the byte output of the reference loop, then pins its arithmetic
// on a plane small enough to compute by hand. The first test gives both forms the same random
// source, whose stride exceeds the width by pad, and tightly packed outputs. The second calls the
// fast form alone, so its numbers do not depend on the reference.
TEST(KyvImagingUnsharp, UnsharpMask_WhenOddSizesUnalignedStartsAndPageEnds_FastMatchesReference) {
    struct Case {
        int width, height, pad, amount, threshold;
    };
    const Case cases[] = {
            {1, 1, 0, 100, 0},  {2, 3, 1, 150, 2},  {3, 1, 0, 80, 0},    {17, 5, 3, 200, 4},
            {33, 9, 0, 35, 1},  {64, 4, 15, 100, 0}, {127, 6, 5, 300, 8}, {641, 3, 3, 0, 0},
            {100, 7, 1, 100, -1},
    };
    for (const Case& c : cases) {
        const int stride = c.width + c.pad;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " amount " +
                     std::to_string(c.amount) + " threshold " + std::to_string(c.threshold));
        GuardedBuffer src(planeSpan(stride, c.width, c.height));
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(c.width + c.amount));
        GuardedBuffer ref(planeSpan(c.width, c.width, c.height));
        GuardedBuffer fast(planeSpan(c.width, c.width, c.height));
        // unsharpScratchWords counts uint16_t elements while this buffer is sized in bytes, hence
        // the factor 2.
        GuardedBuffer scratch(2 * unsharpScratchWords(c.width));
        unsharpMaskRef(src.data(), stride, ref.data(), c.width, c.width, c.height, c.amount, c.threshold);
        unsharpMask(src.data(), stride, fast.data(), c.width, c.width, c.height, c.amount, c.threshold,
                    reinterpret_cast<uint16_t*>(scratch.data()));
        for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(ref.data()[i], fast.data()[i]) << "byte " << i;
    }
}

TEST(KyvImagingUnsharp, UnsharpMask_WhenStepEdge_OvershootsBothSidesAndKeepsFlatAreas) {
    // A vertical step from 100 to 160 in a 12 x 4 plane.
    const int w = 12, h = 4;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h), dst(src.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) src[y * w + x] = x < 6 ? 100 : 160;
    }
    std::vector<uint16_t> scratch(unsharpScratchWords(w));
    unsharpMask(src.data(), w, dst.data(), w, w, h, 100, 2, scratch.data());
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(dst[y * w + 0], 100);   // flat: unchanged
        EXPECT_EQ(dst[y * w + 11], 160);
        // All rows are equal, so the blur acts only across columns: 115 is (100 + 2 * 100 + 160) /
        // 4, and amount 100 adds the whole difference, 100 + (100 - 115) = 85.
        EXPECT_EQ(dst[y * w + 5], 85);    // blur 115: 100 - 15
        EXPECT_EQ(dst[y * w + 6], 175);   // blur 145: 160 + 15
    }
    // Below the threshold nothing changes.
    unsharpMask(src.data(), w, dst.data(), w, w, h, 100, 15, scratch.data());
    // The largest difference from the blur is 15, at columns 5 and 6, so a difference equal to the
    // threshold must also leave the pixel alone.
    EXPECT_EQ(src, dst);
}

}  // namespace
}  // namespace kyv::imaging
