// Tests that every job the engine starts ends with one report: jobs still open at stop, a job id used twice, a snapshot before any camera stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvEventHandlerThread.h"
#include "KyvCaptureTestSupport.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvSequenceParams.h"
#include "KyvSnapshotEvent.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

namespace kyv {
namespace {

using JobEndResponse = KyvSimulatedHost::CaptureResponse;

class KyvEngineJobEndTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
    }
    void TearDown() override {
        if (mEngine->isReadyState()) mEngine->stop();
    }

    static Kyv_snapshotEvent_t shot(int32_t jobId, Kyv_scene_type_features_e scene) {
        Kyv_snapshotEvent_t event;
        event.jobId = jobId;
        event.touchUp.touch = KYV_TOUCH_UP;
        event.touchUp.timestamp = 1000;
        event.sceneMode = scene;
        event.origSceneMode = scene;
        event.zoomRatio = 1.0f;
        return event;
    }
    // The snapshot handled as its message would be, with no other message
    // running: the manager's status.
    int takeShot(int32_t jobId, Kyv_scene_type_features_e scene) {
        const sp<KyvSnapshotManagementThread> thread = mEngine->getSnapshotManagementThread();
        thread->waitForIdle();
        return thread->getCaptureManager()->processSnapshotEvent(shot(jobId, scene));
    }
    void settle() {
        mEngine->getRingBufferThread()->waitForIdle();
        mEngine->getSnapshotManagementThread()->waitForIdle();
    }
    // The job's own events (its state machines' left out), in order.
    std::vector<uint32_t> jobEvents(uint32_t jobId) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.instance == -1) events.push_back(response.event);
        }
        return events;
    }
    // Each state machine's events by its instance, in order.
    std::map<int32_t, std::vector<uint32_t>> stateMachineEvents(uint32_t jobId) const {
        std::map<int32_t, std::vector<uint32_t>> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.instance != -1) events[response.instance].push_back(response.event);
        }
        return events;
    }
    size_t count(const std::vector<uint32_t>& events, uint32_t event) const {
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    static std::string doSnapshot(int32_t jobId, const char* scene, int32_t intervalMs = 0) {
        return test::eventBatch("DoSnapshot", "{\"jobId\":" + std::to_string(jobId) +
                                                      ",\"touchUpTime\":1000,\"sceneMode\":\"" + scene +
                                                      "\",\"origSceneMode\":\"" + scene +
                                                      "\",\"orientation\":0,\"bgServiceEnabled\":false,"
                                                      "\"zoomRatio\":1.0,\"snapshotInterval\":" +
                                                      std::to_string(intervalMs) + "}");
    }
    // The job started and ended once, and each of its state machines ended
    // once (done or failed).
    void expectEndedOnce(uint32_t jobId) const {
        EXPECT_EQ(jobEvents(jobId), (std::vector<uint32_t>{0x1, 0x2}));
        const auto stateMachines = stateMachineEvents(jobId);
        EXPECT_FALSE(stateMachines.empty());
        for (const auto& [instance, events] : stateMachines) {
            SCOPED_TRACE("state machine " + std::to_string(instance));
            EXPECT_EQ(count(events, 0x8) + count(events, 0x100), 1u);
        }
    }
    // Plays frame instants until the job reported its end, each followed by
    // every thread that carries a job going idle; at most limit of them.
    // True when it ended.
    bool playUntilEnded(uint32_t jobId, int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            if (count(jobEvents(jobId), 0x2) != 0) return true;
            frame();
            settleJobThreads();
        }
        return count(jobEvents(jobId), 0x2) != 0;
    }
};

