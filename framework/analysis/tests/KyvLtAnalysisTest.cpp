// Tests of the long-term analysis on a started engine over the simulated host: its statuses, the factory, the best-shot-video adapter's windows, and snapshots, cancels and new data on the thread while the camera streams and the engine restarts.
#include "KyvLtAnalysis.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgConfigBase.h"
#include "KyvBestShotVideoConfig.h"
#include "KyvConfig.h"
#include "KyvDataCollector.h"
#include "KyvBestShotVideoTriggers.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvLogCollector.h"
#include "KyvRingBufferThread.h"
#include "KyvSimulatedSensors.h"
#include "KyvSnapshotEvent.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"
#include "android/log.h"

namespace kyv {
namespace {

// Runs the long-term analysis inside an engine that is initialised and started for each test over
// a simulated host, clock and motion sensors. Some tests call the analysis or its best-shot-video
// adapter directly, while others stream frames so that records and snapshot events reach it
// through the engine's threads. Both ways meet in the engine's data collector, from which the
// adapter takes the records around each shutter time. Streaming waits for the threads after each
// frame, and a test that restarts the engine must close the host session and clear mOpen so that
// the next stream opens a new one.
constexpr int64_t kSec = 1000000000;
constexpr int64_t kMs = 1000000;

// With shutter false the event keeps its job id and time but carries no touch-up, which is the
// form the tests use for a cancel.
Kyv_snapshotEvent_t snapshot(int32_t jobId, int64_t ts, bool shutter = true) {
    Kyv_snapshotEvent_t event;
    event.jobId = jobId;
    event.touchUp.touch = shutter ? KYV_TOUCH_UP : KYV_TOUCH_NONE;
    event.touchUp.timestamp = ts;
    event.sceneMode = KYV_SCENE_NORMAL;
    return event;
}

// Sets the timestamp alone, because the tests select and compare records by time.
KyvAnalysisData_t collected(int64_t ts) {
    KyvAnalysisData_t r;
    r.timestamp = ts;
    return r;
}

// Each test gets its own started engine. A test that restarts it has to leave it started again,
// since the fixture stops and deinitialises it at the end.
class KyvLtAnalysisTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    KyvLtAnalysisTest() : EngineFixtureBase(320, 240) {}
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
    }
    void TearDown() override {
        mEngine->stop();
        mEngine->deinit();
    }
    // An idle thread can be given work again by one that is waited for later. The ring buffer is
    // therefore waited for again after snapshot management, and the whole sequence runs twice so
    // that work posted back to an earlier thread is finished too.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getLTAnalysisThread()->waitForIdle();
        }
    }
    // Opens the session when needed, then plays count frame instants, the
    // still phone's motion samples before each.
    void stream(int count) {
        // Opening on first use lets a test set the mode before the session starts, and lets it
        // reopen after a restart by clearing mOpen.
        if (!mOpen) {
            mHost->openSession(mEngine.get());
            mOpen = true;
        }
        for (int i = 0; i < count; ++i) {
            mClock->advanceMs(33);
            mSensors.step(mEngine.get());
            mHost->stepFrame(mEngine.get());
            // Waiting here makes each frame's work finish before the clock moves on, so checks
            // after stream() see the results of the last frame.
            settle();
        }
    }
    sp<KyvLtAnalysis> analysis() { return mEngine->getLTAnalysisThread()->getAnalysis(); }
    // Returns null when there is no adapter. The cast is not checked at run time: it relies on the
    // first active adapter being the best-shot-video one, which the Init test confirms for this
    // configuration.
    sp<KyvBestShotVideoConfig> adapter() {
        const auto adapters = analysis()->getActiveAdapters();
        return adapters->empty() ? nullptr : sp<KyvBestShotVideoConfig>(
                static_cast<KyvBestShotVideoConfig*>(adapters->front().get()));
    }

    KyvSimulatedSensors mSensors{0.0f};
    bool mOpen = false;
};

TEST_F(KyvLtAnalysisTest, Init_OnTheProductConfiguration_BuildsTheBestShotVideoAdapterOnly) {
    const auto adapters = analysis()->getActiveAdapters();
    ASSERT_EQ(adapters->size(), 1u);
    EXPECT_EQ(adapters->front()->getAlgorithmId(), KYV_ALGO_BEST_SHOT_VIDEO);
    EXPECT_EQ(adapters->front()->getName(), "BestShotVideoConfig");
    EXPECT_NE(adapter()->getWrapper(), nullptr);
    // The two halves of the window add up to 3 s around the shutter, the clip length that the
    // streaming test expects in each trigger.
    const sp<KyvBestShotVideoInputParams>& in = adapter()->getInputParams();
    EXPECT_EQ(in->mTimeBeforeCapNS, 1500 * kMs);
    EXPECT_EQ(in->mTimeAfterCapNS, 1500 * kMs);
    EXPECT_EQ(in->startMotionThresh, 40);

    // The collector is created just before the failing call, and the comparison below is with the
    // full list of lines, so one extra error would fail the test.
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(analysis()->getAlgConfig(std::make_shared<KyvAlgParametersBase>(KYV_ALGO_FRAME_STAT)), nullptr);
    char expected[96];
    snprintf(expected, sizeof expected, "KyvLtAnalysis: getAlgConfig: Unsupport Algorithm Configuration (0x%x)",
             static_cast<unsigned>(KYV_ALGO_FRAME_STAT));
    EXPECT_EQ(log.lines(), std::vector<std::string>{expected});
}

