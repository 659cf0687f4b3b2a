// KyvBestShotVideo: the start and stop searches over the motion samples and the activity vote of a clip.
#include "KyvBestShotVideo.h"

#include <cstdlib>

// Finds the two ends of a clip around a capture and votes on whether the clip is worth keeping.
// The start search walks back from the capture, the stop search walks forward from the last sample
// at or before it, and the vote counts active samples between the two results. Samples must be in
// ascending time order, because the scans stop at the first one past their limit. Each search
// takes one copy of the settings at its beginning, so a setConfig on another thread cannot change
// a threshold halfway through.
#define LOG_TAG "KyvBestShotVideo"
#include "KyvAlgDebugIndex.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {
namespace {

// A setting of this value leaves the current one in place.
constexpr int64_t kKeep = -1;
// Android afState: passively focused, focus locked; afMode: off.
constexpr int32_t kAfStatePassiveFocused = 2;
constexpr int32_t kAfStateFocusedLocked = 4;
constexpr int32_t kAfModeOff = 0;
// Subject-motion score above which the subject counts as moving.
constexpr float kActiveScore = 0.01f;
// Share of active samples above which a clip is kept.
constexpr float kActiveRatio = 0.49f;

// The marker is cast to the setting's own type, so 32-bit and 64-bit settings both compare with
// their own -1. It follows that -1 can never be stored through here.
template <typename T>
void keepOrTake(T& current, T value) {
    if (value != static_cast<T>(kKeep)) current = value;
}

// The index and timestamp of the last sample at or before capture; index 0
// and timestamp 0 when every sample is later.
void lastBefore(const std::vector<KyvAnalysisData_t>& samples, int64_t capture, size_t& index, int64_t& ts) {
    index = 0;
    ts = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // A sample exactly at the capture still counts as before it. With samples at 100, 200 and
        // 300, a capture at 250 or at 200 gives index 1 and timestamp 200.
        if (samples[i].timestamp > capture) break;
        index = i;
        ts = samples[i].timestamp;
    }
}

}  // namespace

// All fields change under one lock, so getConfig never sees half of an update. A refused stop
// threshold does not undo the other fields, which are taken first.
void KyvBestShotVideo::setConfig(const BestShotVideo_config_t& config) {
    std::lock_guard<std::mutex> lock(mLock);
    keepOrTake(mConfig.minVideoDurationNs, config.minVideoDurationNs);
    keepOrTake(mConfig.sensorDelayBeginNs, config.sensorDelayBeginNs);
    keepOrTake(mConfig.sensorDelayEndNs, config.sensorDelayEndNs);
    keepOrTake(mConfig.startMotionThresh, config.startMotionThresh);
    // Strictly below -1: -2 is refused, while -1 goes on to keepOrTake and keeps the current
    // value.
    if (config.stopMotionThresh < kKeep) {
        KYV_LOGE("%s: stopMotionThresh %d refused, keeping %d", __func__, config.stopMotionThresh,
                 mConfig.stopMotionThresh);
    } else {
        keepOrTake(mConfig.stopMotionThresh, config.stopMotionThresh);
    }
}

KyvBestShotVideo::BestShotVideo_config_t KyvBestShotVideo::getConfig() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mConfig;
}

void KyvBestShotVideo::findBestVideoStartTime(int64_t begin, int64_t capture,
                                              const std::vector<KyvAnalysisData_t>& samples, int64_t& out) const {
    const BestShotVideo_config_t config = getConfig();
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: videoBeginNs: %ld , capturedNs: %ld", __func__, static_cast<long>(begin),
              static_cast<long>(capture));
    // Set before any return, so that every path without a deciding sample leaves the window's
    // beginning.
    out = begin;
    if (samples.empty()) return;
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: motion startTs: %ld , endTs: %ld , video end ts: %ld", __func__,
              static_cast<long>(samples.front().timestamp), static_cast<long>(samples.back().timestamp),
              static_cast<long>(capture));
    size_t first = 0;
    while (first < samples.size() && samples[first].timestamp < begin) ++first;
    if (first == samples.size()) first = 0;
    size_t atCapture = first;
    while (atCapture < samples.size() && samples[atCapture].timestamp < capture) ++atCapture;
    // Without a sample at or after the capture the index becomes 0, the loop below visits nothing
    // and out stays begin.
    if (atCapture == samples.size()) atCapture = 0;
    // The last sample before the capture first.
    for (size_t i = atCapture; i-- > first;) {
        const KyvAnalysisData_t& sample = samples[i];
        if (sample.camMotion.camMotionMode == 0) continue;
        // The camera's timestamps may lie anywhere: the distance is held at
        // the int64 limits, not wrapped.
        const int64_t distance = kyvSubSaturated(capture, sample.timestamp);
        // With the capture at 2000 ms, a movement at 1800 ms is 200 ms away and skipped, while one
        // at 1600 ms is 400 ms away and may start the clip.
        if (distance <= kCaptureDistanceNs && distance >= -kCaptureDistanceNs) continue;
        // The count must exceed the threshold: at the default 3, a count of 3 is passed over and 4
        // decides. The stop search differs, as there reaching the threshold is enough.
        if (sample.camMotion.anyMotionCount <= config.startMotionThresh) continue;
        // The delay is the document's: held at the int64 limits, not wrapped.
        const int64_t delayed = kyvSubSaturated(sample.timestamp, config.sensorDelayBeginNs);
        // The delay may not move the start to or before the window's beginning. With begin at 1000
        // ms and a delay of 100 ms, a sample at 1500 ms gives 1400 ms, but one at 1050 ms would
        // give 950 ms and so is used undelayed.
        out = delayed > begin ? delayed : sample.timestamp;
        return;
    }
}

