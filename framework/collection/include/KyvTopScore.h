// KyvTopScore: ranks the ring's full frames (focus/exposure and face passes) into BestShotScore records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BestShotScore.h"
#include "KyvFrameData.h"
#include "KyvQuorinFrameMetaData.h"
#include "StrongPointer.h"

namespace kyv {

class KyvBestShot;
class KyvFaceIdBasedData;
class KyvQuorinFocusExposure;

// Owned by the ring-buffer thread and used under its stream mutex only.
class KyvTopScore {
public:
    KyvTopScore();
    ~KyvTopScore();
    KyvTopScore(const KyvTopScore&) = delete;
    KyvTopScore& operator=(const KyvTopScore&) = delete;

    // Ranks frames (oldest first): 0 with out = one record per frame holding
    // the key stream's capture result, best first; 9 when the ranking fails
    // (out untouched).
    int32_t addTopScoreList(const std::vector<sp<KyvFrameData_t>>& frames, std::vector<BestShotScore>& out);
    int32_t calcBestShotScoreList(const std::vector<sp<KyvFrameData_t>>& frames);
    // Recomputes the queue statistics of the three frame metrics only.
    void processFrameStatsHistory(const std::vector<sp<KyvFrameData_t>>& frames);

private:
    std::unique_ptr<KyvBestShot> mBestShot;
    std::unique_ptr<KyvQuorinFocusExposure> mFocusExposure;  // of the last ranking
    std::unique_ptr<KyvFaceIdBasedData> mFaceData;           // of the last ranking
    std::vector<float> mMetricValues;                        // scratch of processFrameStatsHistory
    Kyv_frameStats_t mFrameStats;                            // scratch: one frame's statistics
    Kyv_dataStats_t mStats[3];  // luma mean, frame difference mean, sharpness (Sobel mean)
};

}  // namespace kyv
