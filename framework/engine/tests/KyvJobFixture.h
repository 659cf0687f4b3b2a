// JobFixture: an engine over the simulated host that plays frames and events of one job, each followed by its threads going idle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvEngineTestSupport.h"
#include "KyvFGAnalysisThread.h"

namespace kyv {
namespace test {

// What JobFixture::settle() waits for, rounds times over: events, capture
// management, collection, the snapshot process thread, reprocessing and
// the host's answers to it, and the threads switched on here.
struct JobSettle {
    int rounds = 4;
    bool fgAnalysis = false;         // the scene classifier, which switches the face algorithms on or off
    bool bgSnapshotProcess = false;  // the background snapshot process thread
    bool afterEachFrame = false;     // frames() settles after every frame, not only after the last
};

// The end-to-end job tests' driver: frames, events and the snapshot of the
// job jobId, and what the host was told of that job. Test thread only.
class JobFixture : public EngineFixtureBase {
public:
    using Settle = JobSettle;

    explicit JobFixture(uint32_t jobId, const Settle& settle = Settle(), int32_t fullWidth = 128,
                        int32_t fullHeight = 96)
        : EngineFixtureBase(fullWidth, fullHeight), mJobId(jobId), mSettle(settle) {}

    void settle() {
        for (int i = 0; i < mSettle.rounds; ++i) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            if (mSettle.fgAnalysis) mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getSnapshotProcessThread()->waitForIdle();
            if (mSettle.bgSnapshotProcess) mEngine->getBGSnapshotProcessThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
            mHost->waitForReprocessIdle();
        }
    }
    // Plays count frame instants; the last one's timestamp.
    int64_t frames(int count) {
        int64_t last = 0;
        for (int i = 0; i < count; ++i) {
            last = frame().timestamp;
            if (mSettle.afterEachFrame) settle();
        }
        if (!mSettle.afterEachFrame) settle();
        return last;
    }
    // Sends the app's event batch of one parameter (its value as JSON text).
    void send(const std::string& name, const std::string& value) {
        const std::string batch = eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        settle();
    }
    static std::string touch(int64_t timestamp) { return touchRecord(timestamp); }
    // Plays 18 frames, touches down 60 ms before the last and up at it, and
    // asks the job's snapshot of the scene at the zoom ratio (JSON number
    // text); extra: further fields of the request, each led by a comma.
    // The touch-up time.
    int64_t snapshot(const std::string& scene, const std::string& zoomRatio = "1.0",
                     const std::string& extra = std::string()) {
        const int64_t touchUp = frames(18);
        send("TouchDown", touch(touchUp - ms2ns(60)));
        send("TouchUp", touch(touchUp));
        send("DoSnapshot", "{\"jobId\":" + std::to_string(mJobId) + ",\"touchUpTime\":" + std::to_string(touchUp) +
                                   ",\"sceneMode\":\"" + scene + "\",\"origSceneMode\":\"" + scene +
                                   "\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":" + zoomRatio +
                                   ",\"snapshotInterval\":0" + extra + "}");
        return touchUp;
    }
    // The job reported its end (0x2).
    bool jobEnded() const {
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == mJobId && response.type == -1 && response.event == 0x2) return true;
        }
        return false;
    }
    // The events the job's state machines of a type reported (-1: the job's own), in order.
    std::vector<uint32_t> eventsOfType(int32_t type) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == mJobId && response.type == type) events.push_back(response.event);
        }
        return events;
    }

    const uint32_t mJobId;
    const Settle mSettle;
};

}  // namespace test
}  // namespace kyv