void KyvBestShotVideo::findBestVideoStopTime(int64_t end, int64_t capture,
                                             const std::vector<KyvAnalysisData_t>& samples, int64_t& out) const {
    const BestShotVideo_config_t config = getConfig();
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: videoEndNs: %ld , capturedNs: %ld", __func__, static_cast<long>(end),
              static_cast<long>(capture));
    out = end;
    if (samples.empty()) return;
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: motion startTs: %ld , endTs: %ld, videoEndNs: %ld , capturedNs: %ld",
              __func__, static_cast<long>(samples.front().timestamp), static_cast<long>(samples.back().timestamp),
              static_cast<long>(end), static_cast<long>(capture));
    // The last sample is the newest, so this one comparison covers the list. A sample exactly at
    // end is still accepted.
    if (samples.back().timestamp > end) {
        KYV_LOGE("%s: no more data", __func__);
        out = -1;
        return;
    }
    size_t lastIndex = 0;
    int64_t lastTs = 0;
    lastBefore(samples, capture, lastIndex, lastTs);
    const int32_t threshold = config.stopMotionThresh;
    // Starts one past the last sample before the capture, so only a later movement can end the
    // clip.
    for (size_t i = lastIndex + 1; i < samples.size(); ++i) {
        const Kyv_camMotionType_t& motion = samples[i].camMotion;
        if (motion.camMotionMode == 0 || motion.anyMotionCount < threshold) continue;
        // The stillest sample of the run that ends in the movement.
        long pick = -1;
        int32_t bestCount = 0;
        // Looks back over threshold samples, the moving one included: at i = 5 and threshold 4
        // these are 5, 4, 3 and 2. The index is signed so that it can drop below 0 and end the
        // loop. A threshold below 1 skips the search.
        for (long j = static_cast<long>(i); threshold >= 1 && j > static_cast<long>(i) - threshold && j >= 0; --j) {
            const Kyv_camMotionType_t& candidate = samples[static_cast<size_t>(j)].camMotion;
            if (candidate.camMotionMode != 0) continue;
            // The walk goes back in time and takes equal counts, so the earliest of equally still
            // samples wins: counts of 3, 3 and 1 at 4, 3 and 2 pick 3.
            if (pick < 0 || candidate.noMotionCount >= bestCount) {
                pick = j;
                bestCount = candidate.noMotionCount;
            }
        }
        if (pick < 0) {
            // No still sample was found, so step back by the threshold, or to the first sample
            // when there are too few. At threshold 2, i = 5 gives 3 and i = 2 gives 0.
            pick = static_cast<long>(i) - 1 < threshold ? 0 : static_cast<long>(i) - threshold;
            // Never past the deciding sample, whatever the threshold.
            if (pick > static_cast<long>(i)) pick = static_cast<long>(i);
        }
        const int64_t ts = samples[static_cast<size_t>(pick)].timestamp;
        const int64_t delayed = kyvSubSaturated(ts, config.sensorDelayEndNs);
        // The stop must stay after the last sample before the capture. With that at 2000 ms and a
        // delay of 150 ms, a pick at 2500 ms gives 2350 ms, but 2100 ms would give 1950 ms and
        // stays 2100 ms.
        out = delayed > lastTs ? delayed : ts;
        return;
    }
}

bool KyvBestShotVideo::needVideo(int64_t capture, const int64_t& start, const int64_t& stop,
                                 const std::vector<KyvAnalysisData_t>& samples) const {
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "%s: capture: %ld , start: %ld, stop: %ld", __func__, static_cast<long>(capture),
              static_cast<long>(start), static_cast<long>(stop));
    if (samples.empty()) return false;
    size_t index = 0;
    int64_t lastTs = 0;
    lastBefore(samples, capture, index, lastTs);
    const int64_t from = lastTs + kActivityDelayNs;
    int activity = 0;
    int count = 0;
    for (size_t i = index; i < samples.size(); ++i) {
        const KyvAnalysisData_t& sample = samples[i];
        // All three bounds are exclusive, so samples exactly at start or stop do not vote.
        if (sample.timestamp <= from || sample.timestamp <= start || sample.timestamp >= stop) continue;
        ++count;
        const bool focused = sample.afState == kAfStatePassiveFocused || sample.afState == kAfStateFocusedLocked ||
                             sample.afMode == kAfModeOff;
        // All conditions must hold in the same sample: the subject moves, the camera has a still
        // count of at least 2, and the focus is settled or autofocus is off.
        if (sample.motionScores.score > kActiveScore && sample.camMotion.noMotionCount > 1 && focused) ++activity;
    }
    // With no sample to vote the ratio is 0, which avoids a division by zero, and the clip is not
    // kept.
    const float ratio = count > 0 ? static_cast<float>(activity) / static_cast<float>(count) : 0.0f;
    KYV_LOGAD(KYV_LOGAD_BEST_SHOT_VIDEO, "generateVideo (%d): ratio=%.2f activity=%d count=%d", ratio > kActiveRatio ? 1 : 0,
              static_cast<double>(ratio), activity, count);
    // The share must exceed the limit: 1 active sample of 2 gives 0.50 and keeps the clip, 49 of
    // 100 do not.
    return count > 0 && ratio > kActiveRatio;
}

}  // namespace kyv