// Stop comes while the job waits for frames, collects them, or runs its
// algorithms: the job and each of its state machines end, reported before
// stop returns, and the camera's buffers all come back.
TEST_F(KyvEngineJobEndTest, Stop_WhileAJobRuns_EndsAndReportsItBeforeReturning) {
    struct Case {
        const char* scene;
        int frames;  // frame instants played after the snapshot, before stop
    };
    const Case cases[] = {{"NORMAL", 0}, {"NORMAL", 4}, {"HDR", 2}, {"HDR", 6}, {"SUPER_NIGHT", 3}};
    uint32_t jobId = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " after " + std::to_string(c.frames) + " frames");
        if (!mEngine->isReadyState()) {
            ASSERT_EQ(start(), 0);
        }
        ++jobId;
        ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
        for (int i = 0; i < 3; ++i) frame();
        const std::string batch = test::eventBatch(
                "DoSnapshot", "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":1000,\"sceneMode\":\"" +
                                      c.scene + "\",\"origSceneMode\":\"" + c.scene +
                                      "\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0}");
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        mEngine->getEventHandlerThread()->waitForIdle();
        settle();
        for (int i = 0; i < c.frames; ++i) frame();
        // Read once: the job may end on its own at any moment from here on.
        const std::vector<uint32_t> beforeStop = jobEvents(jobId);
        if (beforeStop.size() > 1) {
            // The job's algorithms finished before the stop came (the late
            // HDR case on a fast machine): it ended once, on its own.
            expectEndedOnce(jobId);
            ASSERT_EQ(mEngine->stop(), 0);
            continue;
        }
        ASSERT_EQ(beforeStop, (std::vector<uint32_t>{0x1}));
        test::LogCollector log;

        ASSERT_EQ(mEngine->stop(), 0);
        const size_t reportedAtStop = mHost->captureResponses().size();
        mHost->waitForReprocessIdle();

        EXPECT_EQ(jobEvents(jobId), (std::vector<uint32_t>{0x1, 0x2}));
        const auto stateMachines = stateMachineEvents(jobId);
        ASSERT_FALSE(stateMachines.empty());
        for (const auto& [instance, events] : stateMachines) {
            SCOPED_TRACE("state machine " + std::to_string(instance));
            // Done, or failed: one end each.
            EXPECT_EQ(count(events, 0x8) + count(events, 0x100), 1u);
            EXPECT_LE(count(events, 0x800), 1u);
        }
        EXPECT_EQ(mHost->captureResponses().size(), reportedAtStop);
        EXPECT_EQ(log.countContaining("missed KYV_CAPTURE_MGR"), 0u);
        EXPECT_EQ(mHost->fullFrameBuffersHeld(), 0);
        EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
    }
}

// A job id that still runs and a snapshot with no camera stream open: the
// line, the manager's status and the job's reports.
TEST_F(KyvEngineJobEndTest, DoSnapshot_WhenItsJobCannotRunAsAsked_SaysSoAndEndsEveryJobItStarted) {
    struct Case {
        const char* what;
        bool streamOpen;
        std::vector<Kyv_scene_type_features_e> scenes;  // shots of one job id, in order
        std::vector<int> statuses;
        const char* line;
        std::vector<uint32_t> jobEventsAtEnd;
        bool noneCollects;
    };
    const Case cases[] = {
            {"no camera stream", false, {KYV_SCENE_NORMAL}, {KYV_FAILED},
             "refused: no camera stream is open", {0x1, 0x2}, true},
            {"the id still runs", true, {KYV_SCENE_HDR, KYV_SCENE_NORMAL}, {KYV_OK, KYV_OK},
             "is already running; the new job runs apart from it", {0x1, 0x1, 0x2, 0x2}, false},
    };
    int32_t jobId = 0x200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++jobId;
        if (c.streamOpen) {
            ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
        }
        test::LogCollector log;

        std::vector<int> statuses;
        for (const Kyv_scene_type_features_e scene : c.scenes) statuses.push_back(takeShot(jobId, scene));
        if (c.streamOpen) {
            // After each frame every thread that carries the jobs goes idle:
            // their processing and reprocessing take no frames, so the jobs
            // end within the frames played however slowly those threads run.
            EXPECT_TRUE(streamUntil([&] {
                settleJobThreads();
                return count(jobEvents(jobId), 0x2) == c.scenes.size();
            }));
        }
        settle();

        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(log.countContaining(c.line), 1u);
        EXPECT_EQ(jobEvents(jobId), c.jobEventsAtEnd);
        EXPECT_EQ(mEngine->getNumSequences(), 0u);
        for (const auto& [instance, events] : stateMachineEvents(jobId)) {
            SCOPED_TRACE("state machine " + std::to_string(instance));
            if (c.noneCollects) {
                EXPECT_EQ(count(events, 0x10), 0u);
            }
            EXPECT_EQ(count(events, 0x8) + count(events, 0x100), 1u);
        }
        if (c.streamOpen) mHost->closeSession(mEngine.get());
    }
}