TEST_F(KyvLtAnalysisTest, Operations_ByAdapterState_AnswerTheAdaptersStatusOrSeven) {
    // Without an engine init() builds no adapter, so each operation has nothing to ask and answers
    // KYV_FAILED.
    const auto noEngine = sp<KyvLtAnalysis>::make(nullptr, nullptr);
    noEngine->init();
    // The order of the rows matters: the last two share one analysis, and disabling its adapter
    // lasts beyond the row, so the enabled case has to run first.
    struct Case {
        const char* name;
        sp<KyvLtAnalysis> analysis;
        bool disable;
        int32_t expected;
    } cases[] = {
            {"no engine: no adapter", noEngine, false, KYV_FAILED},
            {"adapter enabled", analysis(), false, KYV_OK},
            {"adapter disabled", analysis(), true, KYV_FAILED},
    };
    for (const Case& c : cases) {
        if (c.disable) {
            EXPECT_TRUE(c.analysis->disableAlgorithm(KYV_ALGO_BEST_SHOT_VIDEO));
        }
        EXPECT_EQ(c.analysis->hasActiveAlgs(), c.expected == KYV_OK) << c.name;
        EXPECT_EQ(c.analysis->isAlgorithmEnabled(KYV_ALGO_BEST_SHOT_VIDEO), c.expected == KYV_OK) << c.name;
        EXPECT_EQ(c.analysis->processDoSnapshotEvent(snapshot(1, 10 * kSec)), c.expected) << c.name;
        EXPECT_EQ(c.analysis->processDataCollectorNewEvent(), c.expected) << c.name;
        EXPECT_EQ(c.analysis->processCancelSnapshotEvent(snapshot(1, 10 * kSec, false)), c.expected) << c.name;
    }
    // Enabling cannot succeed where no adapter was built, whereas the adapter disabled above is
    // still there and can be switched on again.
    EXPECT_FALSE(noEngine->enableAlgorithm(KYV_ALGO_BEST_SHOT_VIDEO));
    EXPECT_TRUE(analysis()->enableAlgorithm(KYV_ALGO_BEST_SHOT_VIDEO));
    EXPECT_TRUE(analysis()->hasActiveAlgs());
}

TEST_F(KyvLtAnalysisTest, Prepare_WithQueuedSnapshots_GivesEachItsWindowAndTheNewestTimestamp) {
    const sp<KyvBestShotVideoConfig> video = adapter();
    ASSERT_NE(video, nullptr);
    const std::shared_ptr<KyvDataCollector> collector = mEngine->getDataCollector();
    // The values lie around the window of a shutter at 10 s, which runs from 8.5 s to 11.5 s: one
    // before it, one inside, one exactly on its end and one after it.
    for (int64_t ts : {8 * kSec, 9500 * kMs, 11500 * kMs, 12 * kSec}) {
        const KyvAnalysisData_t r = collected(ts);
        collector->addNewAnalysisData(&r);
    }
    // Nothing queued: empty lists.
    EXPECT_EQ(video->prepare(), KYV_OK);
    EXPECT_TRUE(video->getInputParams()->motionData.empty());
    EXPECT_TRUE(video->getInputParams()->latestTimestamps.empty());

    EXPECT_EQ(video->processDoSnapshot(snapshot(1, 10 * kSec)), KYV_OK);
    EXPECT_EQ(video->processDoSnapshot(snapshot(2, 20 * kSec)), KYV_OK);
    mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_AUTO);
    EXPECT_EQ(video->prepare(), KYV_OK);
    const sp<KyvBestShotVideoInputParams>& in = video->getInputParams();
    // Each queued snapshot gets one entry, in the order of the calls. For job 1 the records at 9.5
    // s and 11.5 s fit, the end being inclusive, and the newest timestamp is 12 s although that
    // record lies outside. Job 2 covers 18.5 s to 21.5 s, finds no record, and its newest
    // timestamp stays 0.
    ASSERT_EQ(in->motionData.size(), 2u);
    ASSERT_EQ(in->motionData[0].size(), 2u);
    EXPECT_EQ(in->motionData[0][0].timestamp, 9500 * kMs);
    EXPECT_EQ(in->motionData[0][1].timestamp, 11500 * kMs);
    EXPECT_TRUE(in->motionData[1].empty());
    EXPECT_EQ(in->latestTimestamps, (std::vector<int64_t>{12 * kSec, 0}));
    // The mode is read again at every prepare.
    EXPECT_EQ(in->mode, KYV_MODE_AUTO);
    mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_ON);
    EXPECT_EQ(video->prepare(), KYV_OK);
    EXPECT_EQ(in->mode, KYV_MODE_ON);
}

