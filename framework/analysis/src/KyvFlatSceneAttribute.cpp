// KyvFlatSceneAttribute: the weighted Sobel score of a frame and the running mean over the last ten.
#include "KyvFlatSceneAttribute.h"

#include "KyvDebugGlobals.h"

// Judges whether a scene is flat by comparing a running mean of Sobel scores with a threshold.
// Each update() copies a frame's statistics, reduces them to one score, puts it in a ring with a
// running sum, and sets the flag from the mean. init() supplies the threshold, which reset()
// keeps.
#define LOG_TAG "KyvFlatSceneAttribute"
#include "KyvLog.h"

namespace kyv {

namespace {
// Centre-weighted 4 x 4 grid, row by row; the weights sum to 1.
constexpr float kEdge = 1.0f / 32.0f;
constexpr float kCentre = 3.0f / 16.0f;
// Eight edge cells give 8/32 = 0.25 and four centre cells 12/16 = 0.75, so a frame with 40 in each
// region scores 40, on the same scale as a plain mean.
constexpr std::array<float, KyvFlatSceneAttribute::kRegions> kWeights = {
        0.0f,  kEdge,   kEdge,   0.0f,   //
        kEdge, kCentre, kCentre, kEdge,  //
        kEdge, kCentre, kCentre, kEdge,  //
        0.0f,  kEdge,   kEdge,   0.0f,
};
}  // namespace

KyvFlatSceneAttribute::KyvFlatSceneAttribute() = default;

void KyvFlatSceneAttribute::init(float threshold) { mThreshold = threshold; }

void KyvFlatSceneAttribute::reset() {
    mTimestamp = 0;
    mFlat = false;
    mPreviousFlat = false;
    mStart = 0;
    // Old values may stay in mScores, since a zero count keeps them from being read.
    mCount = 0;
    mSum = 0.0;
}

float KyvFlatSceneAttribute::scoreOf(const Kyv_frameStats_t& stats) {
    if (stats.regionSobel.size() != static_cast<size_t>(kRegions)) return stats.FrameSobel.mean;
    float score = 0.0f;
    for (int32_t i = 0; i < kRegions; ++i) score += kWeights[i] * stats.regionSobel[i].mean;
    return score;
}

float KyvFlatSceneAttribute::getMean() const {
    return mCount > 0 ? static_cast<float>(mSum / mCount) : 0.0f;
}

void KyvFlatSceneAttribute::update(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr || frame->mAnalysisData == nullptr) return;
    frame->mAnalysisData->copyFrameStats(mStats);
    const float score = scoreOf(mStats);
    if (mCount < kRingSize) {
        mScores[(mStart + mCount) % kRingSize] = score;
        ++mCount;
    }
    mSum += score;
    // The new score is already stored and summed here, so the count briefly reaches kWindow + 1
    // before the oldest score leaves.
    if (mCount > kWindow) {
        mSum -= mScores[mStart];
        mStart = (mStart + 1) % kRingSize;
        --mCount;
    }
    const float mean = getMean();
    // Strict comparison: a mean equal to the threshold is not flat.
    const bool flat = mThreshold > mean;
    KYV_LOGD("%s: Flat Scene Attribute attribute=%d, score=%.2f, threshold %.2f", __func__, flat ? 1 : 0,
             static_cast<double>(mean), static_cast<double>(mThreshold));
    mPreviousFlat = mFlat;
    mFlat = flat;
    mTimestamp = frame->mTimestamp.load();
}

}  // namespace kyv