// A shutter press accepted while a capture runs waits for its snapshot
// interval; stop comes first. It is reported refused (start, each state
// machine's failure, done) before stop returns, and the running job ends too.
TEST_F(KyvEngineJobEndTest, Stop_WhileAnAcceptedSnapshotWaitsForItsInterval_ReportsItRefusedBeforeReturning) {
    constexpr uint32_t kRunning = 0x301;
    constexpr uint32_t kWaiting = 0x302;
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(mEngine->setEvents(doSnapshot(kRunning, "NORMAL").c_str()), 0);
    mEngine->getEventHandlerThread()->waitForIdle();
    settle();
    ASSERT_EQ(mEngine->getNumSequences(), 1u);
    ASSERT_EQ(mEngine->setEvents(doSnapshot(kWaiting, "HDR", 500).c_str()), 0);
    mEngine->getEventHandlerThread()->waitForIdle();
    settle();
    ASSERT_TRUE(jobEvents(kWaiting).empty());  // its message waits 500 ms of the manual clock
    test::LogCollector log;

    ASSERT_EQ(mEngine->stop(), 0);
    const size_t reportedAtStop = mHost->captureResponses().size();
    mHost->waitForReprocessIdle();

    expectEndedOnce(kRunning);
    expectEndedOnce(kWaiting);
    for (const auto& [instance, events] : stateMachineEvents(kWaiting)) {
        EXPECT_EQ(count(events, 0x100), 1u) << "state machine " << instance;
        EXPECT_EQ(count(events, 0x10), 0u) << "state machine " << instance;
    }
    EXPECT_EQ(log.countContaining("refused: the engine stopped before it started"), 1u);
    EXPECT_EQ(mHost->captureResponses().size(), reportedAtStop);
}

// Stop right after setEvents accepted a snapshot: the batch may still wait
// for the event thread, or its snapshot for the snapshot management thread,
// or the job may run. Whichever it was, the job is reported, once, before
// stop returns.
TEST_F(KyvEngineJobEndTest, Stop_RightAfterSetEventsAcceptedASnapshot_EndsItsJobBeforeReturning) {
    constexpr int kCycles = 12;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (!mEngine->isReadyState()) {
            ASSERT_EQ(start(), 0);
        }
        const auto jobId = static_cast<uint32_t>(0x400 + cycle);
        ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
        frame();
        ASSERT_EQ(mEngine->setEvents(doSnapshot(static_cast<int32_t>(jobId), cycle % 2 == 0 ? "NORMAL" : "HDR").c_str()),
                  0);

        ASSERT_EQ(mEngine->stop(), 0);
        const size_t reportedAtStop = mHost->captureResponses().size();
        mHost->waitForReprocessIdle();

        expectEndedOnce(jobId);
        EXPECT_EQ(mHost->captureResponses().size(), reportedAtStop);
    }
}