TEST_F(KyvLtAnalysisTest, Adapter_WithoutEngine_HasNoWrapperAndAnswersSevenExceptPrepare) {
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvBestShotVideoConfig");
    const auto video = sp<KyvBestShotVideoConfig>::make(nullptr, nullptr);
    EXPECT_EQ(video->getWrapper(), nullptr);
    EXPECT_EQ(video->init(), KYV_FAILED);
    // Preparing succeeds even without an engine, so its status does not tell whether the adapter
    // can work; the calls that need the wrapper do.
    EXPECT_EQ(video->prepare(), KYV_OK);
    EXPECT_EQ(video->process(), KYV_FAILED);
    EXPECT_EQ(video->processDoSnapshot(snapshot(1, 0)), KYV_FAILED);
    EXPECT_EQ(video->processCancelSnapshot(snapshot(1, 0, false)), KYV_FAILED);
    // The counts are exact, so reporting the same missing object more often fails the test just as
    // a missing report does.
    EXPECT_EQ(log.countContaining("kyvEngine/config is null"), 1u);
    EXPECT_EQ(log.countContaining("BSV: mBestShotVideoWrapper is NULL"), 3u);
}

TEST_F(KyvLtAnalysisTest, GetDataCollectorAnalysis_ByEngineAndWindow_CopiesRecordsAndTheNewestTimestamp) {
    const std::shared_ptr<KyvDataCollector> collector = mEngine->getDataCollector();
    for (int64_t ts : {10, 20, 30}) {
        const KyvAnalysisData_t r = collected(ts);
        collector->addNewAnalysisData(&r);
    }
    const sp<KyvBestShotVideoConfig> video = adapter();
    std::vector<KyvAnalysisData_t> out;
    // A value that no record carries shows whether the call wrote to it.
    int64_t latest = -5;
    // An empty window is not an error: the call returns true, but it leaves the newest timestamp
    // as the caller set it. That is why prepare() ends with 0 for a snapshot without records.
    EXPECT_TRUE(video->getDataCollectorAnalysis(40, 50, out, latest));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(latest, -5);
    // The window's records are appended to those the caller holds.
    out.push_back(collected(1));
    // The window from 5 to 20 takes the records at 10 and 20, giving three with the one already
    // held. The newest timestamp is 30, as it comes from the whole collector and not from the
    // window.
    EXPECT_TRUE(video->getDataCollectorAnalysis(5, 20, out, latest));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].timestamp, 1);
    EXPECT_EQ(out[2].timestamp, 20);
    EXPECT_EQ(latest, 30);

    const auto orphan = sp<KyvBestShotVideoConfig>::make(nullptr, nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgConfig");
    // Without an engine the call fails and leaves the caller's records as they were.
    EXPECT_FALSE(orphan->getDataCollectorAnalysis(0, 50, out, latest));
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvAlgConfig: getDataCollectorAnalysis: missing engine"});
}

TEST_F(KyvLtAnalysisTest, Streaming_ByBestShotVideoMode_CollectsOnlyWhileOnAndStopFlushes) {
    // The mode is switched on the running engine, so the first six frames show that streaming
    // alone collects nothing while the mode is off.
    mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_OFF);
    stream(6);
    EXPECT_EQ(mEngine->getDataCollector()->getCount(), 0u);
    mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_ON);
    stream(6);
    EXPECT_GT(mEngine->getDataCollector()->getCount(), 0u);
    EXPECT_GT(mEngine->getDataCollector()->getLatestTimestamp(), 0);
    // Kept to compare identity after the restart, where both the collector and the analysis data
    // reader must be this same object.
    KyvDataCollector* const kept = mEngine->getDataCollector().get();
    // The host session is closed before the engine stops, and mOpen is cleared by hand because
    // closing does not touch it.
    mHost->closeSession(mEngine.get());
    mOpen = false;
    ASSERT_EQ(mEngine->stop(), KYV_OK);
    EXPECT_EQ(mEngine->getDataCollector()->getCount(), 0u);
    // The same collector serves the next session and the next init.
    ASSERT_EQ(mEngine->deinit(), KYV_OK);
    ASSERT_EQ(init(), KYV_OK);
    ASSERT_EQ(start(), KYV_OK);
    EXPECT_EQ(mEngine->getDataCollector().get(), kept);
    EXPECT_EQ(mEngine->getAnalysisDataReader(), kept);
}

