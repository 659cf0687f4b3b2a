// Tests of snapshots through KyvEngine::setEvents on the simulated host: jobs, scene types, touches, delays and cancels, start and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "KyvCaptureManager.h"
#include "KyvCollectionConfigIntf.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvLogCollector.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvTouchQueue.h"
#include "Kyv_Jpeg_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;

class KyvEngineCaptureTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
    }
    void TearDown() override { mEngine->stop(); }

    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        settle();
    }
    void settle() {
        mEngine->getEventHandlerThread()->waitForIdle();
        mEngine->getSnapshotManagementThread()->waitForIdle();
    }
    static std::string doSnapshot(int jobId, int64_t touchUpTime, const char* scene, int interval = 0) {
        return "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
               ",\"sceneMode\":\"" + scene + "\",\"origSceneMode\":\"" + scene +
               "\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":" +
               std::to_string(interval) + "}";
    }
    static Kyv_snapshotEvent_t delayedSnapshot(int32_t jobId, int32_t intervalMs, int64_t touchUpTime = 1000) {
        Kyv_snapshotEvent_t event;
        event.jobId = jobId;
        event.touchUp.touch = KYV_TOUCH_UP;
        event.touchUp.timestamp = touchUpTime;
        event.sceneMode = KYV_SCENE_NORMAL;
        event.zoomRatio = 1.0f;
        event.snapshotInterval = intervalMs;
        return event;
    }
    // The events of the job itself (its state machines' left out).
    std::vector<uint32_t> eventsOf(uint32_t jobId) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.instance == -1) events.push_back(response.event);
        }
        return events;
    }
    // Streams until the job reported done (0x2). After each frame every
    // thread that may finish the job goes idle, so the frames a job takes do
    // not depend on how fast those threads run.
    void collectUntilDone(uint32_t jobId) {
        EXPECT_TRUE(streamUntil([&] {
            settleJobThreads();
            const std::vector<uint32_t> events = eventsOf(jobId);
            return std::find(events.begin(), events.end(), 0x2u) != events.end();
        })) << "job " << jobId;
    }
    // The events of each of the job's state machines, by instance.
    std::map<int32_t, std::vector<uint32_t>> stateMachineEvents(uint32_t jobId) const {
        std::map<int32_t, std::vector<uint32_t>> stateMachines;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId != jobId || response.instance == -1) continue;
            stateMachines[response.instance].push_back(response.event);
        }
        return stateMachines;
    }
    // Rounds over the threads a collection and its end pass through.
    void settleCollection() {
        for (int round = 0; round < 3; ++round) {
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
        }
    }
    std::vector<Response> jobResponses() const {
        std::vector<Response> responses;
        for (const auto& response : mHost->captureResponses()) {
            if (response.instance == -1) responses.push_back(response);
        }
        return responses;
    }
};