// setEvents on the app's thread while stop runs on another: each shutter
// press is either refused with a non-zero status, and never reported, or
// taken with 0 and its job reported once before stop returns; never 0 and
// silence. The shots start as stop is called, so that some come before it
// refuses batches and some after.
TEST_F(KyvEngineJobEndTest, SetEvents_WhileStopRunsOnAnotherThread_RefusesTheShotOrEndsItsJob) {
    constexpr int kRounds = 8;
    int32_t nextJob = 0x600;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (!mEngine->isReadyState()) {
            ASSERT_EQ(start(), 0);
        }
        ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
        frame();
        std::atomic<bool> stopCalled{false};
        int stopped = -1;
        std::thread stopper([&] {
            stopCalled.store(true);
            stopped = mEngine->stop();
        });
        while (!stopCalled.load()) std::this_thread::yield();
        const int32_t firstJob = nextJob;
        std::vector<int> statuses;
        // Until the first refusal: stopping or stopped, what follows is
        // refused as well. Each shot lets the stopping thread run (the two
        // take the engine mutex in turn).
        for (int k = 0; statuses.empty() || statuses.back() == 0; ++k) {
            statuses.push_back(mEngine->setEvents(doSnapshot(firstJob + k, k % 2 == 0 ? "NORMAL" : "HDR").c_str()));
            std::this_thread::yield();
        }
        stopper.join();
        const size_t reportedAtStop = mHost->captureResponses().size();
        mHost->waitForReprocessIdle();

        EXPECT_EQ(stopped, 0);
        for (size_t k = 0; k < statuses.size(); ++k) {
            const auto jobId = static_cast<uint32_t>(firstJob) + static_cast<uint32_t>(k);
            SCOPED_TRACE("shot " + std::to_string(k) + " of " + std::to_string(statuses.size()));
            if (statuses[k] == 0) {
                expectEndedOnce(jobId);
            } else {
                // Stopping, or, when stop is slow, a press beyond the bound
                // of pending snapshot jobs.
                EXPECT_TRUE(statuses[k] == KYV_ERR_NOT_STARTED || statuses[k] == KYV_ERR_NO_MEMORY) << statuses[k];
                EXPECT_TRUE(jobEvents(jobId).empty());
                EXPECT_TRUE(stateMachineEvents(jobId).empty());
            }
        }
        EXPECT_EQ(mHost->captureResponses().size(), reportedAtStop);
        nextJob += static_cast<int32_t>(statuses.size());
    }
}