// The app's cancel goes to the capture manager only: the long-term analysis
// heard the shutter and delivers the job's clip.
TEST_F(KyvLtAnalysisTest, CancelSnapshot_FromTheApp_IsNotToldToTheLongTermAnalysis) {
    mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_ON);
    // Streams first so that the session is open and the mode has taken effect before the shutter
    // arrives.
    stream(2);
    // Shutter and cancel for job 9 travel in one batch, so no frame comes between them. The
    // touch-up time is the current simulated time, which places the clip's window among the
    // streamed frames.
    const std::string batch =
            "{\"params\":[{\"DoSnapshot\":{\"jobId\":9,\"touchUpTime\":" + std::to_string(mClock.now()) +
            ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
            "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}},{\"CancelSnapshot\":9}]}";
    ASSERT_EQ(mEngine->setEvents(batch.c_str()), KYV_OK);
    settle();
    // New frames bring new data for the analysis to run on; the single trigger expected below
    // shows that the cancel in the batch did not remove the job.
    stream(4);
    const std::vector<test::BestShotVideoTrigger> triggers = test::bestShotVideoTriggers(mHost->callbacks());
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].jobId, 9);
}

TEST_F(KyvLtAnalysisTest, SnapshotsCancelsAndNewData_WhileStreamingAndRestarting_ReachTheAppOncePerJob) {
    mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_ON);
    for (int session = 0; session < 2; ++session) {
        if (session > 0) {
            mHost->closeSession(mEngine.get());
            mOpen = false;
            ASSERT_EQ(mEngine->stop(), KYV_OK);
            ASSERT_EQ(mEngine->deinit(), KYV_OK);
            ASSERT_EQ(init(), KYV_OK);
            ASSERT_EQ(start(), KYV_OK);
            // The mode is set again after init(), so the second session does not depend on the
            // setting outliving deinit().
            mEngine->getConfig()->setBestShotVideoParams(KYV_MODE_ON);
        }
        // Ids start at 0x100 in the first session and 0x200 in the second, eight in each, so a
        // trigger from one session cannot be counted for the other.
        const int32_t firstJob = 0x100 * (session + 1);
        std::atomic<bool> streaming{true};
        // The app's snapshots and cancels arrive on a thread of their own
        // while frames (and so 'dcne') keep coming.
        std::thread app([&] {
            // Holds its own reference to the collector for as long as the loop polls it.
            const std::shared_ptr<KyvDataCollector> collector = mEngine->getDataCollector();
            // Each pass spins until the newest collected timestamp changes, so it can end only
            // while the main thread goes on streaming. For this reason the flag is cleared after
            // the last job and not before.
            for (int32_t job = firstJob; job < firstJob + 8; ++job) {
                // One job per collected frame, so the events meet the runs on new data.
                const int64_t seen = collector->getLatestTimestamp();
                while (collector->getLatestTimestamp() == seen) std::this_thread::yield();
                const int64_t ts = mClock.now();
                mEngine->postLongTermSnapshotEvent(snapshot(job, ts));
                // Odd jobs are cancelled straight after their shutter, and even ones are left
                // alone, which gives four of each per session.
                if (job % 2 == 1) mEngine->postLongTermSnapshotEvent(snapshot(job, ts, false));
            }
            streaming.store(false);
        });
        while (streaming.load()) stream(1);
        // Joining first guarantees that the last events are posted before the final frames are
        // played and the callbacks are read.
        app.join();
        // The last job may have been posted after the last streamed frame, so two more frames give
        // the analysis new data to run on for it.
        stream(2);
        const std::vector<test::BestShotVideoTrigger> got = test::bestShotVideoTriggers(mHost->callbacks());
        for (int32_t job = firstJob; job < firstJob + 8; ++job) {
            size_t count = 0;
            for (const test::BestShotVideoTrigger& t : got) {
                if (t.jobId != job) continue;
                ++count;
                // The clip is 1500 ms before plus 1500 ms after the shutter, whatever the moment
                // at which the job was handled.
                EXPECT_EQ(t.stop - t.start, 3 * kSec) << job;
            }
            if (job % 2 == 0) {
                EXPECT_EQ(count, 1u) << job;
            } else {
                // A cancel races with the analysis run: it may come before the trigger or after
                // it, so none or one is correct, while two would mean that a job was delivered
                // twice.
                EXPECT_LE(count, 1u) << job;
            }
        }
    }
}

}  // namespace
}  // namespace kyv
