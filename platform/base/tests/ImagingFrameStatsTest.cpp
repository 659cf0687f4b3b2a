// Tests of the frame statistics: luma and difference statistics, Sobel, grid cells, histograms, the 2x downscale and queue statistics.
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "KyvQuorinFrameMetaData.h"

namespace kyv {
namespace {

using FM = KyvQuorinFrameMetaData;

TEST(ImagingFrameStats, CalcMeanStddev_WhenHalfBlackHalfWhite_GivesMidMeanAndHalfRangeDeviation) {
    std::vector<uint8_t> plane(1001, 0);
    // White goes to the odd indices 1, 3, ..., 999, which is 500 entries; index 1000 stays 0 until
    // it is dropped.
    for (size_t i = 0; i < 1000; i += 2) plane[i + 1] = 255;
    plane.pop_back();  // 1000 values, 500 of each
    Kyv_dataStats_t s;
    ASSERT_EQ(FM::calcMeanStddev(plane.data(), s, static_cast<int32_t>(plane.size())), 0);
    EXPECT_FLOAT_EQ(s.mean, 127.5f);
    EXPECT_FLOAT_EQ(s.stddev, 127.5f);
    EXPECT_FLOAT_EQ(s.variance, 127.5f * 127.5f);
    EXPECT_FLOAT_EQ(s.min, 0.0f);
    EXPECT_FLOAT_EQ(s.max, 255.0f);
}

TEST(ImagingFrameStats, CalcMFrameDiff_WhenPlanesAreIdentical_GivesZeroStatistics) {
    std::vector<uint8_t> a(640 * 480);
    // The bytes wrap from 255 back to 0, so the plane runs through the byte values again and again
    // and is not flat.
    std::iota(a.begin(), a.end(), 0);
    Kyv_dataStats_t s;
    // A stale mean that the call must overwrite; without it, a function that left the struct alone
    // might still pass.
    s.mean = 9.0f;
    ASSERT_EQ(FM::calcMFrameDiff(a.data(), a.data(), s, static_cast<int32_t>(a.size())), 0);
    EXPECT_EQ(s.mean, 0.0f);
    EXPECT_EQ(s.stddev, 0.0f);
    EXPECT_EQ(s.max, 0.0f);
}

// The signed differences are 10, -10, 100 and 0, with a mean of 25, and unsigned wrapping would
// turn -10 into 246. Only absolute differences give the mean of 30.
TEST(ImagingFrameStats, CalcMFrameDiff_WhenPlanesDifferBySigns_UsesAbsoluteDifferences) {
    const uint8_t cur[4] = {10, 0, 200, 50};
    const uint8_t prev[4] = {0, 10, 100, 50};
    Kyv_dataStats_t s;
    ASSERT_EQ(FM::calcMFrameDiff(cur, prev, s, 4), 0);
    EXPECT_FLOAT_EQ(s.mean, 30.0f);  // (10 + 10 + 100 + 0) / 4
    EXPECT_FLOAT_EQ(s.min, 0.0f);
    EXPECT_FLOAT_EQ(s.max, 100.0f);
}

// With mode 0 the magnitude equals gx here, because gy is 0. In columns 4 and 5 the left neighbour
// is 0 and the right one 100, so the Sobel weights 1 + 2 + 1 give 4 * 100 = 400.
TEST(ImagingFrameStats, CalcSobelFrame_WhenVerticalStepEdge_GivesGradientOnTheTwoEdgeColumns) {
    // 10 x 6 plane: columns 0..4 are 0, columns 5..9 are 100.
    const int w = 10, h = 6;
    std::vector<uint8_t> plane(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[y * w + x] = x < 5 ? 0 : 100;
    // The -1 fill shows that border pixels are really written with 0 and not merely skipped.
    std::vector<int16_t> gx(w * h, -1), gy(w * h, -1), mag(w * h, -1);
    Kyv_dataStats_t s;
    ASSERT_EQ(FM::calcSobelFrame(plane.data(), s, w, h, 0, gx.data(), gy.data(), mag.data()), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Border pixels have no full 3 x 3 neighbourhood, so zero is expected there in all
            // three outputs.
            const bool inner = x > 0 && y > 0 && x < w - 1 && y < h - 1;
            const int expected = inner && (x == 4 || x == 5) ? 400 : 0;
            EXPECT_EQ(gx[y * w + x], expected) << x << "," << y;
            EXPECT_EQ(gy[y * w + x], 0);
            EXPECT_EQ(mag[y * w + x], expected);
        }
    }
    // 2 of every 8 inner columns carry 400.
    EXPECT_FLOAT_EQ(s.mean, 100.0f);
    EXPECT_FLOAT_EQ(s.max, 400.0f);
    EXPECT_FLOAT_EQ(s.min, 0.0f);
    // The statistics cover the 8 x 4 inner pixels only. Counting the zero border too would give a
    // mean of 8 * 400 / 60 = 53.3 instead of 100.
    EXPECT_NEAR(s.stddev, 173.205f, 0.01f);  // sqrt(400^2 / 4 - 100^2)
}

// Mode 1 takes the length of the gradient vector. The pixels two columns apart differ by 2, and
// the weights sum to 4, hence 8 in each direction; adding the two would give 16 instead of 11.
TEST(ImagingFrameStats, CalcSobelFrame_WhenModeIsEuclidean_GivesRoundedLength) {
    // A diagonal ramp: gx = gy = 8 everywhere inside.
    const int w = 5, h = 5;
    std::vector<uint8_t> plane(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[y * w + x] = static_cast<uint8_t>(x + y);
    std::vector<int16_t> gx(w * h), gy(w * h), mag(w * h);
    Kyv_dataStats_t s;
    ASSERT_EQ(FM::calcSobelFrame(plane.data(), s, w, h, 1, gx.data(), gy.data(), mag.data()), 0);
    EXPECT_EQ(gx[2 * w + 2], 8);
    EXPECT_EQ(gy[2 * w + 2], 8);
    EXPECT_EQ(mag[2 * w + 2], 11);  // sqrt(128) = 11.31
    // A mode of 2 is refused with status 2, although all other arguments are the same as in the
    // call that succeeded.
    EXPECT_EQ(FM::calcSobelFrame(plane.data(), s, w, h, 2, gx.data(), gy.data(), mag.data()), 2);
}

// Each cell is constant, so its mean identifies the cell and a deviation of 0 proves that no
// neighbouring cell or margin leaked into it.
TEST(ImagingFrameStats, CalcMeanGrid2DRegion_WhenCellsHoldTheirIndex_AppendsOneEntryPerCellRowByRow) {
    // 4 x 4 cells of 4 x 3 values inside margins of 2 and 1.
    const int marginX = 2, marginY = 1, cellW = 4, cellH = 3, cells = 4;
    const int w = 2 * marginX + cells * cellW, h = 2 * marginY + cells * cellH;
    // Margins keep 999, far above the cell values 0 to 15, so reading one of them would shift a
    // mean visibly.
    std::vector<int16_t> data(w * h, 999);
    for (int cy = 0; cy < cells; ++cy)
        for (int cx = 0; cx < cells; ++cx)
            for (int y = 0; y < cellH; ++y)
                for (int x = 0; x < cellW; ++x)
                    data[(marginY + cy * cellH + y) * w + marginX + cx * cellW + x] =
                            static_cast<int16_t>(cy * cells + cx);
    std::vector<Kyv_dataStats_t> out(1);  // entries are appended
    ASSERT_EQ(FM::calcMeanGrid2DRegion(data.data(), out, marginX, marginY, w - 2 * marginX,
                                       h - 2 * marginY, w, cells, cells), 0);
    ASSERT_EQ(out.size(), 17u);
    // Entry 0 was there before the call, so cell i is found at 1 + i.
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(out[1 + i].mean, static_cast<float>(i));
        EXPECT_FLOAT_EQ(out[1 + i].stddev, 0.0f);
    }
}

// In order, the cases have no columns, a region 3 wide for 4 cells, a margin plus region of 17 in
// a row of 16, a negative margin, and a region 2 high for 4 cells.
TEST(ImagingFrameStats, CalcMeanGrid2DRegion_WhenGridDoesNotFit_IsRefusedAndAppendsNothing) {
    std::vector<int16_t> data(16 * 16);
    struct Case {
        int marginX, marginY, regionW, regionH, step, cellsX, cellsY;
    } cases[] = {
            {0, 0, 16, 16, 16, 0, 4}, {0, 0, 3, 16, 16, 4, 4}, {1, 0, 16, 16, 16, 4, 4},
            {-1, 0, 8, 8, 16, 4, 4},  {0, 0, 16, 2, 16, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<Kyv_dataStats_t> out;
        EXPECT_EQ(FM::calcMeanGrid2DRegion(data.data(), out, c.marginX, c.marginY, c.regionW,
                                           c.regionH, c.step, c.cellsX, c.cellsY), 2);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ImagingFrameStats, Histograms_WhenBinCountsVary_CountEveryPixelOnceOrRefuse) {
    // Every value once per row, rows 300 apart (step larger than width).
    const int w = 256, h = 3, step = 300;
    // The 44 padding bytes after each row hold 7, so a loop that ignored the width would overfill
    // bin 7.
    std::vector<uint8_t> plane(step * h, 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[y * step + x] = static_cast<uint8_t>(x);
    // More bins than are needed, filled with -1, so that a write behind the last one shows.
    std::vector<int32_t> bins(300, -1);
    ASSERT_EQ(FM::genHistogram256(plane.data(), bins.data(), w, h, step), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(bins[i], 3) << i;
    EXPECT_EQ(bins[256], -1);

    struct Case {
        int count;
        int expectedPerBin;
    } cases[] = {{1, 768}, {4, 192}, {64, 12}, {255, -1}};
    // The 256 values spread evenly over 1, 4 or 64 bins: with 4 bins, 64 values * 3 rows = 192.
    // They do not over 255 bins, so -1 skips the check of single bins and only the total of 768 is
    // checked.
    for (const Case& c : cases) {
        std::fill(bins.begin(), bins.end(), -1);
        ASSERT_EQ(FM::genHistogramPow2(plane.data(), bins.data(), w, h, step, c.count), 0);
        EXPECT_EQ(std::accumulate(bins.begin(), bins.begin() + c.count, 0), w * h) << c.count;
        if (c.expectedPerBin > 0) {
            for (int i = 0; i < c.count; ++i) EXPECT_EQ(bins[i], c.expectedPerBin) << c.count;
        }
        EXPECT_EQ(bins[c.count], -1);
    }
    std::fill(bins.begin(), bins.end(), -1);
    // More bins than the 256 byte values, and no bins at all, are both refused before a bin is
    // written.
    EXPECT_EQ(FM::genHistogramPow2(plane.data(), bins.data(), w, h, step, 300), 2);
    EXPECT_EQ(FM::genHistogramPow2(plane.data(), bins.data(), w, h, step, 0), 2);
    EXPECT_EQ(bins[0], -1);
}

// All 76800 pixels land in one bin, more than a 16-bit counter holds. The bins start at 5, so bin
// 0 also shows that old counts are cleared.
TEST(ImagingFrameStats, Histogram256_WhenAllPixelsAre255_CountsThemInTheTopBin) {
    std::vector<uint8_t> plane(320 * 240, 255);
    std::vector<int32_t> bins(256, 5);
    ASSERT_EQ(FM::genHistogram256(plane.data(), bins.data(), 320, 240, 320), 0);
    EXPECT_EQ(bins[255], 320 * 240);
    EXPECT_EQ(bins[0], 0);
}

TEST(ImagingFrameStats, DownScaleLuma2x_TakesTheRoundedMeanOfEachBlock) {
    // 4 x 2 source with rows 6 apart: blocks {0, 1, 2, 3} and {10, 10, 10, 11}.
    const uint8_t src[12] = {0, 1, 10, 10, 99, 99, 2, 3, 10, 11, 99, 99};
    uint8_t dst[2] = {};
    ASSERT_EQ(FM::downScaleLuma2x(dst, src, 6, 2, 1), 0);
    EXPECT_EQ(dst[0], 2);   // 6 / 4 = 1.5, rounded up
    EXPECT_EQ(dst[1], 10);  // 41 / 4 = 10.25
    // A result 2 wide needs 4 source bytes per row, so rows 3 apart are refused.
    EXPECT_EQ(FM::downScaleLuma2x(dst, src, 3, 2, 1), 2);  // rows too short
}

TEST(ImagingFrameStats, CalcMeanStddevMinMeanQueue_GivesStatisticsOfTheValues) {
    const float values[4] = {1.0f, 4.0f, 2.0f, 3.0f};
    Kyv_dataStats_t s;
    ASSERT_EQ(FM::CalcMeanStddevMinMeanQueue(values, 4, s), 0);
    EXPECT_FLOAT_EQ(s.mean, 2.5f);
    // The squared deviations 2.25, 2.25, 0.25 and 0.25 add up to 5, and 5 / 4 = 1.25: the divisor
    // is the count, not the count minus one.
    EXPECT_FLOAT_EQ(s.variance, 1.25f);
    EXPECT_FLOAT_EQ(s.min, 1.0f);
    EXPECT_FLOAT_EQ(s.max, 4.0f);
    EXPECT_EQ(FM::CalcMeanStddevMinMeanQueue(values, 0, s), 2);
}

// Each call spoils one argument or size and leaves the rest usable, so the status can be traced to
// that one: null planes, an empty size, a missing gy output, and a step of 1 for rows of 2.
TEST(ImagingFrameStats, BadInput_IsRefusedWithStatus2) {
    Kyv_dataStats_t s;
    const uint8_t p[4] = {};
    int16_t b[4] = {};
    int32_t bins[256] = {};
    EXPECT_EQ(FM::calcMeanStddev(nullptr, s, 4), 2);
    EXPECT_EQ(FM::calcMeanStddev(p, s, 0), 2);
    EXPECT_EQ(FM::calcMFrameDiff(p, nullptr, s, 4), 2);
    EXPECT_EQ(FM::calcSobelFrame(p, s, 2, 2, 0, b, nullptr, b), 2);
    EXPECT_EQ(FM::calcSobelFrame(p, s, 0, 2, 0, b, b, b), 2);
    EXPECT_EQ(FM::genHistogram256(p, nullptr, 2, 2, 2), 2);
    EXPECT_EQ(FM::genHistogram256(p, bins, 2, 2, 1), 2);
    EXPECT_EQ(FM::downScaleLuma2x(nullptr, p, 4, 1, 1), 2);
}

}  // namespace
}  // namespace kyv