// The app's touch times at the ends of the range a clock holds, in every
// scene whose capture forms windows from them: each job ends once with its
// reports. Times outside that range start no job: the shutter press is
// refused where it is read.
TEST_F(KyvEngineJobEndTest, DoSnapshot_WhenTouchTimesAreAtOrBeyondTheirRange_EndsEveryJobOnceOrStartsNone) {
    const std::string latest = std::to_string(std::numeric_limits<int64_t>::max() - kKyvTouchWindowMaxNs);
    struct Touches {
        const char* what;
        std::string down;
        std::string up;
        bool taken;
    };
    const Touches touches[] = {
            {"both at 0", "0", "0", true},
            {"down at 0, up at the latest", "0", latest, true},
            {"both at the latest", latest, latest, true},
            {"down at INT64_MIN, up at INT64_MAX", "-9223372036854775808", "9223372036854775807", false},
            {"both at INT64_MAX", "9223372036854775807", "9223372036854775807", false},
            {"both at INT64_MIN", "-9223372036854775808", "-9223372036854775808", false},
            {"down at 0, up past the latest", "0", "9223372028854775808", false},
    };
    const char* const scenes[] = {"NORMAL", "FAST_NORMAL", "HDR",           "SUPER_NIGHT",
                                  "FLASH",  "LOW_LIGHT",   "SUPER_RESOLUTION", "DEPTH_RENDER"};
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    for (int i = 0; i < 3; ++i) frame();
    int32_t jobId = 0x700;
    for (const char* scene : scenes) {
        for (const Touches& t : touches) {
            SCOPED_TRACE(std::string(scene) + ", " + t.what);
            ++jobId;
            const std::string region = ",\"x\":10,\"y\":20,\"xSize\":640,\"ySize\":480}}";
            const std::string batch = "{\"params\":[{\"TouchDown\":{\"timeStamp\":" + t.down + region +
                                      ",{\"TouchUp\":{\"timeStamp\":" + t.up + region +
                                      ",{\"DoSnapshot\":{\"jobId\":" + std::to_string(jobId) +
                                      ",\"touchUpTime\":" + t.up + ",\"sceneMode\":\"" + scene +
                                      "\",\"origSceneMode\":\"" + scene +
                                      "\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0}}]}";
            ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
            settleJobThreads();
            if (!t.taken) {
                EXPECT_TRUE(jobEvents(static_cast<uint32_t>(jobId)).empty());
                continue;
            }
            EXPECT_TRUE(playUntilEnded(static_cast<uint32_t>(jobId)));
            expectEndedOnce(static_cast<uint32_t>(jobId));
        }
    }
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

// The app's manual exposure at and beyond what a sensor takes, in the
// scenes whose exposure plans read it: each job ends once with its reports.
// A value beyond is refused as invalid, with one line naming it, and the
// shot runs on the camera's own exposure.
TEST_F(KyvEngineJobEndTest, DoSnapshot_WhenManualExposureIsAtOrBeyondItsRange_EndsEveryJobOnce) {
    struct Exposure {
        const char* what;
        std::string expTime;
        std::string sensitivity;
        std::string boost;
        const char* line;  // the error line, or null when the exposure is taken
    };
    const Exposure exposures[] = {
            {"at the limits", std::to_string(kKyvManualExposureTimeMaxNs), std::to_string(kKyvManualSensitivityMax),
             std::to_string(kKyvManualBoostMax), nullptr},
            {"all zero", "0", "0", "0", nullptr},
            {"boost INT32_MAX", "33000000", "800", "2147483647", "handleDoSnapshot: boost missing or invalid"},
            {"boost -INT32_MAX", "33000000", "800", "-2147483647", "handleDoSnapshot: boost missing or invalid"},
            {"boost 10,000,000 at ISO 800", "33000000", "800", "10000000",
             "handleDoSnapshot: boost missing or invalid"},
            {"expTime INT64_MIN", "-9223372036854775808", "800", "100", "handleDoSnapshot: expTime missing or invalid"},
            {"sensitivity INT32_MAX", "33000000", "2147483647", "100",
             "handleDoSnapshot: sensitivity missing or invalid"},
    };
    const char* const scenes[] = {"SUPER_NIGHT", "HDR", "SUPER_RESOLUTION"};
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    for (int i = 0; i < 3; ++i) frame();
    int32_t jobId = 0x800;
    for (const char* scene : scenes) {
        for (const Exposure& e : exposures) {
            SCOPED_TRACE(std::string(scene) + ", " + e.what);
            ++jobId;
            test::LogCollector errors(ANDROID_LOG_ERROR, "KyvEvents");
            const std::string batch = test::eventBatch(
                    "DoSnapshot", "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":1000,\"sceneMode\":\"" +
                                          scene + "\",\"origSceneMode\":\"" + scene +
                                          "\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0"
                                          ",\"expTime\":" + e.expTime + ",\"sensitivity\":" + e.sensitivity +
                                          ",\"boost\":" + e.boost + "}");
            ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
            settleJobThreads();
            EXPECT_EQ(errors.messages(), e.line ? std::vector<std::string>{e.line} : std::vector<std::string>{});
            EXPECT_TRUE(playUntilEnded(static_cast<uint32_t>(jobId)));
            expectEndedOnce(static_cast<uint32_t>(jobId));
        }
    }
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

// A batch of shutter presses beyond the snapshot jobs that may be pending
// at once: setEvents takes the first ones and refuses the others at once,
// with one line and KYV_ERR_NO_MEMORY; the rest of the batch applies. While
// the jobs taken are pending (they wait for frames after their touch-up),
// every further press is refused the same way. Each job taken ends once;
// a refused press gets no report at all, and once the jobs ended presses
// are taken again.
TEST_F(KyvEngineJobEndTest, SetEvents_WhenShutterPressesGoBeyondThePendingBound_RefusesThemAtOnceAndEndsTheOthersOnce) {
    constexpr size_t kBound = KyvSnapshotManagementThread::kMaxPendingSnapshots;
    constexpr size_t kBeyond = 3;
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    int64_t touchUp = 0;
    for (int i = 0; i < 3; ++i) touchUp = frame().timestamp;
    auto press = [&touchUp](uint32_t jobId) {
        return "{\"DoSnapshot\":{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" +
               std::to_string(touchUp) +
               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0}}";
    };
    constexpr uint32_t kFirstJob = 0x900;
    std::string batch = "{\"params\":[";
    for (uint32_t k = 0; k < kBound + kBeyond; ++k) batch += (k == 0 ? "" : ",") + press(kFirstJob + k);
    batch += "]}";
    {
        test::LogCollector errors(ANDROID_LOG_ERROR, "KYV_EVENT_HANDLER_THREAD");
        EXPECT_EQ(mEngine->setEvents(batch.c_str()), KYV_ERR_NO_MEMORY);
        EXPECT_EQ(errors.messages(), (std::vector<std::string>{
                                             "postJsonEvents: 3 of the batch's 67 shutter presses refused: at most 64 "
                                             "snapshot jobs pending at once"}));
    }
    settleJobThreads();
    ASSERT_EQ(mEngine->getNumSequences(), kBound);  // each waits for frames after its touch-up

    constexpr uint32_t kWhilePending = kFirstJob + 0x100;
    mEngine->getConfig()->setFlashMode(KYV_MODE_OFF);
    EXPECT_EQ(mEngine->setEvents(("{\"params\":[" + press(kWhilePending) + ",{\"FlashMode\":\"On\"}]}").c_str()),
              KYV_ERR_NO_MEMORY);
    settleJobThreads();
    EXPECT_EQ(mEngine->getConfig()->getFlashMode(), KYV_MODE_ON);

    for (int i = 0; i < 600 && mEngine->getNumSequences() != 0; ++i) {
        frame();
        settleJobThreads();
    }
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
    for (uint32_t k = 0; k < kBound; ++k) {
        SCOPED_TRACE("job " + std::to_string(k));
        expectEndedOnce(kFirstJob + k);
    }
    const uint32_t firstRefused = kFirstJob + static_cast<uint32_t>(kBound);
    for (uint32_t jobId : {firstRefused, firstRefused + 1, firstRefused + 2, kWhilePending}) {
        EXPECT_TRUE(jobEvents(jobId).empty()) << jobId;
        EXPECT_TRUE(stateMachineEvents(jobId).empty()) << jobId;
    }

    constexpr uint32_t kAfter = kFirstJob + 0x200;
    touchUp = frame().timestamp;
    ASSERT_EQ(mEngine->setEvents(("{\"params\":[" + press(kAfter) + "]}").c_str()), KYV_OK);
    EXPECT_TRUE(playUntilEnded(kAfter));
    expectEndedOnce(kAfter);
}

