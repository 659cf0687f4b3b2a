// Tests of the super-resolution merge steps: the row-separable deposit of a frame on the enlarged grid against its reference loop.
#include "SuperResolutionMerge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace kyv::superres {
namespace {

// A frame's deposit: its sums and the weights it deposited, as a grid (the
// reference's) or as column and row weights (splat's).
struct Deposit {
    // A filled weight grid marks a reference deposit. A splat deposit leaves weight empty and
    // carries one weight per output column and one per output row.
    std::vector<float> sum, weight, columnWeight, rowWeight;
    // Index i runs row by row, so with an output width of 64, i = 130 is column 2 of row 2 and a
    // splat weight is columnWeight[2] * rowWeight[2].
    float weightAt(size_t i, int outWidth) const {
        if (!weight.empty()) return weight[i];
        return columnWeight[i % outWidth] * rowWeight[i / outWidth];
    }
};

// Runs one frame through splatRef or splat into fresh, zeroed sums, with the frame's width as its
// pitch. EXPECT_TRUE does not end the test, so a call that returned false still hands back its
// partial sums.
Deposit deposit(bool reference, const std::vector<uint8_t>& y, int width, int height, QuarterShift shift, Crop crop,
                int outWidth, int outHeight) {
    Deposit d;
    d.sum.assign(static_cast<size_t>(outWidth) * outHeight, 0.0f);
    // Work and weights that end where the call may touch: an overrun shows under ASan.
    std::vector<uint8_t> work(splatWorkBytes(width, outWidth));
    const std::atomic<int32_t> cancel{0};
    bool done = false;
    if (reference) {
        d.weight.assign(d.sum.size(), 0.0f);
        done = splatRef(y.data(), width, width, height, shift, crop, outWidth, outHeight, d.sum.data(),
                        d.weight.data(), cancel, work.data());
    } else {
        // The weights start at -1 instead of 0 so that splat has to write them. An entry left over
        // on one axis turns its products with the other axis negative, which the comparison with
        // the reference rejects.
        d.columnWeight.assign(static_cast<size_t>(outWidth), -1.0f);
        d.rowWeight.assign(static_cast<size_t>(outHeight), -1.0f);
        done = splat(y.data(), width, width, height, shift, crop, outWidth, outHeight, d.sum.data(),
                     d.columnWeight.data(), d.rowWeight.data(), cancel, work.data());
    }
    EXPECT_TRUE(done);
    return d;
}

TEST(SuperResolutionMerge, Splat_ByShiftCropAndZoom_DepositsAsTheReferenceLoop) {
    struct Case {
        const char* name;
        int width, height;
        QuarterShift shift;
        Crop crop;
        int outWidth, outHeight;
    };
    // The zoom is the output size over the crop size: 64 / 32 = 2 in the first case. The fourth
    // case gives uneven zooms, 47 / 20 = 2.35 across and 33 / 16 = 2.0625 down, and its crop ends
    // exactly at the frame's corner (30 + 20 = 50, 22 + 16 = 38).
    const Case cases[] = {
            {"zoom 2, centred", 64, 48, {3, -5}, {16, 12, 32, 24}, 64, 48},
            {"zoom 1, whole frame", 40, 30, {-7, 2}, {0, 0, 40, 30}, 40, 30},
            {"zoom 3, at the left edge", 90, 60, {-13, 9}, {0, 20, 30, 20}, 90, 60},
            {"odd output, at the bottom right", 50, 38, {6, 11}, {30, 22, 20, 16}, 47, 33},
            {"shift beyond the crop", 64, 48, {-60, 40}, {20, 10, 24, 18}, 64, 48},
    };
    // The fixed seed gives the same pixels on each run. One generator feeds the cases in turn, so
    // inserting or reordering a case changes the pixels of those after it.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::vector<uint8_t> y(static_cast<size_t>(c.width) * c.height);
        for (uint8_t& v : y) v = static_cast<uint8_t>(random() & 0xFF);
        const Deposit ref = deposit(true, y, c.width, c.height, c.shift, c.crop, c.outWidth, c.outHeight);
        const Deposit fast = deposit(false, y, c.width, c.height, c.shift, c.crop, c.outWidth, c.outHeight);
        for (size_t i = 0; i < ref.sum.size(); ++i) {
            // The tolerance is relative for sums above 1 and absolute below: a reference sum of
            // 200 allows 0.2, one of 0.5 allows 0.001.
            ASSERT_NEAR(fast.sum[i], ref.sum[i], 1e-3f * std::max(1.0f, ref.sum[i])) << c.name << " at " << i;
            ASSERT_NEAR(fast.weightAt(i, c.outWidth), ref.weight[i], 1e-5f) << c.name << " at " << i;
        }
    }
}

