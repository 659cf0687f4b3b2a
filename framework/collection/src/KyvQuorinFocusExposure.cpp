// KyvQuorinFocusExposure: the focus/exposure pass of frame ranking.
#define LOG_TAG "KyvQuorinFocusExposure"

#include "KyvQuorinFocusExposure.h"

#include <algorithm>

#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {

namespace {

// A frame counts as well exposed when its brightest bin holds fewer pixels than this share.
constexpr double kTopBinShare = 0.05;

}  // namespace

// Sizes the five per-frame arrays up front. mCount only sets that starting size; findBestFocusExp
// grows the arrays itself when a larger batch arrives.
KyvQuorinFocusExposure::KyvQuorinFocusExposure(int32_t count) : mCount(count) { init(); }

void KyvQuorinFocusExposure::init() { allocateData(mCount); }

// The arrays run in parallel, index i standing for frame i. A zero or negative count leaves them
// all empty.
int32_t KyvQuorinFocusExposure::allocateData(int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    mExposureFlag.assign(n, 0);
    mLuma.assign(n, 0.0f);
    mSharpness.assign(n, 0.0f);
    mDifference.assign(n, 0.0f);
    mScore.assign(n, 0.0f);
    return 0;
}

// Leaves the arrays at size zero, so the next findBestFocusExp sees mScore shorter than the batch
// and allocates again.
int32_t KyvQuorinFocusExposure::freeData() {
    mExposureFlag = {};
    mLuma = {};
    mSharpness = {};
    mDifference = {};
    mScore = {};
    return 0;
}

// Gathers each frame's statistics, scores sharpness against difference, then stores a mark from 0
// to 100 in each frame's mFrameScore. Of the three statistics blocks only s2 is used, for the low
// and high end of the range. An error return leaves mFrameScore untouched.
int32_t KyvQuorinFocusExposure::findBestFocusExp(const std::vector<sp<KyvFrameData_t>>& frames, int32_t count,
                                                 const Kyv_dataStats_t& /*s0*/, const Kyv_dataStats_t& /*s1*/,
                                                 const Kyv_dataStats_t& s2) {
    if (count <= 0 || static_cast<size_t>(count) > frames.size()) {
        KYV_LOGE("%s Invalid numFrames (%d)", __func__, count);
        return KYV_OBJECT_MISSING;
    }
    const size_t n = static_cast<size_t>(count);
    if (mScore.size() < n) allocateData(count);
    // The arrays may be longer than this batch and still hold the previous one, so they are
    // cleared in full.
    std::fill(mExposureFlag.begin(), mExposureFlag.end(), 0);
    std::fill(mLuma.begin(), mLuma.end(), 0.0f);
    std::fill(mSharpness.begin(), mSharpness.end(), 0.0f);
    std::fill(mDifference.begin(), mDifference.end(), 0.0f);
    std::fill(mScore.begin(), mScore.end(), 0.0f);

    for (size_t i = 0; i < n; ++i) {
        if (!frames[i] || !frames[i]->mAnalysisData) {
            KYV_LOGE("%s framedata or mAnalysisData is nullptr", __func__);
            return KYV_OBJECT_MISSING;
        }
        const sp<Kyv_Analysis_t>& analysis = frames[i]->mAnalysisData;
        Kyv_frameStats_t& stats = mFrameStats;
        analysis->copyFrameStats(stats);
        mDifference[i] = stats.FrameDiff.mean;
        mLuma[i] = stats.FrameLuma.mean;
        mSharpness[i] = stats.FrameSobel.mean;
        // Cleared here and given its real value in the scoring loop, so a batch that fails partway
        // leaves no old value on the frames already visited.
        analysis->mSobelScore.store(0.0f);
        // The bin count is the producer's word: bound it before indexing.
        const uint32_t bins = stats.histBins;
        if (bins == 0 || bins > KYV_HISTOGRAM_MAX_BINS) {
            KYV_LOGE("%s: histogram bin count %u out of range, frame treated as over-exposed", __func__, bins);
            mExposureFlag[i] = 0;
            continue;
        }
        const int32_t topBin = stats.histogram[bins - 1];
        const double pixels = static_cast<double>(stats.width) * static_cast<double>(stats.height);
        // With 4000 x 3000 pixels the limit is 600000, so 599999 pixels in the brightest bin still
        // pass.
        mExposureFlag[i] = static_cast<double>(topBin) < pixels * kTopBinShare ? 1 : 0;
    }

    // If no frame is well exposed the maximum is 0 and all frames compete; otherwise those flagged
    // 0 keep a zero score.
    const int32_t maxFlag = *std::max_element(mExposureFlag.begin(), mExposureFlag.begin() + count);
    const float low = s2.min;
    const float high = s2.max;
    const double range = static_cast<double>(high) - static_cast<double>(low);

    for (size_t j = 0; j < n; ++j) {
        frames[j]->mAnalysisData->mSobelScore.store(mSharpness[j]);
        if (mExposureFlag[j] != maxFlag) continue;
        // Difference 50, sharpness 40 and low 30 give 0.75 * 11 = 8.25. A difference above 200 can
        // turn the result negative, hence the clamp.
        const float score = (200.0f - mDifference[j]) / 200.0f * (mSharpness[j] - low + 1.0f);
        mScore[j] = score < 0.0f ? 0.0f : score;
    }

    const size_t last = n - 1;
    // Starting from the last frame with a strict comparison lets it win ties.
    size_t best = last;
    float maxScore = mScore[last];
    for (size_t j = 0; j < n; ++j) {
        if (mScore[j] > maxScore) {
            maxScore = mScore[j];
            best = j;
        }
    }

    const double lowD = static_cast<double>(low);
    // The range is flat below 2.0, or below a share of low: 3.0 for low 50, 8.0 for low 100.
    const bool flat = range < 2.0 || (lowD < 60.0 ? range < lowD * 0.06 : range < lowD * 0.08);
    if (flat) {
        for (size_t j = 0; j < n; ++j) {
            const int32_t fe = j == last ? 100 : (mScore[j] > 0.0f ? 99 : 0);
            frames[j]->mAnalysisData->mFrameScore.store(fe);
        }
        return 0;
    }

    // A best score of 40 gives a margin of 4, so the last frame becomes the reference above 36;
    // the floor of 1 covers small scores.
    const float margin = std::max(maxScore / 10.0f, 1.0f);
    const bool lastIsReference =
            mExposureFlag[last] == maxFlag && (mScore[last] > maxScore - margin || mSharpness[last] > 75.0f);
    const size_t reference = lastIsReference ? last : best;
    // Capping at 99 keeps 100 for the last frame alone when it is the reference.
    const int32_t cap = lastIsReference ? 99 : 100;
    const float referenceScore = mScore[reference];
    for (size_t j = 0; j < n; ++j) {
        int32_t fe;
        // A zero reference score cannot be divided by, so frames get the cap or 0.
        if (referenceScore == 0.0f) {
            fe = mScore[j] > 0.0f ? cap : 0;
        } else {
            fe = static_cast<int32_t>(std::min(static_cast<float>(cap), mScore[j] * 100.0f / referenceScore));
        }
        frames[j]->mAnalysisData->mFrameScore.store(fe);
    }
    if (lastIsReference) frames[last]->mAnalysisData->mFrameScore.store(100);
    return 0;
}

}  // namespace kyv