// One batch of the longest text setEvents takes (4 MiB), all shutter
// presses: the jobs pending at once stay within their bound, so what the
// batch can hold stays bounded too. Every press is either taken, its job
// ending once, or refused with no report.
TEST_F(KyvEngineJobEndTest, SetEvents_WhenOneLongestBatchHoldsOnlyShutterPresses_TakesAtMostTheBoundAndEndsThemOnce) {
    constexpr size_t kBound = KyvSnapshotManagementThread::kMaxPendingSnapshots;
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    for (int i = 0; i < 3; ++i) frame();
    constexpr uint32_t kFirstJob = 0x10000;
    std::string batch = "{\"params\":[";
    uint32_t presses = 0;
    for (;;) {
        const std::string next = std::string(presses == 0 ? "" : ",") + "{\"DoSnapshot\":{\"jobId\":" +
                                 std::to_string(kFirstJob + presses) +
                                 ",\"touchUpTime\":1000,\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\","
                                 "\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0}}";
        if (batch.size() + next.size() + 2 > KyvEventHandlerThread::kMaxBatchBytes) break;
        batch += next;
        ++presses;
    }
    batch += "]}";
    ASSERT_GT(presses, 20000u);
    test::LogCollector errors(ANDROID_LOG_ERROR, "KYV_EVENT_HANDLER_THREAD");
    EXPECT_EQ(mEngine->setEvents(batch.c_str()), KYV_ERR_NO_MEMORY);
    EXPECT_EQ(errors.messages(),
              (std::vector<std::string>{"postJsonEvents: " + std::to_string(presses - kBound) + " of the batch's " +
                                        std::to_string(presses) +
                                        " shutter presses refused: at most 64 snapshot jobs pending at once"}));
    settleJobThreads();
    EXPECT_LE(mEngine->getNumSequences(), kBound);
    for (int i = 0; i < 600 && mEngine->getNumSequences() != 0; ++i) {
        frame();
        settleJobThreads();
    }
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
    std::set<uint32_t> reported;
    for (const auto& response : mHost->captureResponses()) reported.insert(response.jobId);
    EXPECT_EQ(reported.size(), kBound);
    for (uint32_t k = 0; k < kBound; ++k) {
        SCOPED_TRACE("job " + std::to_string(k));
        expectEndedOnce(kFirstJob + k);
    }
}

