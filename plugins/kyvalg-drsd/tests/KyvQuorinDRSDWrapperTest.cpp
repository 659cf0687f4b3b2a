// Tests of the DRSD plug-in: one histogram per group rule, limits outside the bins, the covariance and the wrapper's run over an analysis record.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvLogCollector.h"
#include "KyvQuorinDRSDWrapper.h"
#include "android/log.h"

namespace kyv {
namespace {

using imaging_test::GuardedBuffer;
using Histogram = std::vector<int32_t>;

// L 50, T 120, R 200, P 250; bins 100..110 weigh 1, the rest 0.
Kyv_yhist_sd_params groupParams() {
    Kyv_yhist_sd_params p;
    p.lumaTarget = 120;
    p.leftLimit = 50;
    p.rightLimit = 200;
    p.highPeakThr = 0.5f;
    p.leftPeakHighCdfThr = 0.6f;
    p.leftTolerance = 10;
    p.rightTolerance = 10;
    p.leftCdfThr = 0.5f;
    p.rightCdfThr = 0.5f;
    p.highCdfThr = 0.9f;
    p.satPosition = 250;
    p.satThreshold = 0.2f;
    p.darkThreshold = 0.3f;
    p.weightedSumThreshold = 0.8f;
    for (int i = 100; i <= 110; ++i) p.histWeightTable[i] = 1.0f;
    return p;
}

// A 256-bin histogram with the given counts.
Histogram histogram(const std::map<int, int32_t>& counts, size_t bins = KYV_HISTOGRAM_MAX_BINS) {
    Histogram h(bins, 0);
    for (const auto& [bin, count] : counts) h[static_cast<size_t>(bin)] = count;
    return h;
}

TEST(KyvQuorinDRSDWrapperTest, Group_WhenEachRuleDecides_GivesItsGroup) {
    struct Case {
        const char* rule;
        std::map<int, int32_t> counts;  // 1000 pixels unless empty
        Kyv_y_hist_t group;
    };
    const Case cases[] = {
            {"all zero", {}, KYV_Y_HIST_NO_GROUP},
            {"bins 0..L above the high CDF", {{10, 950}, {130, 50}}, KYV_Y_HIST_SHADOW_HEAVY},
            {"bins R.. above the high CDF", {{220, 950}, {130, 50}}, KYV_Y_HIST_HIGHLIGHT_HEAVY},
            {"weighted sum exactly at its threshold", {{105, 800}, {130, 200}}, KYV_Y_HIST_WEIGHTED},
            {"weighted sum just below: nothing else applies", {{105, 799}, {130, 201}}, KYV_Y_HIST_NO_GROUP},
            {"high peak exactly at L", {{50, 600}, {150, 400}}, KYV_Y_HIST_SHADOW_HEAVY},
            {"high peak exactly at R", {{200, 600}, {150, 400}}, KYV_Y_HIST_HIGHLIGHT_HEAVY},
            {"mean at most L with left CDF", {{20, 400}, {30, 400}, {130, 200}}, KYV_Y_HIST_SHADOW_HEAVY},
            {"mean at least R with right CDF", {{230, 400}, {240, 400}, {130, 200}}, KYV_Y_HIST_HIGHLIGHT_HEAVY},
            {"mean below T - tolerance with left-peak CDF", {{60, 350}, {90, 350}, {160, 300}}, KYV_Y_HIST_LOW_KEY},
            {"saturated share", {{252, 250}, {150, 750}}, KYV_Y_HIST_HIGHLIGHT_HEAVY},
            {"dark left peak", {{40, 350}, {150, 650}}, KYV_Y_HIST_LOW_KEY},
            {"mean above T + tolerance with high CDF", {{150, 950}, {100, 50}}, KYV_Y_HIST_HIGH_KEY},
            {"balanced around the target", {{120, 500}, {125, 500}}, KYV_Y_HIST_NO_GROUP},
    };
    const Kyv_yhist_sd_params params = groupParams();
    for (const Case& c : cases) {
        const Histogram h = histogram(c.counts);
        Kyv_y_hist_t group = KYV_Y_HIST_UNKNOWN;
        KyvQuorinDRSDWrapper::calcYhistGroup(h.data(), params, 256, group);
        EXPECT_EQ(group, c.group) << c.rule;
    }
}

TEST(KyvQuorinDRSDWrapperTest, Group_WhenLimitsAreNegativeOrBeyondTheBins_ComparesThemUnsignedWithinTheBins) {
    // 16 bins that end at a page: a range past them faults. All 1000 pixels
    // lie in bin 8; the weighted rule never holds.
    GuardedBuffer memory(16 * sizeof(int32_t));
    auto* bins = reinterpret_cast<int32_t*>(memory.data());
    for (int i = 0; i < 16; ++i) bins[i] = i == 8 ? 1000 : 0;
    struct Case {
        const char* why;
        int32_t left, target, right, sat, binCount;
        Kyv_y_hist_t group;
    };
    const Case cases[] = {
            {"negative L: 0..L holds every bin", -3, 40, 1000, -7, 16, KYV_Y_HIST_SHADOW_HEAVY},
            {"L, T, R negative: 0..L holds every bin, R..n-1 none", -10, -5, -2, 20, 16, KYV_Y_HIST_SHADOW_HEAVY},
            {"negative R: no bin lies at or right of R", 2, 8, -1, 20, 16, KYV_Y_HIST_NO_GROUP},
            {"negative P: no bin lies at or right of P", 2, 8, 14, -1, 16, KYV_Y_HIST_NO_GROUP},
            {"P = 0: every bin is saturated", 2, 8, 14, 0, 16, KYV_Y_HIST_HIGHLIGHT_HEAVY},
            {"L at the bin count: everything is left of L", 16, 20, 30, 16, 16, KYV_Y_HIST_SHADOW_HEAVY},
            {"L far beyond the bins", 400, 500, 600, 300, 16, KYV_Y_HIST_SHADOW_HEAVY},
            {"no bins", 50, 120, 200, 250, 0, KYV_Y_HIST_NO_GROUP},
            {"more bins than a histogram holds", 50, 120, 200, 250, 257, KYV_Y_HIST_NO_GROUP},
            {"negative bin count", 50, 120, 200, 250, -1, KYV_Y_HIST_NO_GROUP},
    };
    for (const Case& c : cases) {
        Kyv_yhist_sd_params params = groupParams();
        params.leftLimit = c.left;
        params.lumaTarget = c.target;
        params.rightLimit = c.right;
        params.satPosition = c.sat;
        params.weightedSumThreshold = 2.0f;
        Kyv_y_hist_t group = KYV_Y_HIST_UNKNOWN;
        KyvQuorinDRSDWrapper::calcYhistGroup(bins, params, c.binCount, group);
        EXPECT_EQ(group, c.group) << c.why;
    }
}

TEST(KyvQuorinDRSDWrapperTest, Group_WhenLeftLimitOrLumaTargetIsMinusOne_StartsTheNextRangeAtBinZero) {
    // The bin after a limit of -1 is bin 0: the range after it visits its
    // bins a second time, and they count twice in the sums. 16 bins that end
    // at a page; all 1000 pixels lie in bin 8; the weighted rule never holds.
    GuardedBuffer memory(16 * sizeof(int32_t));
    auto* bins = reinterpret_cast<int32_t*>(memory.data());
    for (int i = 0; i < 16; ++i) bins[i] = i == 8 ? 1000 : 0;
    struct Case {
        const char* why;
        int32_t left, target;
        float highCdf;
        int32_t rightTolerance;
        Kyv_y_hist_t group;
    };
    const Case cases[] = {
            // 0..L and L+1..T = 0..8 both hold bin 8: A 1000 of 2000 stays
            // under H, and the left peak share 0.5 is above the dark threshold.
            {"L = -1", -1, 8, 0.6f, 10, KYV_Y_HIST_LOW_KEY},
            // L+1..T = 3..15 and T+1..R-1 = 0..11 both hold bin 8: C is 1000
            // of 2000, above H, with the mean 8 right of T + 0.
            {"T = -1", 2, -1, 0.4f, 0, KYV_Y_HIST_HIGH_KEY},
            // Bin 8 in 0..L, L+1..T and T+1..R-1: the left peak is 1000 of 3000.
            {"L = T = -1", -1, -1, 0.9f, 10, KYV_Y_HIST_LOW_KEY},
    };
    for (const Case& c : cases) {
        Kyv_yhist_sd_params params = groupParams();
        params.leftLimit = c.left;
        params.lumaTarget = c.target;
        params.rightLimit = 12;
        params.satPosition = 20;
        params.highCdfThr = c.highCdf;
        params.rightTolerance = c.rightTolerance;
        params.weightedSumThreshold = 2.0f;
        Kyv_y_hist_t group = KYV_Y_HIST_UNKNOWN;
        KyvQuorinDRSDWrapper::calcYhistGroup(bins, params, 16, group);
        EXPECT_EQ(group, c.group) << c.why;
    }
}

// Only the weighted rule can hold: every other threshold is a share of 1.
Kyv_yhist_sd_params weightedOnlyParams() {
    Kyv_yhist_sd_params p = groupParams();
    p.highPeakThr = 1.0f;
    p.leftPeakHighCdfThr = 1.0f;
    p.leftCdfThr = 1.0f;
    p.rightCdfThr = 1.0f;
    p.highCdfThr = 1.0f;
    p.satThreshold = 1.0f;
    p.darkThreshold = 1.0f;
    for (size_t i = 0; i < KYV_YHIST_BIN_COUNT; ++i) p.histWeightTable[i] = static_cast<float>(i) / 255.0f;
    return p;
}

TEST(KyvQuorinDRSDWrapperTest, Group_WhenWeightedThresholdIsTheSinglePrecisionRatio_GivesWeighted) {
    // A 640 x 480 histogram, weights i / 255. Its weighted sum gathered in
    // single precision, bin after bin, over the pixel count is
    // 0x1.03e5fp-1; gathered in double it would round to 0x1.03e5eep-1.
    Histogram h(KYV_HISTOGRAM_MAX_BINS);
    int32_t pixels = 0;
    for (int i = 0; i < 256; ++i) {
        h[i] = 900 + (2 * i) % 401;
        pixels += h[i];
    }
    h[128] += 640 * 480 - pixels;
    struct Case {
        const char* threshold;
        float value;
        Kyv_y_hist_t group;
    };
    const Case cases[] = {
            {"the single-precision ratio", 0x1.03e5fp-1f, KYV_Y_HIST_WEIGHTED},
            {"one step above it", 0x1.03e5f2p-1f, KYV_Y_HIST_NO_GROUP},
            {"the double-precision ratio", 0x1.03e5eep-1f, KYV_Y_HIST_WEIGHTED},
    };
    for (const Case& c : cases) {
        Kyv_yhist_sd_params params = weightedOnlyParams();
        params.weightedSumThreshold = c.value;
        Kyv_y_hist_t group = KYV_Y_HIST_UNKNOWN;
        KyvQuorinDRSDWrapper::calcYhistGroup(h.data(), params, 256, group);
        EXPECT_EQ(group, c.group) << c.threshold;
    }
}

TEST(KyvQuorinDRSDWrapperTest, Group_WhenTheMeanDecides_TakesItFromTheSinglePrecisionMoment) {
    struct Case {
        const char* why;
        Histogram bins;
        Kyv_yhist_sd_params params;
        Kyv_y_hist_t group;
    };
    // Bins 40..240 symmetric about 140 (190,224 pixels): the exact mean is
    // 140, the moment gathered in single precision gives 139.9999; with
    // T - left tolerance = 140 and 55% of the pixels in 0..T it is low key.
    Histogram symmetric(KYV_HISTOGRAM_MAX_BINS, 0);
    for (int i = 40; i <= 240; ++i) symmetric[i] = 900 + std::abs(i - 140) % 97;
    Kyv_yhist_sd_params lowKey = groupParams();
    lowKey.lumaTarget = 150;
    lowKey.leftPeakHighCdfThr = 0.5f;
    // 10 M pixels in bin 10 and 20 M in bin 255: 255 x 20 M wraps round in
    // 32 bits to 805,032,704, so the mean is about 30, left of L; with a
    // third of the pixels in 0..L, above the left CDF threshold, the group
    // is 3 (the saturated share would give 4 further down).
    Kyv_yhist_sd_params shadow = groupParams();
    shadow.highPeakThr = 0.7f;
    shadow.leftCdfThr = 0.3f;
    shadow.weightedSumThreshold = 2.0f;
    const Case cases[] = {
            {"a moment that rounds below the exact mean", symmetric, lowKey, KYV_Y_HIST_LOW_KEY},
            {"a product beyond 32 bits", histogram({{10, 10000000}, {255, 20000000}}), shadow,
             KYV_Y_HIST_SHADOW_HEAVY},
    };
    for (const Case& c : cases) {
        Kyv_y_hist_t group = KYV_Y_HIST_UNKNOWN;
        KyvQuorinDRSDWrapper::calcYhistGroup(c.bins.data(), c.params, 256, group);
        EXPECT_EQ(group, c.group) << c.why;
    }
}

TEST(KyvQuorinDRSDWrapperTest, Covariance_WhenReferenceIsTheHistogramRotatedUpToFiveBins_IsOne) {
    // A lumpy 64-bin histogram of 64 x 50 pixels.
    Histogram current(64);
    int32_t total = 0;
    for (int i = 0; i < 64; ++i) {
        current[i] = 10 + (i * 37) % 90 + (i % 7 == 0 ? 60 : 0);
        total += current[i];
    }
    current[0] += 64 * 50 - total;
    for (int lag = -7; lag <= 7; ++lag) {
        Histogram reference(64);
        for (int j = 0; j < 64; ++j) reference[j] = current[((j - lag) % 64 + 64) % 64];
        const float covariance = KyvQuorinDRSDWrapper::calcYhistCovariance(current.data(), reference.data(), 64, 64, 50);
        if (std::abs(lag) <= 5) {
            EXPECT_FLOAT_EQ(covariance, 1.0f) << "lag " << lag;
        } else {
            EXPECT_LT(covariance, 0.99f) << "lag " << lag;
            EXPECT_GE(covariance, 0.0f) << "lag " << lag;
        }
    }
}

TEST(KyvQuorinDRSDWrapperTest, Covariance_WhenEitherHistogramIsFlat_IsMinusOneWithTheError) {
    const Histogram flat(16, 100);  // 40 x 40 pixels: 100 expected per bin
    Histogram lumpy = flat;
    lumpy[3] += 50;
    lumpy[9] -= 50;
    for (const bool flatReference : {true, false}) {
        test::LogCollector log(ANDROID_LOG_ERROR);
        const Histogram& current = flatReference ? lumpy : flat;
        const Histogram& reference = flatReference ? flat : lumpy;
        EXPECT_FLOAT_EQ(KyvQuorinDRSDWrapper::calcYhistCovariance(current.data(), reference.data(), 16, 40, 40), -1.0f);
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.rfind("Kyv_QUORINDRSDWrapper: calcYhistCovariance: error, bad math", 0) == 0;
                                }),
                  1);
    }
}

class KyvQuorinDRSDWrapperRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        mIn = sp<KyvQuorinDRSDInputParams>::make();
        mIn->luxOutdoor = 1000;
        // Outdoor: every histogram reaches the weighted threshold. Indoor:
        // the weighted rule never holds and a left-heavy histogram is group 3.
        mIn->paramOutdoor = groupParams();
        mIn->paramOutdoor.weightedSumThreshold = 0.0f;
        mIn->paramOutdoor.highCdfThr = 1.0f;
        mIn->paramIndoor = groupParams();
        mIn->paramIndoor.weightedSumThreshold = 2.0f;
        mWrapper = sp<KyvQuorinDRSDWrapper>::make(
                nullptr, sp<KyvQuorinDRSDInterface>::make(KyvQuorinDRSDWrapper::algorithmID,
                                                          KyvQuorinDRSDWrapper::interfaceName,
                                                          KyvQuorinDRSDWrapper::interfaceVersion, mIn,
                                                          sp<KyvQuorinDRSDOutputParams>::make()));
        mRecord = sp<Kyv_Analysis_t>::make();
        Kyv_frameStats_t stats;
        stats.width = 100;
        stats.height = 10;
        const Histogram h = histogram({{10, 950}, {130, 50}});
        std::copy(h.begin(), h.end(), stats.histogram.begin());
        stats.statsValid = 1;
        mRecord->setFrameStats(stats);
        Kyv_frameHistogram_t reference;
        reference.valid = 1;
        reference.bins = stats.histogram;
        mRecord->setFrameHistogram(reference);
    }

    Kyv_frameStats_t runOnce() {
        mWrapper->setAnalysisOutput(mRecord);
        EXPECT_EQ(KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process()), KYV_OK);
        return mRecord->getFrameStats();
    }

    sp<KyvQuorinDRSDInputParams> mIn;
    sp<KyvQuorinDRSDWrapper> mWrapper;
    sp<Kyv_Analysis_t> mRecord;
};