TEST_F(KyvEngineCaptureTest, DoSnapshot_WhenNormal_ReportsStartThenDoneAndLeavesNoSequence) {
    send("DoSnapshot", doSnapshot(0x70000, 1000, "NORMAL"));
    collectUntilDone(0x70000);

    EXPECT_EQ(jobResponses(), (std::vector<Response>{{0x70000, 0x1, 1, -1, -1}, {0x70000, 0x2, 1, -1, -1}}));
    EXPECT_EQ(mHost->captureResponses().front(), (Response{0x70000, 0x1, 1, -1, -1}));
    EXPECT_EQ(mHost->captureResponses().back(), (Response{0x70000, 0x2, 1, -1, -1}));
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

TEST_F(KyvEngineCaptureTest, DoSnapshot_WhenDepthRenderInZslMode_ReportsZslDepthAsDepth) {
    send("DoSnapshot", doSnapshot(1, 1000, "DEPTH_RENDER"));
    collectUntilDone(1);

    ASSERT_EQ(jobResponses().size(), 2u);
    EXPECT_EQ(jobResponses()[0].scene, 64);
}

TEST_F(KyvEngineCaptureTest, DoSnapshot_WhenThreeShotsFollowWithin300Ms_MakesTheThirdFastNormal) {
    const int64_t t = 50000000000;
    send("DoSnapshot", doSnapshot(1, t, "NORMAL"));
    send("DoSnapshot", doSnapshot(2, t + 300000000, "NORMAL"));
    send("DoSnapshot", doSnapshot(3, t + 600000000, "NORMAL"));

    std::vector<int32_t> scenes;
    for (const auto& response : mHost->captureResponses()) {
        if (response.event == 0x1) scenes.push_back(response.scene);
    }
    EXPECT_EQ(scenes, (std::vector<int32_t>{1, 1, 128}));
}

TEST_F(KyvEngineCaptureTest, TouchDown_WhenFollowedByItsSnapshot_LeavesTheTouchQueueWithTheJob) {
    send("TouchDown", "{\"timeStamp\":900,\"x\":10,\"y\":20,\"xSize\":640,\"ySize\":480}");
    send("TouchUp", "{\"timeStamp\":1000,\"x\":10,\"y\":20,\"xSize\":640,\"ySize\":480}");
    KyvTouchQueue& touches = mEngine->getSnapshotManagementThread()->getCaptureManager()->getTouchQueue();
    ASSERT_EQ(touches.size(), 2u);
    test::LogCollector log;

    send("DoSnapshot", doSnapshot(4, 1000, "NORMAL"));
    collectUntilDone(4);

    EXPECT_EQ(touches.size(), 0u);
    EXPECT_EQ(log.countContaining("without touchDown"), 0u);
    EXPECT_EQ(eventsOf(4), (std::vector<uint32_t>{0x1, 0x2}));
}

// The app's interval applies only while jobs are in flight, so the delayed
// snapshot is posted to the engine's snapshot management thread directly.
// The camera streams, with its reprocessing open, before the app shoots.
TEST_F(KyvEngineCaptureTest, DoSnapshot_WhenDelayed_RunsAfterALaterCancelThatChangesNothing) {
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    ASSERT_EQ(mEngine->reprocessOpen("0"), 0);
    int64_t touchUp = 0;
    for (int i = 0; i < 18; ++i) {
        touchUp = frame().timestamp;
        mEngine->getFGAnalysisThread()->waitForIdle();  // the scene classifier
        settleJobThreads();
    }
    mEngine->getSnapshotManagementThread()->postkWhatSignalSnapShot(delayedSnapshot(5, 300, touchUp));
    send("CancelSnapshot", "5");
    EXPECT_TRUE(mHost->captureResponses().empty());

    mClock->advanceMs(299);
    settle();
    EXPECT_TRUE(mHost->captureResponses().empty());
    mClock->advanceMs(1);
    settle();
    collectUntilDone(5);

    EXPECT_EQ(eventsOf(5), (std::vector<uint32_t>{0x1, 0x2}));
    // Each state machine collected its frames and ended once (done, or
    // failed in its own processing), and the job made its picture.
    const auto stateMachines = stateMachineEvents(5);
    ASSERT_FALSE(stateMachines.empty());
    for (const auto& [instance, events] : stateMachines) {
        SCOPED_TRACE("state machine " + std::to_string(instance) + ": " + ::testing::PrintToString(events));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), 0x4u);
        EXPECT_EQ(std::count(events.begin(), events.end(), 0x20u), 1);
        EXPECT_EQ(std::count(events.begin(), events.end(), 0x200u), 0);
        const auto ends =
                std::count_if(events.begin(), events.end(), [](uint32_t e) { return e == 0x8 || e == 0x100; });
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(events.back() == 0x8u || events.back() == 0x100u);
    }
    EXPECT_FALSE(mHost->jpegFiles().empty());
}

// Without camera frames nothing ends a collection window (a snapshot without
// a touch has one from 0): the section's "time-limit" (3000 ms) does, and the
// state machines end with their collection failure instead of waiting until
// the job is cancelled. The limit counts from the close of a state machine's
// windows: 3 s after the shot for windows closed already, 3 s after the blink
// avoidance's window (400 ms after the shot), 3 s after the on-demand
// window (5 s and 100 ms a frame).
TEST_F(KyvEngineCaptureTest, DoSnapshot_WhenNoFrameComes_EndsEachStateMachineAtTheTimeLimitAfterItsWindows) {
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    struct Case {
        const char* scene;
        int64_t lastEndMs;  // after the shot: the latest state machine's end
    };
    const Case cases[] = {{"NORMAL", 3400}, {"LOW_LIGHT", 8100}, {"SUPER_RESOLUTION", 8100}};
    int jobId = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        test::LogCollector log(ANDROID_LOG_WARN);
        send("DoSnapshot", doSnapshot(++jobId, 0, c.scene));
        settleCollection();  // every state machine waits in the ring before the clock moves
        mClock->advanceMs(2999);
        settleCollection();
        EXPECT_EQ(eventsOf(jobId), (std::vector<uint32_t>{0x1}));
        for (const auto& [instance, events] : stateMachineEvents(jobId)) {
            EXPECT_EQ(events, (std::vector<uint32_t>{0x4, 0x10})) << "state machine " << instance;
        }

        mClock->advanceMs(c.lastEndMs - 2999 - 1);
        settleCollection();
        EXPECT_EQ(eventsOf(jobId), (std::vector<uint32_t>{0x1}));
        mClock->advanceMs(1);
        settleCollection();

        EXPECT_EQ(eventsOf(jobId), (std::vector<uint32_t>{0x1, 0x2}));
        EXPECT_EQ(mEngine->getNumSequences(), 0u);
        const auto stateMachines = stateMachineEvents(jobId);
        ASSERT_FALSE(stateMachines.empty());
        for (const auto& [instance, events] : stateMachines) {
            EXPECT_EQ(events, (std::vector<uint32_t>{0x4, 0x10, 0x200, 0x8})) << "state machine " << instance;
        }
        EXPECT_EQ(log.countContaining("Best effort retry required after the frame collection time limit, aborting"),
                  stateMachines.size());
    }
}

