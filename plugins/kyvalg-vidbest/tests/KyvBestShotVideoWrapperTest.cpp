// Tests of the best-shot-video wrapper: the snapshot queue, the On and Auto decisions, waiting jobs, cancels and mismatched runs.
#include "KyvBestShotVideoWrapper.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgorithmIds.h"
#include "KyvBestShotVideoTestSamples.h"
#include "KyvCaptureFeatures.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvModes.h"
#include "KyvRecordingParent.h"
#include "android/log.h"

namespace kyv {
namespace test {

// This overload and PrintTo stand in namespace test because RecordingParent does: GoogleTest finds
// both by argument-dependent lookup when a vector of Video is compared or printed, which a
// definition in the unnamed namespace below would not allow.
inline bool operator==(const RecordingParent::Video& a, const RecordingParent::Video& b) {
    return a.start == b.start && a.stop == b.stop && a.jobId == b.jobId;
}
inline void PrintTo(const RecordingParent::Video& v, std::ostream* os) {
    *os << "(" << v.start << ", " << v.stop << ", " << v.jobId << ")";
}

}  // namespace test

namespace {

using test::kMs;
using test::kSec;
using test::move;
using test::stillRun;
using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
using Video = test::RecordingParent::Video;

using test::kCapture;
constexpr int32_t kJob = 0x70000;

// A touch-up event for one job. The timestamp is in nanoseconds and serves as the capture instant
// around which the expected windows lie.
Kyv_eventStamp_t stamp(int32_t jobId, int64_t ts, int32_t sceneMode = KYV_SCENE_NORMAL) {
    Kyv_eventStamp_t s;
    s.jobId = jobId;
    s.touchUp.touch = KYV_TOUCH_UP;
    s.touchUp.timestamp = ts;
    s.sceneMode = sceneMode;
    return s;
}

// Drives the wrapper as a caller would: queue a snapshot with processDoSnapshot, fill the input
// lists, call process, then read what reached mParent. A recorded Video of {0, 0, job} means that
// the job ended without a clip, while an empty record means that nothing was reported at all.
class KyvBestShotVideoWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table tests call SetUp again for each case. The other members are replaced by new
        // objects, but mParent stays the same one, so its record has to be emptied by hand.
        mParent.mVideos.clear();
        mIn = sp<KyvBestShotVideoInputParams>::make();
        mIn->enable = true;
        mIn->mode = KYV_MODE_AUTO;
        // The interface is given the same mIn that the fixture keeps, so a test can still change
        // the mode, the limits or the sample lists after SetUp and before process.
        mInterface = sp<KyvBestShotVideoInterface>::make(KYV_ALGO_BEST_SHOT_VIDEO,
                                                         KyvBestShotVideoWrapper::interfaceName,
                                                         KyvBestShotVideoWrapper::interfaceVersion, mIn,
                                                         sp<KyvBestShotVideoOutputParams>::make());
        mWrapper = sp<KyvBestShotVideoWrapper>::make(&mParent, mInterface);
    }
    // What the adapter does before a run: one list and one newest time per queued snapshot.
    Status run(const std::vector<KyvAnalysisData_t>& samples) {
        // The queue is read only for its length. process expects as many lists and newest times as
        // there are queued jobs and rejects the run otherwise, so every job gets a copy of the
        // same samples.
        std::vector<Kyv_eventStamp_t> queue;
        mWrapper->getSnapshotQueue(queue);
        mIn->motionData.assign(queue.size(), samples);
        // back() on an empty vector is undefined, so a run without samples gives 0 as the newest
        // time.
        mIn->latestTimestamps.assign(queue.size(), samples.empty() ? 0 : samples.back().timestamp);
        return mWrapper->process();
    }
    size_t queued() {
        std::vector<Kyv_eventStamp_t> queue;
        mWrapper->getSnapshotQueue(queue);
        return queue.size();
    }
    // Samples around the capture: still and subject active, with a clear
    // movement 500 ms before it and the camera moving again 600 ms after.
    static std::vector<KyvAnalysisData_t> activeScene(int64_t last) {
        // The samples lie on a 100 ms grid from 9 s, and move matches timestamps exactly, so both
        // movements must fall on that grid. With last at 11 s there are 21 samples, the early
        // movement at index 5 (9.5 s) and the late one at 10.6 s. A last before 10.6 s simply
        // leaves the late movement out.
        std::vector<KyvAnalysisData_t> samples = stillRun(kCapture - kSec, last, 100 * kMs, 0.5f);
        move(samples, kCapture - 500 * kMs, 4);
        move(samples, kCapture + 600 * kMs, 2);
        return samples;
    }

    // Declared first and so destroyed last: the wrapper is given this object's address.
    test::RecordingParent mParent;
    sp<KyvBestShotVideoInputParams> mIn;
    sp<KyvBestShotVideoInterface> mInterface;
    sp<KyvBestShotVideoWrapper> mWrapper;
};