TEST_F(KyvQuorinDRSDWrapperRunTest, Process_WhenLuxIsBelowAtOrUnsetAgainstOutdoor_PicksTheSet) {
    // No lux reported yet: the outdoor set.
    EXPECT_EQ(runOnce().y_hist_group, KYV_Y_HIST_WEIGHTED);
    mWrapper->setLux(999.9f);
    EXPECT_EQ(runOnce().y_hist_group, KYV_Y_HIST_SHADOW_HEAVY);
    mWrapper->setLux(1000.0f);
    EXPECT_EQ(runOnce().y_hist_group, KYV_Y_HIST_WEIGHTED);
    mWrapper->setLux(std::nanf(""));
    const Kyv_frameStats_t stats = runOnce();
    EXPECT_EQ(stats.y_hist_group, KYV_Y_HIST_WEIGHTED);
    EXPECT_FLOAT_EQ(stats.yhist_covariance, 1.0f);
}

TEST_F(KyvQuorinDRSDWrapperRunTest, Process_WhenStatisticsOrReferenceAreNotUsable_WritesTheirMarks) {
    // No valid reference: the group still, the covariance -1.
    Kyv_frameHistogram_t reference = mRecord->getFrameHistogram();
    reference.valid = 0;
    mRecord->setFrameHistogram(reference);
    Kyv_frameStats_t stats = runOnce();
    EXPECT_EQ(stats.y_hist_group, KYV_Y_HIST_WEIGHTED);
    EXPECT_FLOAT_EQ(stats.yhist_covariance, -1.0f);

    // A full histogram whose statistics are not valid, and a bin count the
    // histogram cannot hold: group 7 and covariance -1.
    struct Case {
        uint8_t valid;
        uint32_t bins;
    };
    for (const Case c : {Case{0, 256}, Case{1, 300}, Case{1, 0}}) {
        stats = mRecord->getFrameStats();
        stats.statsValid = c.valid;
        stats.histBins = c.bins;
        stats.y_hist_group = KYV_Y_HIST_WEIGHTED;
        stats.yhist_covariance = 0.5f;
        mRecord->setFrameStats(stats);
        const Kyv_frameStats_t out = runOnce();
        EXPECT_EQ(out.y_hist_group, KYV_Y_HIST_NO_GROUP) << int{c.valid} << " " << c.bins;
        EXPECT_FLOAT_EQ(out.yhist_covariance, -1.0f) << int{c.valid} << " " << c.bins;
    }
}

TEST_F(KyvQuorinDRSDWrapperRunTest, Process_WhenNoRecordWasGiven_ReturnsMissingRecordWithoutALine) {
    test::LogCollector log;
    EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
}

}  // namespace
}  // namespace kyv
