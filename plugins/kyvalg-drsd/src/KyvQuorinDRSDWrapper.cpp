// KyvQuorinDRSDWrapper: y-histogram group and covariance of each analysed frame.
#include "KyvQuorinDRSDWrapper.h"

#include <algorithm>
#include <cmath>

#define LOG_TAG "Kyv_QUORINDRSDWrapper"
#include "KyvAlgorithmIds.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Lags over which the reference histogram is matched, either way.
constexpr int32_t kMaxLag = 5;

bool validBinCount(int32_t binCount) {
    return binCount >= 1 && binCount <= static_cast<int32_t>(KYV_HISTOGRAM_MAX_BINS);
}

// [begin, end) of bins, both within [0, n].
struct BinRange {
    uint32_t begin;
    uint32_t end;
};

// A limit as the bin index it is compared with: indices are unsigned, so a
// negative limit stands for a bin beyond every histogram. Held in 64 bits so
// that the bin after the last index does not wrap round to bin 0.
uint64_t binIndex(int32_t limit) {
    return static_cast<uint32_t>(limit);
}

// Bins first..last, cut to the n bins there are; empty when last < first.
BinRange binsWithin(uint64_t first, uint64_t last, uint32_t n) {
    if (last < first || first >= n) return {n, n};
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<uint64_t>(last + 1, n))};
}

}  // namespace

const uint32_t KyvQuorinDRSDWrapper::algorithmID = KYV_ALGO_DRSD;
const char* const KyvQuorinDRSDWrapper::algorithmName = "KyvQuorinDRSD";
const char* const KyvQuorinDRSDWrapper::algorithmVersion = "00.00.000";
const char* const KyvQuorinDRSDWrapper::interfaceName = "KyvQuorinDRSDInterface";
const char* const KyvQuorinDRSDWrapper::interfaceVersion = "00.00.000";

KyvQuorinDRSDWrapper::KyvQuorinDRSDWrapper(KyvAlgWrapperParent* parent, sp<KyvQuorinDRSDInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface), algorithmID, algorithmName, algorithmVersion) {
    setLogTag(LOG_TAG);
}

KyvQuorinDRSDWrapper::~KyvQuorinDRSDWrapper() = default;

void KyvQuorinDRSDWrapper::setAnalysisOutput(sp<Kyv_Analysis_t> analysis) {
    mAnalysis = std::move(analysis);
}