// A stream close aborts the running job and waits for it; a shutter press
// starts a new job right then (its state machines are built once the close
// has aborted the first job). The close goes on when the aborted job ends,
// not at its timeout, while the new job still runs.
TEST_F(KyvEngineJobEndTest, StreamClose_WhenAJobStartsWhileItWaitsForTheAbortedOne_ReturnsWhenThatOneEnds) {
    constexpr int32_t kAborted = 0x501;
    constexpr int32_t kStarted = 0x502;
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    // No frame comes: the job waits in the ring for its frames.
    ASSERT_EQ(takeShot(kAborted, KYV_SCENE_NORMAL), KYV_OK);
    const sp<KyvCaptureManager> manager = mEngine->getSnapshotManagementThread()->getCaptureManager();
    const sp<KyvSequence> aborted = manager->getSequence(kAborted);
    ASSERT_NE(aborted, nullptr);
    std::atomic<bool> building{false};
    const KyvSequence::Factory build = test::testStateMachineFactory();
    manager->setStateMachineFactory([&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence) {
        building.store(true);
        while (!aborted->isAborted()) std::this_thread::yield();
        return build(def, instance, sequence);
    });
    test::LogCollector log(ANDROID_LOG_WARN, "KyvRingBufferThread");

    ASSERT_EQ(mEngine->setEvents(doSnapshot(kStarted, "NORMAL").c_str()), 0);
    while (!building.load()) std::this_thread::yield();
    std::atomic<int> closed{-1};
    std::thread closer([&] { closed.store(mEngine->streamClose(0, mHost->getOptions().cameraId, KYV_STREAM_TYPE_COLOR)); });
    while (!aborted->isAborted()) std::this_thread::yield();
    // Returns once the close waits, the aborted job's cancel posted.
    mEngine->getRingBufferThread()->getStreamCount();
    for (int round = 0; round < 3; ++round) settle();
    // The close's timeout on the clock: a close still waiting gives up.
    mClock->advanceMs(2000);
    closer.join();

    EXPECT_EQ(closed.load(), KYV_OK);
    EXPECT_EQ(log.countContaining("timeout waiting for full frame close to complete"), 0u);
    EXPECT_EQ(jobEvents(kAborted), (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(jobEvents(kStarted), (std::vector<uint32_t>{0x1}));
}

}  // namespace
}  // namespace kyv
