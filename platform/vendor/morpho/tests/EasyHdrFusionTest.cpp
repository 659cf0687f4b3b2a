// Tests of the fusion's cancel check: asked between passes and bands of rows, it stops the fusion at once; never answered, it changes nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EasyHdrFusion.h"
#include "KyvImagingCancel.h"

namespace kyv::easyhdr {
namespace {

using imaging::Kyv_imagingCancel_t;

// Fuses three synthetic exposures of one scene under different cancel checks and compares the
// results. A counting check records how often the fusion asks and can answer true from a chosen
// query on. Output planes start out filled with a marker byte, so the tests can tell which bands
// were written before a stop. One test shows that a check answering false changes nothing; the
// other cancels at chosen queries and works out from the query number how much output may exist.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr uint8_t kUntouched = 0xA5;

// Answers true from its cancelAt-th query on (counted from 1; 0: never).
struct CountingCancel {
    int cancelAt = 0;
    int queries = 0;
    // The returned check points back at this object, so the object must outlive the fusion. The
    // callback gets its context as const, hence the cast before counting.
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

// One NV12 exposure (ev stops) of a scene with detail at several scales.
struct Exposure {
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
    // chroma takes its size from luma, so luma must stay declared first; half the luma bytes is
    // one pair per 2 x 2 pixels.
    explicit Exposure(double ev) : luma(static_cast<size_t>(kWidth) * kHeight), chroma(luma.size() / 2) {
        const double gain = std::pow(2.0, ev);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double v = 110.0 + 45.0 * std::sin(0.21 * x) * std::cos(0.13 * y) + 30.0 * std::sin(0.05 * (x + 2 * y));
                // The scene stays within 35 to 185, so only the bright exposure clips: 185 doubled
                // is 370, held at 255.
                luma[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(v * gain, 0.0, 255.0));
            }
        }
        for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(118 + i % 21);
    }
    Frame frame() const { return {{luma.data(), kWidth}, {chroma.data(), kWidth}}; }
};

struct FusionRun {
    std::vector<uint8_t> luma = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight, kUntouched);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(luma.size() / 2, kUntouched);
    int32_t status = -1;
    FuseResult result = FUSE_NO_MEMORY;
};

FusionRun fuseWith(const Kyv_imagingCancel_t& cancel) {
    // Built once and shared by all runs, so runs differ only in their cancel check. The normal
    // exposure sits in the middle because fuse takes frame n / 2 = 1 as the reference.
    static const Exposure dark(-1.0), normal(0.0), bright(1.0);
    const Frame frames[] = {dark.frame(), normal.frame(), bright.frame()};
    std::vector<uint8_t> memory(workBytes(kWidth, kHeight, 3));
    FusionRun run;
    const Output out{run.luma.data(), kWidth, run.chroma.data(), kWidth};
    run.result = fuse(frames, 3, out, kWidth, kHeight, Tuning{}, memory.data(), memory.size(), cancel, run.status);
    return run;
}

bool untouchedFrom(const std::vector<uint8_t>& plane, size_t from) {
    return std::all_of(plane.begin() + static_cast<ptrdiff_t>(from), plane.end(),
                       [](uint8_t v) { return v == kUntouched; });
}

TEST(EasyHdrFusion, Fuse_WhenCheckNeverAnswersTrue_AsksEveryBandAndMergesAsWithoutOne) {
    const FusionRun plain = fuseWith(Kyv_imagingCancel_t{});
    CountingCancel counter;
    const FusionRun checked = fuseWith(counter.check());
    ASSERT_EQ(plain.result, FUSE_OK);
    ASSERT_EQ(checked.result, FUSE_OK);
    EXPECT_EQ(checked.status, plain.status);
    EXPECT_EQ(checked.luma, plain.luma);
    EXPECT_EQ(checked.chroma, plain.chroma);
    // At least one query per band of output rows of each frame's full-size pass.
    EXPECT_GE(counter.queries, 3 * kHeight / Kyv_imagingCancel_t::kRowsBetweenChecks);
}

TEST(EasyHdrFusion, Fuse_WhenCancelAnsweredAtAQuery_StopsThereSuspended) {
    // An uncancelled run gives the total number of queries. The positions derived from it hold for
    // later runs because these ask in the same order on the same input.
    CountingCancel all;
    ASSERT_EQ(fuseWith(all.check()).result, FUSE_OK);
    const int total = all.queries;
    // The output pass asks last: once per band of its luma rows, then of its
    // chroma rows.
    constexpr int kBand = Kyv_imagingCancel_t::kRowsBetweenChecks;
    // Counts back from the last query, rounding part bands up. If total were 100 and a band 64
    // rows, the 384 chroma rows would take queries 95 to 100 and the 768 luma rows 83 to 94.
    const int firstChroma = total - (kHeight / 2 + kBand - 1) / kBand + 1;
    const int firstLuma = firstChroma - (kHeight + kBand - 1) / kBand;
    // Covers stops before the output pass, at the start of and inside its luma and chroma parts,
    // and at the very last query.
    for (const int cancelAt : {1, 2, total / 2, firstLuma, firstLuma + 3, firstChroma, firstChroma + 5, total}) {
        SCOPED_TRACE("cancel at query " + std::to_string(cancelAt) + " of " + std::to_string(total));
        CountingCancel counter;
        counter.cancelAt = cancelAt;
        const FusionRun run = fuseWith(counter.check());
        EXPECT_EQ(run.result, FUSE_SUSPENDED);
        // Equality also proves that nothing asks again after the first true answer.
        EXPECT_EQ(counter.queries, cancelAt);
        // A query comes before its band, so a stop at firstLuma + 3 leaves three bands written.
        // The min caps the count at all luma bands once the stop falls in the chroma part.
        const size_t lumaBands = cancelAt < firstLuma ? 0 : static_cast<size_t>(std::min(cancelAt, firstChroma) - firstLuma);
        const size_t chromaBands = cancelAt < firstChroma ? 0 : static_cast<size_t>(cancelAt - firstChroma);
        EXPECT_TRUE(untouchedFrom(run.luma, lumaBands * kBand * kWidth));
        // A chroma row is kWidth bytes too, 512 pairs of two, so the same product gives the
        // offset.
        EXPECT_TRUE(untouchedFrom(run.chroma, chromaBands * kBand * kWidth));
        // Makes sure the first band really was written, which the marker checks alone would not
        // show.
        if (lumaBands > 0) {
            EXPECT_NE(run.luma[0], kUntouched);
        }
    }
}

}  // namespace
}  // namespace kyv::easyhdr