TEST_F(KyvBestShotVideoWrapperTest, ProcessDoSnapshot_BySceneMode_QueuesOrEndsTheJobAtOnce) {
    struct Case {
        int32_t sceneMode;
        bool queued;
    } cases[] = {{KYV_SCENE_NORMAL, true}, {KYV_SCENE_HDR, false}, {KYV_SCENE_FLASH, false},
                 {KYV_SCENE_DEPTH, false}, {KYV_SCENE_LOW_LIGHT, true}};
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(mWrapper->processDoSnapshot(stamp(kJob, kCapture, c.sceneMode)), 0);
        EXPECT_EQ(queued(), c.queued ? 1u : 0u) << c.sceneMode;
        // A scene mode that is not queued is answered inside processDoSnapshot, with no call to
        // process.
        const std::vector<Video> expected = c.queued ? std::vector<Video>{} : std::vector<Video>{{0, 0, kJob}};
        EXPECT_EQ(mParent.mVideos, expected) << c.sceneMode;
    }
}

TEST_F(KyvBestShotVideoWrapperTest, Process_ByMode_ReportsTheWholeWindowADecidedClipOrNone) {
    struct Case {
        const char* name;
        int32_t mode;
        bool enable;
        std::vector<Video> expected;
    } cases[] = {
            {"On: the configured window", KYV_MODE_ON, true, {{9 * kSec, 11 * kSec, kJob}}},
            {"Auto: movement to movement", KYV_MODE_AUTO, true,
             {{kCapture - 500 * kMs, kCapture + 500 * kMs - 150 * kMs, kJob}}},
            {"unexpected mode: no clip", 3, true, {{0, 0, kJob}}},
            {"disabled: nothing reported", KYV_MODE_ON, false, {}},
    };
    // With the capture at 10 s, On gives 9 s to 11 s. Auto starts at the 9.5 s movement and stops
    // at 10.35 s, which is the last still sample before the 10.6 s movement (10.5 s) less 150 ms.
    // No case may leave a job queued, not even the disabled one that reports nothing.
    for (const Case& c : cases) {
        SetUp();
        mIn->mode = c.mode;
        mIn->enable = c.enable;
        mWrapper->processDoSnapshot(stamp(kJob, kCapture));
        EXPECT_EQ(run(activeScene(kCapture + kSec)), 0) << c.name;
        EXPECT_EQ(mParent.mVideos, c.expected) << c.name;
        EXPECT_EQ(queued(), 0u) << c.name;
    }
}

