// KyvTopScore: ranks the ring's full frames (focus/exposure and face passes); BestShotScore is one ranked frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvFrameData.h"
#include "KyvQuorinFrameMetaData.h"
#include "StrongPointer.h"

namespace kyv {

class KyvBestShot;
class KyvQuorinFocusExposure;

// The ranking record of one frame (copied by value).
struct BestShotScore {
    uint32_t frameId = 0;     // frame number of the record
    int32_t frameIdx = 0;     // position from the end of the scored list (0: last)
    float frameScore = 0.0f;  // total frame weight (bsS)
    float feScore = 0.0f;     // focus/exposure score (feS)
    float sobelScore = 0.0f;  // sharpness (sobelS)
    float facesScore = 0.0f;  // face weight (faceS)
    int32_t blinks = 0;
    bool smiles = false;
    int64_t ts = 0;           // key timestamp

    std::string toString() const;
    // Order of a ranked list: frameScore descending, then sobelScore +
    // facesScore descending, then older first.
    static bool isRankedBefore(const BestShotScore& a, const BestShotScore& b);
};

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
    Kyv_dataStats_t mStats[3];  // luma mean, frame difference mean, sharpness (Sobel mean)
};

}  // namespace kyv
