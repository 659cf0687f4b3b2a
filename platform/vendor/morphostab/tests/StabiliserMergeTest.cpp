// Tests of the stabilised merge's smoothing under a cancel check: asked per band of rows, it stops the pass there; never answered, it changes nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvImagingCancel.h"
#include "StabiliserMerge.h"

namespace kyv::stabiliser {
namespace {

using imaging::Kyv_imagingCancel_t;

// Answers true from its cancelAt-th query on (counted from 1; 0: never).
struct CountingCancel {
    int cancelAt = 0;
    int queries = 0;
    Kyv_imagingCancel_t check() {
        Kyv_imagingCancel_t c;
        c.requested = [](const void* self) {
            auto* me = const_cast<CountingCancel*>(static_cast<const CountingCancel*>(self));
            ++me->queries;
            return me->cancelAt != 0 && me->queries >= me->cancelAt;
        };
        c.context = this;
        return c;
    }
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;  // 30 bands of 16 rows per pass, two passes

std::vector<uint8_t> noisyPlane() {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
    uint32_t s = 12345;
    for (size_t i = 0; i < p.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(100 + ((i % kWidth) / 40) * 8 + (s >> 29));
    }
    return p;
}

TEST(StabiliserMerge, SmoothBelow_WhenCancelAnsweredAtABand_StopsThereAndLeavesLaterRows) {
    const std::vector<uint8_t> source = noisyPlane();
    std::vector<uint8_t> scratch(source.size());
    const int bands = kHeight / Kyv_imagingCancel_t::kRowsBetweenChecks;

    std::vector<uint8_t> plain = source;
    ASSERT_TRUE(smoothBelow(plain.data(), kWidth, kWidth, kHeight, 1, 0.6f, 12, Kyv_imagingCancel_t{}, scratch.data()));
    ASSERT_NE(plain, source);
    CountingCancel never;
    std::vector<uint8_t> checked = source;
    ASSERT_TRUE(smoothBelow(checked.data(), kWidth, kWidth, kHeight, 1, 0.6f, 12, never.check(), scratch.data()));
    EXPECT_EQ(checked, plain);
    EXPECT_EQ(never.queries, 2 * bands);

    // In the copy pass nothing changes; in the smoothing pass the rows from
    // the cancelled band on keep their values.
    for (const int cancelAt : {1, bands, bands + 1, bands + 7, 2 * bands}) {
        SCOPED_TRACE("cancel at query " + std::to_string(cancelAt));
        CountingCancel counter;
        counter.cancelAt = cancelAt;
        std::vector<uint8_t> plane = source;
        EXPECT_FALSE(smoothBelow(plane.data(), kWidth, kWidth, kHeight, 1, 0.6f, 12, counter.check(), scratch.data()));
        EXPECT_EQ(counter.queries, cancelAt);
        const int doneRows = cancelAt <= bands ? 0 : (cancelAt - bands - 1) * Kyv_imagingCancel_t::kRowsBetweenChecks;
        const size_t split = static_cast<size_t>(doneRows) * kWidth;
        EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(split), plain.begin()));
        EXPECT_TRUE(std::equal(plane.begin() + static_cast<ptrdiff_t>(split), plane.end(),
                               source.begin() + static_cast<ptrdiff_t>(split)));
    }
}

}  // namespace
}  // namespace kyv::stabiliser
