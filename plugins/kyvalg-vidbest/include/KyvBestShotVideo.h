// KyvBestShotVideo: the best-shot-video decisions (clip start, clip stop, whether a clip is worth keeping) over per-frame motion samples.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAnalysisData_t.h"

namespace kyv {

// Decides the clip of one capture from the analysis samples of its window
// (oldest first): the start is the last clear camera movement before the
// capture, the stop the quietest moment before the camera moves again after
// it, and a clip is kept only when the subject moved for most of it while
// the camera was held still and in focus. Pure functions of the samples and
// the settings; the settings are guarded by a mutex, so any thread may call.
class KYV_ALG_EXPORT KyvBestShotVideo {
public:
    struct BestShotVideo_config_t {
        int64_t minVideoDurationNs = 1000000000;
        int64_t sensorDelayBeginNs = 0;
        int64_t sensorDelayEndNs = 150000000;
        int32_t startMotionThresh = 3;
        int32_t stopMotionThresh = 2;
    };
    // A movement this close to the capture belongs to the shot itself and
    // does not start the clip.
    static constexpr int64_t kCaptureDistanceNs = 330000000;
    // A sample this long after the last one before the capture is the first
    // that counts for the clip's activity.
    static constexpr int64_t kActivityDelayNs = 150000000;

    KyvBestShotVideo() = default;
    KyvBestShotVideo(const KyvBestShotVideo&) = delete;
    KyvBestShotVideo& operator=(const KyvBestShotVideo&) = delete;

    // A value of -1 keeps the current setting. A stop threshold below -1
    // would point the stop search past the sample that decides it: it is
    // refused (logged) and the current one kept.
    void setConfig(const BestShotVideo_config_t& config);
    BestShotVideo_config_t getConfig() const;

    // The clip start within the window beginning at begin for a capture at
    // capture; begin when no sample decides.
    void findBestVideoStartTime(int64_t begin, int64_t capture, const std::vector<KyvAnalysisData_t>& samples,
                                int64_t& out) const;
    // The clip stop within the window ending at end; end when no sample
    // decides, -1 when the samples run past end.
    void findBestVideoStopTime(int64_t end, int64_t capture, const std::vector<KyvAnalysisData_t>& samples,
                               int64_t& out) const;
    // Whether the subject was active in more than 49 % of the samples
    // strictly between start and stop (and at least 150 ms after the last
    // sample before the capture).
    bool needVideo(int64_t capture, const int64_t& start, const int64_t& stop,
                   const std::vector<KyvAnalysisData_t>& samples) const;

private:
    mutable std::mutex mLock;  // guards mConfig; a leaf lock
    BestShotVideo_config_t mConfig;
};

}  // namespace kyv
