// Tests of the best-shot-video decisions: the start and stop searches, the activity vote and the settings.
#include "KyvBestShotVideo.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBestShotVideoTestSamples.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::kMs;
using test::kSec;
using test::move;
using test::sample;
using test::stillRun;

using test::kCapture;
// The search window is two seconds long. The tests fill it with still samples 100 ms apart and
// then mark single ones as moving.
constexpr int64_t kBegin = 9 * kSec;
constexpr int64_t kEnd = 11 * kSec;

// -1 leaves a setting as it is, so a test can start from this and change only the field it is
// about. The values then in force are a begin delay of 0, an end delay of 150 ms and thresholds of
// 3 and 2.
KyvBestShotVideo::BestShotVideo_config_t keepAll() {
    KyvBestShotVideo::BestShotVideo_config_t config;
    config.minVideoDurationNs = -1;
    config.sensorDelayBeginNs = -1;
    config.sensorDelayEndNs = -1;
    config.startMotionThresh = -1;
    config.stopMotionThresh = -1;
    return config;
}

// Movement starts the clip only when its run is above 3 and it lies more than 300 ms before the
// capture; otherwise the window's start is returned. The begin delay is subtracted afterwards:
// movement 500 ms before with a delay of 100 ms gives 600 ms before. Movement at 9.1 s with a
// delay of 200 ms would give 8.9 s, outside the window from 9 s, so the delay is dropped.
// Subtracting the int64 minimum would overflow and is held at the maximum instead.
TEST(KyvBestShotVideoTest, FindBestVideoStartTime_ByMovementBeforeTheCapture_StartsAtTheLastClearMovement) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, int32_t>> moves;  // sample time, its moving run
        int64_t beginDelay;
        int64_t expected;
    } cases[] = {
            {"no movement", {}, 0, kBegin},
            {"400 ms before, run 4", {{kCapture - 400 * kMs, 4}}, 0, kCapture - 400 * kMs},
            {"300 ms before is the shot itself", {{kCapture - 300 * kMs, 4}}, 0, kBegin},
            {"run 3 is not above the threshold", {{kCapture - 400 * kMs, 3}}, 0, kBegin},
            {"the latest movement wins", {{kCapture - 800 * kMs, 9}, {kCapture - 500 * kMs, 4}}, 0,
             kCapture - 500 * kMs},
            {"movement after the capture is ignored", {{kCapture + 500 * kMs, 9}}, 0, kBegin},
            {"begin delay taken when still inside", {{kCapture - 500 * kMs, 4}}, 100 * kMs, kCapture - 600 * kMs},
            {"begin delay dropped at the window's edge", {{kBegin + 100 * kMs, 4}}, 200 * kMs, kBegin + 100 * kMs},
            {"a delay of the int64 maximum is dropped", {{kCapture - 400 * kMs, 4}},
             std::numeric_limits<int64_t>::max(), kCapture - 400 * kMs},
            {"a delay of the int64 minimum is held at the limit", {{kCapture - 400 * kMs, 4}},
             std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        KyvBestShotVideo video;
        // Only the begin delay varies between the cases, so the start threshold remains at 3.
        KyvBestShotVideo::BestShotVideo_config_t config = keepAll();
        config.sensorDelayBeginNs = c.beginDelay;
        video.setConfig(config);
        std::vector<KyvAnalysisData_t> samples = stillRun(kBegin, kEnd, 100 * kMs);
        // move is applied over the still samples, so times that a case does not name stay without
        // movement.
        for (const auto& [ts, run] : c.moves) move(samples, ts, run);
        int64_t out = 0;
        video.findBestVideoStartTime(kBegin, kCapture, samples, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // With no samples at all the search falls back to the window's start.
    int64_t out = 0;
    KyvBestShotVideo().findBestVideoStartTime(kBegin, kCapture, {}, out);
    EXPECT_EQ(out, kBegin);
}

// The camera's timestamps may be any int64: a moving sample next to the
// int64 minimum, in a window a document's begin delay opened to the limit, lies
// far from the capture and starts the video, without a wrapped distance.
TEST(KyvBestShotVideoTest, FindBestVideoStartTime_WhenASampleLiesAtTheInt64Minimum_StartsThere) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    KyvBestShotVideo video;
    video.setConfig(keepAll());
    // The window starts at the minimum and the moving sample lies one above it, so the expected
    // value cannot be mistaken for the fallback to the window's start. The plain distance from it
    // to the capture would not fit in int64.
    std::vector<KyvAnalysisData_t> samples = {sample(kMin), sample(kMin + 1), sample(kCapture + kSec)};
    move(samples, kMin + 1, 4);
    int64_t out = 0;
    video.findBestVideoStartTime(kMin, kCapture, samples, out);
    EXPECT_EQ(out, kMin + 1);
}

// Unlike the start search, a run equal to the threshold is enough here. Movement at 500 ms after
// the capture picks the still sample at 400 ms, and the end delay of 150 ms brings the stop to 250
// ms. If no still sample is in reach, the threshold counts samples back: from 500 ms by two to 300
// ms, then to 150 ms. Movement at 100 ms picks the sample at the capture, and the delay is dropped
// because it would move the stop before it.
TEST(KyvBestShotVideoTest, FindBestVideoStopTime_ByMovementAfterTheCapture_StopsAtTheStillestSampleBeforeIt) {
    struct Case {
        const char* name;
        int32_t threshold;
        std::vector<std::pair<int64_t, int32_t>> moves;
        std::vector<std::pair<int64_t, int32_t>> stillRuns;  // sample time, its still run
        int64_t expected;
    } cases[] = {
            {"no movement", 2, {}, {}, kEnd},
            {"run below the threshold", 2, {{kCapture + 500 * kMs, 1}}, {}, kEnd},
            {"still sample before the movement, end delay taken", 2, {{kCapture + 500 * kMs, 2}}, {},
             kCapture + 400 * kMs - 150 * kMs},
            {"end delay dropped before the last pre-capture sample", 2, {{kCapture + 100 * kMs, 2}}, {}, kCapture},
            {"no still sample in the run: the sample threshold places back", 2,
             {{kCapture + 400 * kMs, 1}, {kCapture + 500 * kMs, 2}}, {}, kCapture + 300 * kMs - 150 * kMs},
            {"the longest still run wins", 3, {{kCapture + 500 * kMs, 3}},
             {{kCapture + 300 * kMs, 5}, {kCapture + 400 * kMs, 6}}, kCapture + 400 * kMs - 150 * kMs},
            {"equal still runs: the earlier wins", 3, {{kCapture + 500 * kMs, 3}},
             {{kCapture + 300 * kMs, 6}, {kCapture + 400 * kMs, 6}}, kCapture + 300 * kMs - 150 * kMs},
            {"threshold 0: the deciding sample itself", 0, {{kCapture + 500 * kMs, 0}}, {},
             kCapture + 500 * kMs - 150 * kMs},
    };
    for (const Case& c : cases) {
        KyvBestShotVideo video;
        KyvBestShotVideo::BestShotVideo_config_t config = keepAll();
        // The threshold is both the run that decides the stop and the number of samples to go
        // back, so each case states its own.
        config.stopMotionThresh = c.threshold;
        video.setConfig(config);
        std::vector<KyvAnalysisData_t> samples = stillRun(kBegin, kEnd, 100 * kMs);
        for (const auto& [ts, run] : c.moves) move(samples, ts, run);
        // Applied after the movements, because a still run is written straight into the chosen
        // samples. Iterating by reference is needed for the change to reach the list.
        for (KyvAnalysisData_t& s : samples) {
            for (const auto& [ts, run] : c.stillRuns) {
                if (s.timestamp == ts) s.camMotion.noMotionCount = run;
            }
        }
        int64_t out = 0;
        video.findBestVideoStopTime(kEnd, kCapture, samples, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// The end delay is the document's ("sensorDelayEndTsS"): at either int64
// limit the stop is formed without overflow.
TEST(KyvBestShotVideoTest, FindBestVideoStopTime_WhenTheEndDelayIsAtAnInt64Limit_HoldsTheStopAtTheLimit) {
    // The maximum delay would push the stop far before the capture, so it is dropped and the still
    // sample at 400 ms stands. Subtracting the minimum goes past the int64 range and is held at
    // the maximum.
    const struct {
        int64_t endDelay;
        int64_t expected;
    } cases[] = {
            {std::numeric_limits<int64_t>::max(), kCapture + 400 * kMs},
            {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) {
        // Names the delay in a failure message, since the cases have no name of their own.
        SCOPED_TRACE(c.endDelay);
        KyvBestShotVideo video;
        KyvBestShotVideo::BestShotVideo_config_t config = keepAll();
        config.sensorDelayEndNs = c.endDelay;
        video.setConfig(config);
        std::vector<KyvAnalysisData_t> samples = stillRun(kBegin, kEnd, 100 * kMs);
        move(samples, kCapture + 500 * kMs, 2);
        int64_t out = 0;
        video.findBestVideoStopTime(kEnd, kCapture, samples, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(KyvBestShotVideoTest, FindBestVideoStopTime_WhenSamplesEndOrOverrun_GivesTheEndOrMinusOne) {
    KyvBestShotVideo video;
    int64_t out = 0;
    video.findBestVideoStopTime(kEnd, kCapture, {}, out);
    EXPECT_EQ(out, kEnd);
    test::LogCollector log(ANDROID_LOG_ERROR);
    // The samples run 100 ms past the window without movement, and the search reports -1 instead
    // of an end. The wrapper's decideAuto reads a negative stop as undecided and keeps the capture
    // queued.
    video.findBestVideoStopTime(kEnd, kCapture, stillRun(kBegin, kEnd + 100 * kMs, 100 * kMs), out);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvBestShotVideo: findBestVideoStopTime: no more data"});
}

TEST(KyvBestShotVideoTest, SetConfig_WhenAStopThresholdBelowMinusOne_RefusesItAndKeepsTheSearchInsideTheSamples) {
    // A negative threshold would pick a sample after the one that decides
    // the stop, past the end of the list when that sample is the last.
    KyvBestShotVideo video;
    KyvBestShotVideo::BestShotVideo_config_t config = keepAll();
    config.stopMotionThresh = -3;
    test::LogCollector log(ANDROID_LOG_ERROR);
    video.setConfig(config);
    // The refused value leaves the default of 2 in force, and the log line names both numbers.
    EXPECT_EQ(video.getConfig().stopMotionThresh, 2);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"KyvBestShotVideo: setConfig: stopMotionThresh -3 refused, keeping 2"});

    std::vector<KyvAnalysisData_t> samples = stillRun(kBegin, kEnd, 100 * kMs);
    // The movement sits on the last sample, the place where a step forward would leave the list.
    move(samples, kEnd, 5);
    samples[samples.size() - 2].camMotion.camMotionMode = 1;  // no still sample before the last one
    int64_t out = 0;
    video.findBestVideoStopTime(kEnd, kCapture, samples, out);
    // Two samples back from the end is 200 ms, and the end delay takes off another 150 ms: 11 s
    // becomes 10.65 s. The result also shows that the kept threshold of 2 is the one in use.
    EXPECT_EQ(out, kEnd - 200 * kMs - 150 * kMs);
}

TEST(KyvBestShotVideoTest, SetConfig_WhenMinusOne_KeepsEachSetting) {
    KyvBestShotVideo video;
    // The minimum duration is compared with what a new object reports, while the other four
    // defaults are pinned as numbers below.
    const KyvBestShotVideo::BestShotVideo_config_t defaults = video.getConfig();
    video.setConfig(keepAll());
    const KyvBestShotVideo::BestShotVideo_config_t kept = video.getConfig();
    EXPECT_EQ(kept.minVideoDurationNs, defaults.minVideoDurationNs);
    EXPECT_EQ(kept.sensorDelayBeginNs, 0);
    EXPECT_EQ(kept.sensorDelayEndNs, 150 * kMs);
    EXPECT_EQ(kept.startMotionThresh, 3);
    EXPECT_EQ(kept.stopMotionThresh, 2);
    // Filled by position: minimum duration, begin delay, end delay, start threshold, stop
    // threshold. Reordering the struct's fields would change the meaning of this line.
    KyvBestShotVideo::BestShotVideo_config_t config{2 * kSec, 10 * kMs, 20 * kMs, 40, 20};
    video.setConfig(config);
    EXPECT_EQ(video.getConfig().minVideoDurationNs, 2 * kSec);
    EXPECT_EQ(video.getConfig().stopMotionThresh, 20);
}

// The share must exceed 49 percent: 5 of 10 is 50 percent and keeps the clip, 4 of 9 is about 44
// and does not. A sample is active when its score is above 0.01, it has been still for at least
// two samples and its focus has settled. Focus states 2 and 4 pass and 1 does not, unless the
// focus mode is 0, in which case the state does not matter.
TEST(KyvBestShotVideoTest, NeedVideo_ByShareOfActiveSamples_KeepsAClipAboveFortyNinePercent) {
    struct Case {
        const char* name;
        int counted;
        int active;
        float score;
        int32_t noMotion;
        int32_t afState;
        int32_t afMode;
        bool expected;
    } cases[] = {
            {"5 of 10", 10, 5, 0.5f, 2, 4, 1, true},
            {"4 of 9", 9, 4, 0.5f, 2, 4, 1, false},
            {"score 0.01 exactly is not active", 1, 1, 0.01f, 2, 4, 1, false},
            {"score just above 0.01", 1, 1, 0.011f, 2, 4, 1, true},
            {"still for one sample only", 1, 1, 0.5f, 1, 4, 1, false},
            {"passively focused", 1, 1, 0.5f, 2, 2, 1, true},
            {"still scanning", 1, 1, 0.5f, 2, 1, 1, false},
            {"autofocus off", 1, 1, 0.5f, 2, 1, 0, true},
    };
    for (const Case& c : cases) {
        // The last sample before the capture, then counted ones from 200 ms on.
        std::vector<KyvAnalysisData_t> samples{sample(kCapture)};
        for (int i = 0; i < c.counted; ++i) {
            const bool active = i < c.active;
            // Ten samples reach from 200 ms to 650 ms after the capture, beyond the settling time
            // of 150 ms. The inactive ones differ from the active ones by a score of 0, so they
            // count in the total but not in the share.
            samples.push_back(sample(kCapture + 200 * kMs + i * 50 * kMs, 0, active ? c.noMotion : 2, 0,
                                     active ? c.score : 0.0f, active ? c.afState : 4, active ? c.afMode : 1));
        }
        EXPECT_EQ(KyvBestShotVideo().needVideo(kCapture, kBegin, kEnd, samples), c.expected) << c.name;
    }
}

TEST(KyvBestShotVideoTest, NeedVideo_CountsOnlySamplesInsideTheClipAndAfterTheCapturesSettling) {
    // const, because the vote keeps no state between calls and the same object can judge several
    // clips.
    const KyvBestShotVideo video;
    // Without samples there is nothing to vote on, and the answer is no clip.
    EXPECT_FALSE(video.needVideo(kCapture, kBegin, kEnd, {}));
    const auto active = [](int64_t ts) { return sample(ts, 0, 5, 0, 0.5f); };
    // Active samples at the capture's settling time, at the stop and before the start are not counted.
    const std::vector<KyvAnalysisData_t> outside{sample(kCapture), active(kCapture + 150 * kMs),
                                                 active(kCapture + 500 * kMs)};
    // Both limits are exclusive: the sample at 150 ms falls on the settling time and the one at
    // 500 ms on the stop, so nothing is left to count.
    EXPECT_FALSE(video.needVideo(kCapture, kBegin, kCapture + 500 * kMs, outside));
    // Here the sample at 500 ms falls exactly on the start, which is not counted either.
    EXPECT_FALSE(video.needVideo(kCapture, kCapture + 500 * kMs, kEnd, outside));
    // With the stop moved out to the window's end, the sample at 500 ms lies inside and is the one
    // active sample that carries the vote.
    EXPECT_TRUE(video.needVideo(kCapture, kBegin, kEnd, outside));
}

}  // namespace
}  // namespace kyv
