// KyvFlatSceneAttribute: whether the preview shows a flat (textureless) scene, from a running mean of weighted Sobel scores.
#pragma once

#include <array>
#include <cstdint>

#include "KyvFrameData.h"
#include "Kyv_Analysis_t.h"
#include "StrongPointer.h"

namespace kyv {

// The score of a frame is the centre-weighted mean of its 4 x 4 regional
// Sobel means (the whole-frame Sobel mean when the frame has not exactly 16
// regions); the scene is flat while the mean of the last 10 scores is below
// the threshold. Disabled (threshold -1) until init.
//
// No lock: only the scene classifier uses it, on the foreground-analysis thread.
class KyvFlatSceneAttribute {
public:
    static constexpr float kDisabled = -1.0f;
    static constexpr int32_t kRingSize = 16;
    static constexpr int32_t kWindow = 10;
    static constexpr int32_t kRegions = 16;

    KyvFlatSceneAttribute();

    void init(float threshold);
    // Clears the timestamp, both flags and the score window; the threshold stays.
    void reset();
    // Adds the frame's score (nothing without its analysis record) and
    // decides the flag.
    void update(const sp<KyvFrameData_t>& frame);

    float getThreshold() const { return mThreshold; }
    bool isFlat() const { return mFlat; }
    bool wasFlat() const { return mPreviousFlat; }
    // The mean of the held scores (0 with none).
    float getMean() const;
    // The score of one frame's statistics.
    static float scoreOf(const Kyv_frameStats_t& stats);

private:
    int64_t mTimestamp = 0;
    bool mFlat = false;
    bool mPreviousFlat = false;
    float mThreshold = kDisabled;
    std::array<float, kRingSize> mScores{};
    int32_t mStart = 0;
    int32_t mCount = 0;
    double mSum = 0.0;
    // The frame's statistics copied in; its region lists keep their storage.
    Kyv_frameStats_t mStats;
};

}  // namespace kyv
