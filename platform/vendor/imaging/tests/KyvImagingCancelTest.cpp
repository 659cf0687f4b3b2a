// Tests of the kernels' cancel check: asked once per band of rows, a cancel stops the kernel at the band, no check changes nothing.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvImagingCancel.h"
#include "KyvImagingPyramid.h"
#include "KyvImagingUnsharp.h"

namespace kyv::imaging {
namespace {

using imaging_test::fillRandom;

// Answers true from its cancelAt-th query on (counted from 1; 0: never).
struct CountingCancel {
    int cancelAt = 0;
    int queries = 0;
    Kyv_imagingCancel_t check() {
        Kyv_imagingCancel_t c;
        // The lambda captures nothing; its state arrives through the context pointer set below.
        c.requested = [](const void* self) {
            // Casting away const is valid because the tests declare their counters non-const, and
            // counting has to modify them.
            auto* me = const_cast<CountingCancel*>(static_cast<const CountingCancel*>(self));
            ++me->queries;
            return me->cancelAt != 0 && me->queries >= me->cancelAt;
        };
        // The check keeps a raw pointer to this counter, so the counter must stay in place and
        // outlive every kernel call that uses the check.
        c.context = this;
        return c;
    }
};

constexpr int kWidth = 61;
constexpr int kHeight = 83;  // 6 bands of 16 rows, 3 on the reduce's 42 rows
constexpr uint8_t kUntouched = 0xA5;

// One kernel on a kWidth x kHeight plane: its destination as bytes (filled
// with kUntouched first), the byte length of one destination row, its
// number of destination rows, and the call.
struct KernelCase {
    const char* name;
    int dstRows;
    size_t dstRowBytes;
    std::function<bool(uint8_t* dst, const Kyv_imagingCancel_t* cancel)> run;
};

// Builds the table that both kernel tests walk. The input vectors are static because the returned
// callables refer to them after this function has ended; the fixed seeds give both runs of a
// kernel the same input.
std::vector<KernelCase> kernelCases() {
    static std::vector<float> floats = [] {
        std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight);
        fillRandom(bytes.data(), bytes.size(), 7);
        return std::vector<float>(bytes.begin(), bytes.end());
    }();
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kHeight);
        fillRandom(b.data(), b.size(), 9);
        return b;
    }();
    constexpr int hw = pyramidHalf(kWidth);
    constexpr int hh = pyramidHalf(kHeight);
    return {
            {"pyrDown", hh, sizeof(float) * hw,
             [](uint8_t* dst, const Kyv_imagingCancel_t* cancel) {
                 // Scratch is allocated anew in each run, so nothing carries over from a cancelled
                 // call to the next one.
                 std::vector<float> scratch(pyrDownScratchFloats(kWidth));
                 return pyrDown(floats.data(), kWidth, reinterpret_cast<float*>(dst), hw, kWidth, kHeight,
                                scratch.data(), cancel);
             }},
            {"pyrUp", kHeight, sizeof(float) * kWidth,
             [](uint8_t* dst, const Kyv_imagingCancel_t* cancel) {
                 std::vector<float> scratch(pyrUpScratchFloats(kWidth));
                 // The expand reads its half-size source from the start of the same float plane,
                 // with hw as the stride, so only part of that plane is used.
                 return pyrUp(floats.data(), hw, reinterpret_cast<float*>(dst), kWidth, kWidth, kHeight, 1.0f,
                              scratch.data(), cancel);
             }},
            {"unsharpMask", kHeight, kWidth,
             [](uint8_t* dst, const Kyv_imagingCancel_t* cancel) {
                 std::vector<uint16_t> scratch(unsharpScratchWords(kWidth));
                 return unsharpMask(bytes.data(), kWidth, dst, kWidth, kWidth, kHeight, 80, 2, scratch.data(),
                                    cancel);
             }},
    };
}

TEST(KyvImagingCancel, Kernels_WhenCancelAnsweredAtABand_StopThereAndWriteNoFurtherRow) {
    for (const KernelCase& k : kernelCases()) {
        // Rounded up so that a partial last band counts: with bands of 16, 83 rows give 98 / 16 =
        // 6 and 42 rows give 57 / 16 = 3.
        const int bands = (k.dstRows + Kyv_imagingCancel_t::kRowsBetweenChecks - 1) /
                          Kyv_imagingCancel_t::kRowsBetweenChecks;
        // Covers a stop before the first row, a stop after one full band, and a stop just before
        // the last band, which may be partial.
        for (const int cancelAt : {1, 2, bands}) {
            SCOPED_TRACE(std::string(k.name) + " cancel at query " + std::to_string(cancelAt));
            std::vector<uint8_t> dst(k.dstRowBytes * k.dstRows, kUntouched);
            CountingCancel counter;
            counter.cancelAt = cancelAt;
            const Kyv_imagingCancel_t check = counter.check();
            EXPECT_FALSE(k.run(dst.data(), &check));
            // Equality also proves that the kernel does not ask again once it has been told to
            // stop.
            EXPECT_EQ(counter.queries, cancelAt);
            // Query n comes before band n, so at most n - 1 bands may have been written. For
            // unsharpMask cancelled at query 2 that is 16 rows * 61 bytes = 976 bytes, and every
            // byte from there on must still hold the fill value.
            const size_t written = static_cast<size_t>(cancelAt - 1) * Kyv_imagingCancel_t::kRowsBetweenChecks *
                                   k.dstRowBytes;
            for (size_t i = written; i < dst.size(); ++i) ASSERT_EQ(dst[i], kUntouched) << "byte " << i;
        }
    }
}

TEST(KyvImagingCancel, Kernels_WhenCheckNeverAnswersTrue_WriteWhatTheyWriteWithoutOne) {
    for (const KernelCase& k : kernelCases()) {
        SCOPED_TRACE(k.name);
        // Both destinations start at zero because the expand adds to what its destination already
        // holds; different starting contents would break the comparison.
        std::vector<uint8_t> plain(k.dstRowBytes * k.dstRows, 0);
        std::vector<uint8_t> checked(plain.size(), 0);
        EXPECT_TRUE(k.run(plain.data(), nullptr));
        CountingCancel counter;
        // cancelAt stays 0 here, so the check counts its queries but answers false each time.
        const Kyv_imagingCancel_t check = counter.check();
        EXPECT_TRUE(k.run(checked.data(), &check));
        EXPECT_EQ(counter.queries, (k.dstRows + Kyv_imagingCancel_t::kRowsBetweenChecks - 1) /
                                           Kyv_imagingCancel_t::kRowsBetweenChecks);
        // Compared byte for byte, floats included: passing a check must not alter even the
        // rounding.
        EXPECT_EQ(0, std::memcmp(plain.data(), checked.data(), plain.size()));
    }
}

TEST(KyvImagingCancel, OnFlag_AnswersWhatTheFlagHolds) {
    std::atomic<int32_t> flag{0};
    const Kyv_imagingCancel_t check = Kyv_imagingCancel_t::onFlag(flag);
    EXPECT_FALSE(check.isRequested());
    flag.store(1);
    EXPECT_TRUE(check.isRequested());
    // A default-constructed check has no callback set and must answer false.
    EXPECT_FALSE(Kyv_imagingCancel_t{}.isRequested());
}

}  // namespace
}  // namespace kyv::imaging
