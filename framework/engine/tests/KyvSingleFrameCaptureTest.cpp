// End-to-end tests of single-frame shots through KyvEngine::setEvents on the simulated host: collection, cancel, events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvCaptureManager.h"
#include "KyvEventHandlerThread.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedDebugMask.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0x70000;
// The host's frames settle (AF focused, AE converged, lens still) from the
// eleventh on.
constexpr int kUnsettledFrames = 10;

class KyvSingleFrameCaptureTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
    }
    void TearDown() override {
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }

    // Frame instants a frame interval apart; their timestamps.
    std::vector<int64_t> frames(int count) {
        std::vector<int64_t> timestamps;
        for (int i = 0; i < count; ++i) timestamps.push_back(frame().timestamp);
        settle();
        return timestamps;
    }
    // Frame instants, one at a time, until the job is done (at most max):
    // requests the engine sends the host reach it on the engine's threads,
    // so how many instants pass before they are served is not fixed. Each
    // instant waits for the algorithms of the job (the blink-avoidance step
    // runs on a snapshot process thread), so that no instant passes while a
    // step is still at work.
    void framesUntilJobDone(int max = 60) {
        for (int i = 0; i < max && !jobDone(); ++i) frames(1);
    }
    bool jobDone() const {
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == kJobId && response.event == 0x2) return true;
        }
        return false;
    }
    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        settle();
    }
    // Every thread a job passes through idle: events, collection, capture
    // management, both snapshot process threads, reprocessing and the host's
    // answers to it.
    void settle() {
        for (int i = 0; i < 3; ++i) settleJobThreads();
    }
    static std::string touch(int64_t timestamp) {
        return test::touchRecord(timestamp);
    }
    static std::string doSnapshot(int64_t touchUpTime) {
        return "{\"jobId\":" + std::to_string(kJobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}";
    }
    // The events of the state machines of one feature, in raising order.
    std::vector<uint32_t> eventsOfType(int32_t type) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == kJobId && response.type == type) events.push_back(response.event);
        }
        return events;
    }
};

// One "adding matched frame" line of the ring for the normal state machine.
struct MatchedFrame {
    int64_t timestamp = 0;
    uint32_t request = 0;
    int64_t lower = 0;
    int64_t upper = 0;
};

std::vector<MatchedFrame> normalMatches(test::LogCollector& log) {
    std::vector<MatchedFrame> matches;
    const std::string marker = "[Normal-State-Machine, jobId=0x70000]adding matched frame ";
    for (const std::string& message : log.messages()) {
        const size_t at = message.find(marker);
        if (at == std::string::npos) continue;
        MatchedFrame match;
        if (std::sscanf(message.c_str() + at + marker.size(), "ts=%" SCNd64 " filter[%u](%" SCNd64 "-%" SCNd64 ")",
                        &match.timestamp, &match.request, &match.lower, &match.upper) == 4) {
            matches.push_back(match);
        }
    }
    return matches;
}

TEST_F(KyvSingleFrameCaptureTest, DoSnapshot_WhenZsl_CollectsASettledFrameAroundTheTouchForTheNormalStateMachine) {
    const std::vector<int64_t> timestamps = frames(kUnsettledFrames + 8);
    const int64_t touchUp = timestamps.back();
    const int64_t touchDown = touchUp - 60 * kMs;
    send("TouchDown", touch(touchDown));
    send("TouchUp", touch(touchUp));
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRingBufferThread");

    send("DoSnapshot", doSnapshot(touchUp));
    framesUntilJobDone();  // the enhance-normal state machine also waits for frames after the touch

    const std::vector<Response> responses = mHost->captureResponses();
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.front(), (Response{kJobId, 0x1, 1, -1, -1}));
    EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
    // No reprocess stream is open: the final request finds no output frame
    // and the state machine fails after the events of the phases it passed.
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_NORMAL), (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x100}));
    const std::vector<MatchedFrame> matches = normalMatches(log);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].request, 1u);
    EXPECT_EQ(matches[0].lower, touchDown - 200 * kMs);
    EXPECT_EQ(matches[0].upper, touchUp + 250 * kMs);
    EXPECT_GE(matches[0].timestamp, matches[0].lower);
    EXPECT_LE(matches[0].timestamp, matches[0].upper);
    EXPECT_GE(matches[0].timestamp, timestamps[kUnsettledFrames]);  // a settled frame
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

