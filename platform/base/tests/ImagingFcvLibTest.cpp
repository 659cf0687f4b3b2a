// Tests of the down-scaling table: integer-factor box scaling of planes and interleaved pairs.
#include "KyvFcvLib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ImagingTestUtils.h"

namespace kyv {
namespace {

using imaging_test::GuardedBuffer;
using imaging_test::planeSpan;

// Value of the block (bx, by) of sample kind k (0 luma or first of a pair,
// 1 second of a pair): each destination sample must come out as its block's
// value (within the rounding of the box weights), so the test sees geometry
// and pairing; neighbouring values differ by 17 or more.
uint8_t blockValue(int bx, int by, int k) { return static_cast<uint8_t>(17 * bx + 29 * by + 101 * k + 3); }

struct Case {
    const char* what;
    int factor;
    int dstWidth, dstHeight;  // samples (pairs for the interleaved form)
    int srcPad, dstPad;       // bytes of row padding
};

const Case kCases[] = {
    {"same size", 1, 7, 5, 3, 0},
    {"half", 2, 9, 6, 0, 5},
    {"third, odd sizes", 3, 5, 7, 1, 1},
    {"quarter", 4, 16, 3, 16, 0},
};

TEST(ImagingFcvLib, ScaleDown_WhenBlocksOfFactor_GivesEachBlockValue) {
    KyvFcvFuncTable_t table;
    ASSERT_EQ(KyvFcvLibPrivate::KyvFcvLibLoader(&table), 0);
    ASSERT_NE(table.fcvScaleDownu8, nullptr);
    ASSERT_NE(table.fcvScaleDownInterleavedu8, nullptr);
    for (const Case& c : kCases) {
        for (int pairs = 0; pairs < 2; ++pairs) {
            const int bytes = pairs ? 2 : 1;
            const int srcW = c.dstWidth * c.factor, srcH = c.dstHeight * c.factor;
            const int srcStride = srcW * bytes + c.srcPad, dstStride = c.dstWidth * bytes + c.dstPad;
            GuardedBuffer src(planeSpan(srcStride, srcW * bytes, srcH));
            GuardedBuffer dst(planeSpan(dstStride, c.dstWidth * bytes, c.dstHeight));
            std::memset(src.data(), 0xEE, src.size());
            std::memset(dst.data(), 0x55, dst.size());
            for (int y = 0; y < srcH; ++y) {
                for (int x = 0; x < srcW; ++x) {
                    for (int k = 0; k < bytes; ++k) {
                        src.data()[y * srcStride + x * bytes + k] = blockValue(x / c.factor, y / c.factor, k);
                    }
                }
            }
            auto scale = pairs ? table.fcvScaleDownInterleavedu8 : table.fcvScaleDownu8;
            ASSERT_EQ(scale(src.data(), srcW, srcH, srcStride, dst.data(), c.dstWidth, c.dstHeight, dstStride), 0)
                << c.what;
            for (int y = 0; y < c.dstHeight; ++y) {
                for (int x = 0; x < c.dstWidth; ++x) {
                    for (int k = 0; k < bytes; ++k) {
                        ASSERT_NEAR(dst.data()[y * dstStride + x * bytes + k], blockValue(x, y, k), 1)
                            << c.what << (pairs ? " pairs" : " plane") << " at " << x << "," << y << " k " << k;
                    }
                }
                for (int p = c.dstWidth * bytes; p < dstStride && y + 1 < c.dstHeight; ++p) {
                    ASSERT_EQ(dst.data()[y * dstStride + p], 0x55) << c.what << ": padding written";
                }
            }
        }
    }
}

TEST(ImagingFcvLib, ScaleDown_WhenArgumentsBad_ReturnsTwoAndLeavesDestination) {
    uint8_t src[64] = {};
    uint8_t dst[64];
    struct Bad {
        const char* what;
        const uint8_t* src;
        uint8_t* dst;
        uint32_t sw, sh, ss, dw, dh, ds;
        bool pairs;
    } cases[] = {
        {"null source", nullptr, dst, 8, 4, 8, 4, 2, 4, false},
        {"null destination", src, nullptr, 8, 4, 8, 4, 2, 4, false},
        {"zero width", src, dst, 0, 4, 8, 4, 2, 4, false},
        {"destination larger", src, dst, 4, 4, 4, 8, 4, 8, false},
        {"source stride below row", src, dst, 8, 4, 7, 4, 2, 4, false},
        {"pair stride below row", src, dst, 8, 4, 8, 4, 2, 8, true},
        {"pair destination stride below row", src, dst, 4, 4, 8, 2, 2, 3, true},
    };
    for (const Bad& c : cases) {
        std::memset(dst, 0x77, sizeof(dst));
        auto scale = c.pairs ? &KyvFcvLibPrivate::scaleDownInterleaved : &KyvFcvLibPrivate::scaleDownPlane;
        EXPECT_EQ(scale(c.src, c.sw, c.sh, c.ss, c.dst, c.dw, c.dh, c.ds), 2) << c.what;
        for (uint8_t b : dst) ASSERT_EQ(b, 0x77) << c.what;
    }
    EXPECT_EQ(KyvFcvLibPrivate::KyvFcvLibLoader(nullptr), 4);
}

}  // namespace
}  // namespace kyv
