// Tests of the super-resolution merge steps: the row-separable deposit of a frame on the enlarged grid against its reference loop.
#include "SuperResolutionMerge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace kyv::superres {
namespace {

struct Deposit {
    std::vector<float> sum, weight;
};

Deposit deposit(bool reference, const std::vector<uint8_t>& y, int width, int height, QuarterShift shift, Crop crop,
                int outWidth, int outHeight) {
    Deposit d{std::vector<float>(static_cast<size_t>(outWidth) * outHeight, 0.0f),
              std::vector<float>(static_cast<size_t>(outWidth) * outHeight, 0.0f)};
    // Work that ends where the call may read: an over-read shows under ASan.
    std::vector<uint8_t> work(splatWorkBytes(width, outWidth));
    const std::atomic<int32_t> cancel{0};
    const bool done = reference ? splatRef(y.data(), width, width, height, shift, crop, outWidth, outHeight,
                                           d.sum.data(), d.weight.data(), cancel, work.data())
                                : splat(y.data(), width, width, height, shift, crop, outWidth, outHeight, d.sum.data(),
                                        d.weight.data(), cancel, work.data());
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
    const Case cases[] = {
            {"zoom 2, centred", 64, 48, {3, -5}, {16, 12, 32, 24}, 64, 48},
            {"zoom 1, whole frame", 40, 30, {-7, 2}, {0, 0, 40, 30}, 40, 30},
            {"zoom 3, at the left edge", 90, 60, {-13, 9}, {0, 20, 30, 20}, 90, 60},
            {"odd output, at the bottom right", 50, 38, {6, 11}, {30, 22, 20, 16}, 47, 33},
            {"shift beyond the crop", 64, 48, {-60, 40}, {20, 10, 24, 18}, 64, 48},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::vector<uint8_t> y(static_cast<size_t>(c.width) * c.height);
        for (uint8_t& v : y) v = static_cast<uint8_t>(random() & 0xFF);
        const Deposit ref = deposit(true, y, c.width, c.height, c.shift, c.crop, c.outWidth, c.outHeight);
        const Deposit fast = deposit(false, y, c.width, c.height, c.shift, c.crop, c.outWidth, c.outHeight);
        for (size_t i = 0; i < ref.sum.size(); ++i) {
            ASSERT_NEAR(fast.sum[i], ref.sum[i], 1e-3f * std::max(1.0f, ref.sum[i])) << c.name << " at " << i;
            ASSERT_NEAR(fast.weight[i], ref.weight[i], 1e-5f) << c.name << " at " << i;
        }
    }
}

TEST(SuperResolutionMerge, Splat_WhenCancelled_StopsBeforeTheFirstBand) {
    std::vector<uint8_t> y(64 * 48, 100);
    std::vector<float> sum(64 * 48, 0.0f), weight(64 * 48, 0.0f);
    std::vector<uint8_t> work(splatWorkBytes(64, 64));
    const std::atomic<int32_t> cancel{1};
    EXPECT_FALSE(splat(y.data(), 64, 64, 48, {}, {16, 12, 32, 24}, 64, 48, sum.data(), weight.data(), cancel,
                       work.data()));
    EXPECT_TRUE(std::all_of(weight.begin(), weight.end(), [](float w) { return w == 0.0f; }));
}

}  // namespace
}  // namespace kyv::superres
