// KyvTopScore: ranking of the ring's full frames.
#define LOG_TAG "KyvTopScore"

#include "KyvTopScore.h"

#include "KyvBestShot.h"
#include "KyvFaceIdBasedData.h"
#include "KyvLog.h"
#include "KyvQuorinFocusExposure.h"
#include "KyvStatus.h"

namespace kyv {

namespace {

constexpr int kMetrics = 3;  // luma mean, frame difference mean, Sobel mean

// The three metrics of a frame, read from one copy of its statistics into
// the ranking's kept record.
void frameMetrics(const sp<KyvFrameData_t>& frame, float* values, size_t count, size_t index,
                  Kyv_frameStats_t& stats) {
    if (!frame || !frame->mAnalysisData) {
        for (int metric = 0; metric < kMetrics; ++metric) values[metric * count + index] = 0.0f;
        return;
    }
    frame->mAnalysisData->copyFrameStats(stats);
    values[index] = stats.FrameLuma.mean;
    values[count + index] = stats.FrameDiff.mean;
    values[2 * count + index] = stats.FrameSobel.mean;
}

}  // namespace

KyvTopScore::KyvTopScore()
    : mBestShot(std::make_unique<KyvBestShot>()), mFaceData(std::make_unique<KyvFaceIdBasedData>()) {}

KyvTopScore::~KyvTopScore() = default;

void KyvTopScore::processFrameStatsHistory(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (frames.empty()) return;
    // Metric by metric, one row of the frames' values each.
    const size_t count = frames.size();
    std::vector<float>& values = mMetricValues;
    values.resize(kMetrics * count);
    for (size_t i = 0; i < count; ++i) frameMetrics(frames[i], values.data(), count, i, mFrameStats);
    for (int metric = 0; metric < kMetrics; ++metric) {
        mStats[metric] = Kyv_dataStats_t{};
        KyvQuorinFrameMetaData::CalcMeanStddevMinMeanQueue(values.data() + metric * count,
                                                           static_cast<int32_t>(count), mStats[metric]);
    }
}

int32_t KyvTopScore::calcBestShotScoreList(const std::vector<sp<KyvFrameData_t>>& frames) {
    const int32_t n = static_cast<int32_t>(frames.size());
    // One pass object, its arrays resized for each ranking.
    if (mFocusExposure == nullptr) {
        mFocusExposure = std::make_unique<KyvQuorinFocusExposure>(n);
    } else {
        mFocusExposure->allocateData(n);
    }
    for (Kyv_dataStats_t& stats : mStats) stats = Kyv_dataStats_t{};
    processFrameStatsHistory(frames);
    if (mFocusExposure->findBestFocusExp(frames, n, mStats[0], mStats[1], mStats[2]) != 0) {
        return KYV_ALG_WARNING;
    }
    mFaceData->populateFaceIdBasedData(frames);
    mBestShot->findFrameInFG(frames, mFaceData->getFaceIdList(), mFaceData->getFirstFaceId());
    mBestShot->initKyvBestShotFromSeqData(nullptr, 0);  // the face data goes now
    return 0;
}

int32_t KyvTopScore::addTopScoreList(const std::vector<sp<KyvFrameData_t>>& frames,
                                     std::vector<BestShotScore>& out) {
    const int32_t rc = calcBestShotScoreList(frames);
    if (rc != 0) return rc;
    mBestShot->getBestShotList(out);
    return 0;
}

}  // namespace kyv