// A sum of two column-times-row products is in general not itself such a product, so blendSplat
// takes the weights of both frames side by side while the grid version takes their sum per pixel.
TEST(SuperResolutionMerge, BlendSplat_WithTwoFramesWeights_BlendsAsTheGridOfSummedWeights) {
    const int w = 48, h = 36;
    const Crop crop{12, 9, 24, 18};
    std::mt19937 random(11);
    std::vector<uint8_t> prior(static_cast<size_t>(w) * h);
    for (uint8_t& v : prior) v = static_cast<uint8_t>(random() & 0xFF);
    std::vector<float> sum(prior.size(), 0.0f), grid(prior.size(), 0.0f);
    std::vector<float> columns, rows;
    for (QuarterShift shift : {QuarterShift{1, -2}, QuarterShift{-3, 5}}) {
        std::vector<uint8_t> y(static_cast<size_t>(w) * h);
        for (uint8_t& v : y) v = static_cast<uint8_t>(random() & 0xFF);
        const Deposit ref = deposit(true, y, w, h, shift, crop, w, h);
        const Deposit fast = deposit(false, y, w, h, shift, crop, w, h);
        for (size_t i = 0; i < sum.size(); ++i) {
            // Both blends read these same sums, taken from splat, so a difference between their
            // results can come only from the weights and the blending.
            sum[i] += fast.sum[i];
            grid[i] += ref.weight[i];
        }
        // The sets are appended frame after frame: the second frame's weights start at 48 in
        // columns and at 36 in rows. The count of 2 given to blendSplat has to match the number of
        // shifts in this loop.
        columns.insert(columns.end(), fast.columnWeight.begin(), fast.columnWeight.end());
        rows.insert(rows.end(), fast.rowWeight.begin(), fast.rowWeight.end());
    }
    std::vector<uint8_t> expected(prior.size()), blended(prior.size());
    std::vector<float> work(static_cast<size_t>(w));
    blendSplatGrid(sum.data(), grid.data(), prior.data(), w, expected.data(), w, w, h);
    const std::atomic<int32_t> noCancel{0};
    blendSplat(sum.data(), columns.data(), rows.data(), 2, prior.data(), w, blended.data(), w, w, h, noCancel,
               work.data());
    size_t off = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LE(std::abs(blended[i] - expected[i]), 1) << i;
        off += blended[i] != expected[i] ? 1 : 0;
    }
    // The output has 48 * 36 = 1728 pixels, so at most 17 may be off, and by the assertion above
    // each by one level only.
    EXPECT_LE(off, expected.size() / 100);  // a rounding tie now and then
}

// The flag is set before the call, so splat must return false with the row weights and sums still
// at their initial zero. The column weights are not checked, which leaves splat free to fill them
// before it looks at the flag.
TEST(SuperResolutionMerge, Splat_WhenCancelled_StopsBeforeTheFirstBand) {
    std::vector<uint8_t> y(64 * 48, 100);
    std::vector<float> sum(64 * 48, 0.0f), columns(64), rows(48);
    std::vector<uint8_t> work(splatWorkBytes(64, 64));
    const std::atomic<int32_t> cancel{1};
    EXPECT_FALSE(splat(y.data(), 64, 64, 48, {}, {16, 12, 32, 24}, 64, 48, sum.data(), columns.data(), rows.data(),
                       cancel, work.data()));
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](float w) { return w == 0.0f; }));
    EXPECT_TRUE(std::all_of(sum.begin(), sum.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
}  // namespace kyv::superres