TEST_F(KyvSingleFrameCaptureTest, DoSnapshot_WhenEveryFrameIsTaggedForAnotherJob_RetriesUntilTheRetriesRunOut) {
    // Every streamed frame was captured for another job: no filter of this job takes one.
    constexpr uint32_t kOtherJobId = 0x50000;
    mHost->setStreamedFrameTag(static_cast<int32_t>(kOtherJobId | 1));
    const std::vector<int64_t> timestamps = frames(kUnsettledFrames + 8);
    const int64_t touchUp = timestamps.back();
    send("TouchDown", touch(touchUp - 60 * kMs));
    send("TouchUp", touch(touchUp));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");

    send("DoSnapshot", doSnapshot(touchUp));
    // A retry collects up to five seconds past the touch, longer than the
    // section's time limit of 3 s: frames pass that on the clock.
    framesUntilJobDone(400);
    ASSERT_TRUE(jobDone());

    // The normal section allows two retries ("request-filter-retries"); the
    // time limit counts from the close of each retry's window, so it cuts
    // neither, and the retries run out.
    ASSERT_EQ(mEngine->getConfig()->getStateMachineConfig()->normalConfig.filterRetries, 2);
    ASSERT_EQ(mEngine->getConfig()->getStateMachineConfig()->timeLimit, 3000);
    EXPECT_EQ(log.countContaining("[Normal-State-Machine] Best effort retry required ..."), 2u);
    EXPECT_EQ(log.countContaining("[Normal-State-Machine] Best effort retry required timeout, aborting"), 1u);
    EXPECT_EQ(log.countContaining("after the frame collection time limit"), 0u);
    // Collection fails (0x200) and the state machine ends, with no frame ever collected.
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_NORMAL), (std::vector<uint32_t>{0x4, 0x10, 0x200, 0x8}));
    EXPECT_EQ(mHost->captureResponses().back(), (Response{kJobId, 0x2, 1, -1, -1}));
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

TEST_F(KyvSingleFrameCaptureTest, CancelSnapshot_WhileCollecting_EndsCollectionThenCancels) {
    const std::vector<int64_t> timestamps = frames(kUnsettledFrames + 4);
    // A touch a second ahead: nothing the ring holds lies in the window yet.
    const int64_t touchUp = timestamps.back() + 1000 * kMs;
    send("DoSnapshot", doSnapshot(touchUp));
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_NORMAL), (std::vector<uint32_t>{0x4, 0x10}));

    send("CancelSnapshot", std::to_string(kJobId));

    EXPECT_EQ(eventsOfType(KYV_CAPTURE_NORMAL), (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x800, 0x8}));
    EXPECT_EQ(mHost->captureResponses().back(), (Response{kJobId, 0x2, 1, -1, -1}));
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

TEST_F(KyvSingleFrameCaptureTest, DoSnapshot_WhenAutoCaptureIsOn_CollectsExactlyTheReservedFrame) {
    const std::vector<int64_t> timestamps = frames(kUnsettledFrames + 6);
    const int64_t reserved = timestamps[kUnsettledFrames + 2];
    sp<KyvFrameData> record;
    ASSERT_TRUE(mEngine->getFrameHist()->getItemWithTimestamp(reserved, record));
    ASSERT_EQ(mEngine->getSnapshotManagementThread()->getCaptureManager()->cacheReserveFrames({record}), 0);
    send("AutoCapture", "{\"type\":1,\"mode\":\"On\"}");
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRingBufferThread");

    send("DoSnapshot", "{\"jobId\":" + std::to_string(kJobId) + ",\"touchUpTime\":" +
                               std::to_string(timestamps.back()) +
                               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
                               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0,"
                               "\"autoCaptureType\":1,\"autoCaptureRefTimestampNs\":" +
                               std::to_string(reserved) + "}");
    framesUntilJobDone();

    EXPECT_EQ(mHost->captureResponses().front(), (Response{kJobId, 0x1, KYV_SCENE_AUTO_CAPTURE, -1, -1}));
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_AUTO_CAPTURE), (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x100}));
    EXPECT_EQ(log.countContaining("[Auto-Capture State Machine] adding cached frame ts="), 1u);
    EXPECT_EQ(log.countContaining("[Auto-Capture State Machine] adding cached frame ts=" + std::to_string(reserved) +
                                  " filter[32768]"),
              1u);
}

TEST_F(KyvSingleFrameCaptureTest, DoSnapshot_WhenNotZsl_CollectsOnlyTheFramesCapturedForTheJob) {
    const std::vector<int64_t> timestamps = frames(kUnsettledFrames + 4);
    send("SetFullFrameStreamingMode", "{\"cameraId\":\"0\",\"mode\":1}");
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRingBufferThread");

    send("DoSnapshot", doSnapshot(timestamps.back()));
    framesUntilJobDone();

    std::vector<std::string> requests;
    for (const auto& call : mHost->calls()) {
        if (call.operation == "onFullFrameRequest") requests.push_back(call.detail);
    }
    // One request of the "normal-onDemand" count.
    const int32_t count = mEngine->getConfig()->getStateMachineConfig()->normalOnDemandConfig.framesRequired;
    EXPECT_EQ(requests, (std::vector<std::string>{"0 frames=" + std::to_string(count)}));
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_NORMAL), (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x100}));
    const std::vector<MatchedFrame> matches = normalMatches(log);
    ASSERT_EQ(matches.size(), static_cast<size_t>(count));
    std::vector<int64_t> requested;
    for (const auto& result : mHost->frameResults()) {
        if (result.requestedFrames > 0) requested.push_back(result.timestamp);
    }
    for (const MatchedFrame& match : matches) {
        EXPECT_EQ(match.request, 1024u);
        // Only a frame the host captured for the request, never a streamed one.
        EXPECT_NE(std::find(requested.begin(), requested.end(), match.timestamp), requested.end()) << match.timestamp;
    }
}

}  // namespace
}  // namespace kyv