void KyvQuorinDRSDWrapper::setLux(float lux) {
    mLux = lux;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinDRSDWrapper::prepare() {
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinDRSDWrapper::process() {
    if (!mAnalysis) return KYV_ALG_FRAME_COUNT_MISMATCH;
    const KyvQuorinDRSDInputParams* in = mInterface ? mInterface->getInParams().get() : nullptr;
    if (in == nullptr) {
        KYV_LOGE("%s: no input parameters", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // A lux that is not a number compares false and keeps the outdoor set.
    const Kyv_yhist_sd_params& params = mLux < static_cast<float>(in->luxOutdoor) ? in->paramIndoor : in->paramOutdoor;

    const Kyv_frameStats_t stats = mAnalysis->getFrameStats();
    const int64_t binCount = stats.histBins;
    if (stats.statsValid != 1 || !validBinCount(static_cast<int32_t>(std::min<int64_t>(binCount, INT32_MAX)))) {
        if (stats.statsValid == 1) KYV_LOGE("%s: histogram bin count %lld out of range", __func__,
                                            static_cast<long long>(binCount));
        mAnalysis->setYHistResult(KYV_Y_HIST_NO_GROUP, -1.0f);
        return KYV_ALG_SUCCESS;
    }
    const int32_t n = static_cast<int32_t>(binCount);
    const Kyv_frameHistogram_t reference = mAnalysis->getFrameHistogram();
    const float covariance =
            reference.valid != 0
                    ? calcYhistCovariance(stats.histogram.data(), reference.bins.data(), n,
                                          static_cast<int32_t>(stats.width), static_cast<int32_t>(stats.height))
                    : -1.0f;
    Kyv_y_hist_t group = KYV_Y_HIST_NO_GROUP;
    calcYhistGroup(stats.histogram.data(), params, n, group);
    mAnalysis->setYHistResult(group, covariance);
    return KYV_ALG_SUCCESS;
}

int32_t KyvQuorinDRSDWrapper::getMemRequired() {
    return 0;
}

float KyvQuorinDRSDWrapper::calcYhistCovariance(const int32_t* current, const int32_t* reference, int32_t binCount,
                                                int32_t width, int32_t height) {
    if (current == nullptr || reference == nullptr || !validBinCount(binCount)) {
        KYV_LOGE("%s: invalid histograms (bins %d)", __func__, binCount);
        return -1.0f;
    }
    const int64_t n = binCount;
    const int64_t expected = static_cast<int64_t>(width) * height / n;
    int64_t energy1 = 0;
    int64_t energy2 = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t d1 = current[i] - expected;
        const int64_t d2 = reference[i] - expected;
        energy1 += d1 * d1;
        energy2 += d2 * d2;
    }
    const double stddev1 = std::sqrt(static_cast<double>(energy1) / static_cast<double>(n));
    const double stddev2 = std::sqrt(static_cast<double>(energy2) / static_cast<double>(n));
    if (stddev1 == 0.0 || stddev2 == 0.0) {
        KYV_LOGE("%s: error, bad math, stddev1=%f stddev2=%f", __func__, stddev1, stddev2);
        return -1.0f;
    }
    int64_t best = 0;
    for (int64_t lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        int64_t sum = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t j = ((i + lag) % n + n) % n;
            sum += (reference[j] - expected) * (current[i] - expected);
        }
        best = std::max(best, sum);
    }
    const double result = static_cast<double>(best) / (stddev1 * stddev2 * static_cast<double>(n));
    return static_cast<float>(std::min(result, 1.0));
}

void KyvQuorinDRSDWrapper::calcYhistGroup(const int32_t* bins, const Kyv_yhist_sd_params& params, int32_t binCount,
                                          Kyv_y_hist_t& group) {
    group = KYV_Y_HIST_NO_GROUP;
    if (bins == nullptr || !validBinCount(binCount)) {
        KYV_LOGE("%s: invalid histogram (bins %d)", __func__, binCount);
        return;
    }
    const uint32_t n = static_cast<uint32_t>(binCount);
    const uint64_t left = binIndex(params.leftLimit);
    const uint64_t target = binIndex(params.lumaTarget);
    const uint64_t right = binIndex(params.rightLimit);
    const uint64_t satPosition = binIndex(params.satPosition);
    // The four ranges of the pass: 0..L (bin 0 at least), L+1..T, T+1..R-1
    // and R..n-1, each only as far as the bins go. Limits out of order give
    // empty or overlapping ranges.
    const BinRange ranges[4] = {
            binsWithin(0, left, n),
            binsWithin(left + 1, target, n),
            target + 1 < right ? binsWithin(target + 1, right - 1, n) : BinRange{n, n},
            binsWithin(right, n - 1, n),
    };
    double rangeSum[4] = {0.0, 0.0, 0.0, 0.0};
    double moment = 0.0;
    bool peakFound = false;
    uint32_t peakBin = 0;
    int32_t peakCount = 0;
    int32_t leftPeakCount = 0;
    for (int r = 0; r < 4; ++r) {
        for (uint32_t i = ranges[r].begin; i < ranges[r].end; ++i) {
            rangeSum[r] += bins[i];
            moment += static_cast<double>(i) * bins[i];
            if (!peakFound || bins[i] > peakCount) {
                peakFound = true;
                peakBin = i;
                peakCount = bins[i];
            }
            if (r == 0) leftPeakCount = std::max(leftPeakCount, bins[i]);
        }
    }
    double weighted = 0.0;
    double saturated = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        weighted += static_cast<double>(params.histWeightTable[i]) * bins[i];
        if (i >= satPosition) saturated += bins[i];
    }
    const float a = static_cast<float>(rangeSum[0]);
    const float b = static_cast<float>(rangeSum[0] + rangeSum[1]);
    const float d = static_cast<float>(rangeSum[3]);
    const float c = static_cast<float>(rangeSum[2] + rangeSum[3]);
    const double sum = static_cast<double>(b) + static_cast<double>(c);
    const uint32_t totalCount = sum > 0.0 ? static_cast<uint32_t>(std::min(sum, 4294967295.0)) : 0u;
    if (totalCount == 0) {
        KYV_LOGE("%s: Luma histogram is all 0s!", __func__);
        return;
    }
    const float total = static_cast<float>(totalCount);
    const float mean = static_cast<float>(moment) / total;
    const float peakShare = static_cast<float>(peakCount) / total;

    if (a / total > params.highCdfThr) {
        group = KYV_Y_HIST_SHADOW_HEAVY;
    } else if (d / total > params.highCdfThr) {
        group = KYV_Y_HIST_HIGHLIGHT_HEAVY;
    } else if (static_cast<float>(weighted) / total >= params.weightedSumThreshold) {
        group = KYV_Y_HIST_WEIGHTED;
    } else if (peakBin <= left && peakShare > params.highPeakThr) {
        group = KYV_Y_HIST_SHADOW_HEAVY;
    } else if (peakBin >= right && peakShare > params.highPeakThr) {
        group = KYV_Y_HIST_HIGHLIGHT_HEAVY;
    } else if (mean <= static_cast<float>(params.leftLimit) && a / total > params.leftCdfThr) {
        group = KYV_Y_HIST_SHADOW_HEAVY;
    } else if (mean >= static_cast<float>(params.rightLimit) && d / total > params.rightCdfThr) {
        group = KYV_Y_HIST_HIGHLIGHT_HEAVY;
    } else if (mean < static_cast<float>(int64_t{params.lumaTarget} - params.leftTolerance) &&
               b / total > params.leftPeakHighCdfThr) {
        group = KYV_Y_HIST_LOW_KEY;
    } else if (static_cast<float>(saturated) / total > params.satThreshold) {
        group = KYV_Y_HIST_HIGHLIGHT_HEAVY;
    } else if (static_cast<float>(leftPeakCount) / total > params.darkThreshold) {
        group = KYV_Y_HIST_LOW_KEY;
    } else if (mean > static_cast<float>(int64_t{params.lumaTarget} + params.rightTolerance) &&
               c / total > params.highCdfThr) {
        group = KYV_Y_HIST_HIGH_KEY;
    }
}

}  // namespace kyv
