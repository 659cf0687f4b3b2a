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

float frameMetric(const sp<KyvFrameData_t>& frame, int metric) {
    if (!frame || !frame->mAnalysisData) return 0.0f;
    const Kyv_frameStats_t stats = frame->mAnalysisData->getFrameStats();
    switch (metric) {
        case 0: return stats.FrameLuma.mean;
        case 1: return stats.FrameDiff.mean;
        default: return stats.FrameSobel.mean;
    }
}

}  // namespace

KyvTopScore::KyvTopScore()
    : mBestShot(std::make_unique<KyvBestShot>()), mFaceData(std::make_unique<KyvFaceIdBasedData>()) {}

KyvTopScore::~KyvTopScore() = default;

void KyvTopScore::processFrameStatsHistory(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (frames.empty()) return;
    std::vector<float>& values = mMetricValues;
    values.resize(frames.size());
    for (int metric = 0; metric < 3; ++metric) {
        for (size_t i = 0; i < frames.size(); ++i) values[i] = frameMetric(frames[i], metric);
        mStats[metric] = Kyv_dataStats_t{};
        KyvQuorinFrameMetaData::CalcMeanStddevMinMeanQueue(values.data(), static_cast<int32_t>(values.size()),
                                                           mStats[metric]);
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
