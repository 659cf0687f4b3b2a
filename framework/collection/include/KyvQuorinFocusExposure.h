// KyvQuorinFocusExposure: the focus/exposure pass of frame ranking (relative score feS 0..100 per frame).
#pragma once

#include <cstdint>
#include <vector>

#include "KyvFrameData.h"
#include "KyvQuorinFrameMetaData.h"
#include "StrongPointer.h"

namespace kyv {

// Frames whose brightest histogram bin is not crowded are preferred; among
// them the sharpest and least moving score highest. Writes sobelS and feS
// into each frame's analysis record. One object per ranking; not shared.
class KyvQuorinFocusExposure {
public:
    explicit KyvQuorinFocusExposure(int32_t count);
    virtual ~KyvQuorinFocusExposure() = default;
    KyvQuorinFocusExposure(const KyvQuorinFocusExposure&) = delete;
    KyvQuorinFocusExposure& operator=(const KyvQuorinFocusExposure&) = delete;

    // (Re)allocate the per-frame arrays for the stored count / for count.
    void init();
    int32_t allocateData(int32_t count);
    int32_t freeData();
    int32_t cleanUp() { return freeData(); }

    // Scores the first count frames; the last one is the newest. s2 carries
    // the lowest (min) and highest (max) sharpness of the list. 0, or 8 for
    // a bad count or a frame without analysis record (scores written before
    // stay).
    int32_t findBestFocusExp(const std::vector<sp<KyvFrameData_t>>& frames, int32_t count,
                             const Kyv_dataStats_t& s0, const Kyv_dataStats_t& s1, const Kyv_dataStats_t& s2);

private:
    int32_t mCount;
    std::vector<int32_t> mExposureFlag;
    std::vector<float> mLuma;
    std::vector<float> mSharpness;
    std::vector<float> mDifference;
    std::vector<float> mScore;
    Kyv_frameStats_t mFrameStats;  // scratch: one frame's statistics at a time
};

}  // namespace kyv