TEST_F(KyvBestShotVideoWrapperTest, Process_WhenAutoAndTheDataIsShortOrQuiet_WaitsOrEndsWithoutAClip) {
    struct Case {
        const char* name;
        std::vector<KyvAnalysisData_t> samples;
        bool stillQueued;
        std::vector<Video> expected;
    } cases[] = {
            {"no samples yet: waits", {}, true, {}},
            {"samples end 200 ms before the window: waits", activeScene(kCapture + 800 * kMs), true, {}},
            {"first sample after the capture: insufficient", stillRun(kCapture + 100 * kMs, kCapture + kSec, 100 * kMs),
             false, {{0, 0, kJob}}},
            {"too short after the first sample", stillRun(kCapture + 0, kCapture + kSec, 100 * kMs, 0.5f), false,
             {{0, 0, kJob}}},
            {"subject idle: no clip", stillRun(kCapture - kSec, kCapture + kSec, 100 * kMs, 0.0f), false,
             {{0, 0, kJob}}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Samples that begin at the capture cover 10 s to 11 s, only 1 s, and so miss this
        // minimum. The idle case covers 2 s, so its missing clip is due to the score and not to
        // the length.
        mIn->minVideoDurationNS = 1500 * kMs;
        mWrapper->processDoSnapshot(stamp(kJob, kCapture));
        EXPECT_EQ(run(c.samples), 0) << c.name;
        EXPECT_EQ(queued(), c.stillQueued ? 1u : 0u) << c.name;
        EXPECT_EQ(mParent.mVideos, c.expected) << c.name;
    }
}

TEST_F(KyvBestShotVideoWrapperTest, Process_WhenTheStopIsNotFoundYet_KeepsTheStartPendingForTheNextRun) {
    mWrapper->processDoSnapshot(stamp(kJob, kCapture));
    // The window is covered but one sample runs past its end: no stop yet.
    std::vector<KyvAnalysisData_t> samples = activeScene(kCapture + kSec + 100 * kMs);
    std::vector<Kyv_eventStamp_t> queue;
    mWrapper->getSnapshotQueue(queue);
    // Filled by hand because run would set the newest time to the last sample, 11.1 s, instead of
    // the 12 s wanted here.
    mIn->motionData = {samples};
    mIn->latestTimestamps = {kCapture + 2 * kSec};
    EXPECT_EQ(mWrapper->process(), 0);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(mWrapper->getPendingNotificationCount(), 1u);
    EXPECT_TRUE(mParent.mVideos.empty());

    // The next run's samples no longer show the early movement; the pending start stands.
    samples = activeScene(kCapture + kSec);
    // Index 5 is the sample at 9.5 s. The expected start is still 9.5 s, so it can only come from
    // the run before.
    samples[5].camMotion.camMotionMode = 0;
    EXPECT_EQ(run(samples), 0);
    EXPECT_EQ(mParent.mVideos, (std::vector<Video>{{kCapture - 500 * kMs, kCapture + 350 * kMs, kJob}}));
    EXPECT_EQ(mWrapper->getPendingNotificationCount(), 0u);
    EXPECT_EQ(queued(), 0u);
}

// Both jobs share one capture time, so the cancel has to find its entries by job id.
TEST_F(KyvBestShotVideoWrapperTest, ProcessCancelSnapshot_ForgetsTheQueuedJobAndItsPendingStart) {
    mWrapper->processDoSnapshot(stamp(kJob, kCapture));
    mWrapper->processDoSnapshot(stamp(kJob + 1, kCapture));
    mIn->motionData.assign(2, activeScene(kCapture + kSec + 100 * kMs));
    mIn->latestTimestamps.assign(2, kCapture + 2 * kSec);
    mWrapper->process();
    ASSERT_EQ(mWrapper->getPendingNotificationCount(), 2u);

    EXPECT_EQ(mWrapper->processCancelSnapshot(stamp(kJob, kCapture)), 0);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(mWrapper->getPendingNotificationCount(), 1u);
    // On needs no samples, so an empty run finishes the job that is left. Its window of 9 s to 11
    // s is the only record, which also shows that the cancelled job is never reported.
    mIn->mode = KYV_MODE_ON;
    run({});
    EXPECT_EQ(mParent.mVideos, (std::vector<Video>{{9 * kSec, 11 * kSec, kJob + 1}}));
}

TEST_F(KyvBestShotVideoWrapperTest, Process_WhenListsAndQueueDiffer_EndsEveryQueuedJobWithoutAClip) {
    mIn->mode = KYV_MODE_ON;
    mWrapper->processDoSnapshot(stamp(kJob, kCapture));
    mWrapper->processDoSnapshot(stamp(kJob + 1, kCapture));
    // Two jobs meet one list and two newest times, the 2 and (1,2) of the log line. In On mode
    // each job would otherwise get its window, so the zero records come from the mismatch.
    mIn->motionData = {{}};
    mIn->latestTimestamps = {0, 0};
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"KyvBestShotVideoWrapper: process: event(2) <-> motion(1,2) size mismatch"});
    EXPECT_EQ(mParent.mVideos, (std::vector<Video>{{0, 0, kJob}, {0, 0, kJob + 1}}));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(KyvBestShotVideoWrapperTest, Process_WhenTheCaptureTimeIsExtreme_HoldsTheWindowAtTheLimits) {
    mIn->mode = KYV_MODE_ON;
    // A stop one second after this instant would pass INT64_MAX by 999,999,999 ns and overflow, so
    // the stop is expected at the limit itself.
    mWrapper->processDoSnapshot(stamp(kJob, INT64_MAX - 1));
    run({});
    ASSERT_EQ(mParent.mVideos.size(), 1u);
    EXPECT_EQ(mParent.mVideos[0].stop, INT64_MAX);
}

TEST_F(KyvBestShotVideoWrapperTest, SendLine_UnderFlag20_OnlyForAClipDecidedInAuto) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t sceneMode;
        size_t sendLines;
    } cases[] = {
            {"On: the window is posted without it", KYV_MODE_ON, KYV_SCENE_NORMAL, 0},
            {"HDR: no clip, no line", KYV_MODE_AUTO, KYV_SCENE_HDR, 0},
            {"Auto: the decided clip", KYV_MODE_AUTO, KYV_SCENE_NORMAL, 1},
    };
    // The flag is global to the test process, so the old value is kept and put back at the end.
    // The loop uses EXPECT and not ASSERT, since a failed ASSERT would return before the restore.
    const int32_t saved = gKyvAlgorithmDebugFlags[20].exchange(1);
    for (const Case& c : cases) {
        SetUp();
        mIn->mode = c.mode;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvBestShotVideoWrapper");
        mWrapper->processDoSnapshot(stamp(kJob, kCapture, c.sceneMode));
        run(activeScene(kCapture + kSec));
        // Each case leaves one record, for HDR the zero one made when the snapshot arrived, so
        // only the log line tells the cases apart.
        EXPECT_EQ(mParent.mVideos.size(), 1u) << c.name;
        EXPECT_EQ(log.countContaining("BestShotVideo send app video timestamp"), c.sendLines) << c.name;
    }
    gKyvAlgorithmDebugFlags[20].store(saved);
}

// Built without the fixture because the interface itself is null here. The status is the same as
// for lists that differ from the queue, so the log line is what identifies this failure.
TEST(KyvBestShotVideoWrapperNoParamsTest, Process_WithoutInputParameters_Fails) {
    test::RecordingParent parent;
    const auto wrapper = sp<KyvBestShotVideoWrapper>::make(&parent, nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvBestShotVideoWrapper: process: BSV input param null"});
}

}  // namespace
}  // namespace kyv
