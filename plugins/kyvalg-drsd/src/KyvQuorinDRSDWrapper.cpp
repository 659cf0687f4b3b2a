// KyvQuorinDRSDWrapper: y-histogram group and covariance of each analysed frame.
#include "KyvQuorinDRSDWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// Bins first..last, cut to the n bins there are; empty when last < first.
// The indices are unsigned: a limit of -1 is the largest index, and the bin
// after it is bin 0.
BinRange binsWithin(uint32_t first, uint32_t last, uint32_t n) {
    if (last < first || first >= n) return {n, n};
    return {first, std::min(last, n - 1) + 1};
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
    const uint32_t left = static_cast<uint32_t>(params.leftLimit);
    const uint32_t target = static_cast<uint32_t>(params.lumaTarget);
    const uint32_t right = static_cast<uint32_t>(params.rightLimit);
    const uint32_t satPosition = static_cast<uint32_t>(params.satPosition);
    // The four ranges of the pass: 0..L (bin 0 at least), L+1..T when
    // L+1 <= T, T+1..R-1 when T+1 < R, and R..n-1 when R < n, each only as
    // far as the bins go. The index after L or T is taken in unsigned 32-bit
    // arithmetic, so a limit of -1 starts the next range at bin 0 again.
    // Limits out of order give empty or overlapping ranges.
    const BinRange ranges[4] = {
            binsWithin(0, left, n),
            left + 1 <= target ? binsWithin(left + 1, target, n) : BinRange{n, n},
            target + 1 < right ? binsWithin(target + 1, right - 1, n) : BinRange{n, n},
            binsWithin(right, n - 1, n),
    };
    // Every sum is gathered in single precision, bin by bin in the order of
    // the pass; the rules' ratios depend on its rounding.
    float rangeSum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float moment = 0.0f;
    bool peakFound = false;
    uint32_t peakBin = 0;
    int32_t peakCount = 0;
    int32_t leftPeakCount = 0;
    for (int r = 0; r < 4; ++r) {
        for (uint32_t i = ranges[r].begin; i < ranges[r].end; ++i) {
            rangeSum[r] += static_cast<float>(bins[i]);
            // The bin index times its count as an unsigned 32-bit product.
            moment += static_cast<float>(i * static_cast<uint32_t>(bins[i]));
            if (!peakFound || bins[i] > peakCount) {
                peakFound = true;
                peakBin = i;
                peakCount = bins[i];
            }
            if (r == 0) leftPeakCount = std::max(leftPeakCount, bins[i]);
        }
    }
    float weighted = 0.0f;
    float saturated = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float weight = params.histWeightTable[i] * static_cast<float>(bins[i]);
        weighted += weight;
        if (i >= satPosition) saturated += static_cast<float>(bins[i]);
    }
    const float a = rangeSum[0];
    const float b = rangeSum[0] + rangeSum[1];
    const float d = rangeSum[3];
    const float c = rangeSum[2] + rangeSum[3];
    // Truncated to an unsigned count; a sum below 0 (negative bins) or
    // beyond the count's range is held within it.
    const float sum = b + c;
    const uint32_t totalCount = sum > 0.0f ? (sum < 4294967296.0f ? static_cast<uint32_t>(sum) : UINT32_MAX) : 0u;
    if (totalCount == 0) {
        KYV_LOGE("%s: Luma histogram is all 0s!", __func__);
        return;
    }
    const float total = static_cast<float>(totalCount);
    const float mean = moment / total;
    const float peakShare = static_cast<float>(peakCount) / total;

    if (a / total > params.highCdfThr) {
        group = KYV_Y_HIST_SHADOW_HEAVY;
    } else if (d / total > params.highCdfThr) {
        group = KYV_Y_HIST_HIGHLIGHT_HEAVY;
    } else if (weighted / total >= params.weightedSumThreshold) {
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
    } else if (saturated / total > params.satThreshold) {
        group = KYV_Y_HIST_HIGHLIGHT_HEAVY;
    } else if (static_cast<float>(leftPeakCount) / total > params.darkThreshold) {
        group = KYV_Y_HIST_LOW_KEY;
    } else if (mean > static_cast<float>(int64_t{params.lumaTarget} + params.rightTolerance) &&
               c / total > params.highCdfThr) {
        group = KYV_Y_HIST_HIGH_KEY;
    }
}

}  // namespace kyv