TEST_F(KyvEngineCaptureTest, StopAndStart_WhenSnapshotsArePending_StopCleanlyAndRunAgain) {
    for (int round = 0; round < 3; ++round) {
        mEngine->getSnapshotManagementThread()->postkWhatSignalSnapShot(delayedSnapshot(10 + round, 500));
        ASSERT_EQ(mEngine->setEvents(("{\"params\":[{\"DoSnapshot\":" + doSnapshot(20 + round, 2000, "NORMAL") +
                                      "}]}")
                                             .c_str()),
                  0);
        ASSERT_EQ(mEngine->stop(), 0);
        ASSERT_EQ(start(), 0);
    }
    mClock->advanceMs(1000);
    send("DoSnapshot", doSnapshot(30, 3000, "NORMAL"));
    collectUntilDone(30);

    EXPECT_EQ(eventsOf(30), (std::vector<uint32_t>{0x1, 0x2}));
    // Each delayed snapshot the stop found waiting was reported refused by that stop.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(eventsOf(10 + round), (std::vector<uint32_t>{0x1, 0x2}));
}

TEST_F(KyvEngineCaptureTest, StreamClose_WhenAJobCollectsFrames_AbortsItAndReturnsOnceItIsCleanedUp) {
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    send("DoSnapshot", doSnapshot(40, 1000, "NORMAL"));
    ASSERT_EQ(mEngine->getNumSequences(), 1u);  // no frame came: the job waits for them
    test::LogCollector log;

    // The close aborts the job and waits until its clean-up wakes it.
    EXPECT_EQ(mHost->closeSession(mEngine.get()).second, 0);
    settle();

    EXPECT_EQ(eventsOf(40), (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
    EXPECT_EQ(log.countContaining("timeout waiting for full frame close"), 0u);
    // Each state machine: its collection ends as cancelled.
    const auto stateMachines = stateMachineEvents(40);
    ASSERT_FALSE(stateMachines.empty());
    for (const auto& [instance, events] : stateMachines) {
        EXPECT_EQ(events, (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x800, 0x8})) << "state machine " << instance;
    }
}

TEST_F(KyvEngineCaptureTest, DoSnapshot_WhenAJpegRecordIsHeld_PublishesANewOneAndLeavesTheHeldOneAlone) {
    const std::shared_ptr<const Kyv_Jpeg_config_t> held = mEngine->getConfig()->getJpegConfig();
    ASSERT_NE(held, nullptr);
    const int32_t heldOrientation = held->jpegOrientation;

    send("DoSnapshot", "{\"jobId\":6,\"touchUpTime\":1000,\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\","
                       "\"orientation\":" + std::to_string(heldOrientation + 90) +
                       ",\"bgServiceEnabled\":false,\"zoomRatio\":1.0}");

    EXPECT_EQ(held->jpegOrientation, heldOrientation);
    EXPECT_EQ(mEngine->getConfig()->getJpegConfig()->jpegOrientation, heldOrientation + 90);
}

TEST_F(KyvEngineCaptureTest, SetOrientation_SurvivesStopAndStart) {
    send("SetOrientation", "{\"orientation\":270}");

    ASSERT_EQ(mEngine->stop(), 0);
    ASSERT_EQ(start(), 0);

    EXPECT_EQ(mEngine->getCollectionConfig()->getDeviceOrientation(), 270);
}

}  // namespace
}  // namespace kyv
