// End-to-end test of the best shot of a NORMAL job through KyvEngine::setEvents on the simulated host: without preview faces its filter finds no frame, and the job still ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0x70000;

class KyvBestShotJobTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        mHost->setStreamFaces(false);
        ASSERT_EQ(mEngine->start("0", mHost->makeCharacteristics(), "0", false, KyvSimulatedHost::sensorInfoJson()),
                  0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
    }
    void TearDown() override {
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getSnapshotProcessThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
            mHost->waitForReprocessIdle();
        }
    }
    int64_t frames(int count) {
        int64_t last = 0;
        for (int i = 0; i < count; ++i) last = frame().timestamp;
        settle();
        return last;
    }
    void send(const std::string& name, const std::string& value) {
        const std::string batch = "{\"params\":[{\"" + name + "\":" + value + "}]}";
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        settle();
    }
    static std::string touch(int64_t timestamp) {
        return "{\"timeStamp\":" + std::to_string(timestamp) + ",\"x\":10,\"y\":20,\"xSize\":640,\"ySize\":480}";
    }
    bool jobEnded() const {
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == kJobId && response.type == -1 && response.event == 0x2) return true;
        }
        return false;
    }
    std::vector<uint32_t> eventsOfType(int32_t type) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == kJobId && response.type == type) events.push_back(response.event);
        }
        return events;
    }
};

TEST_F(KyvBestShotJobTest, DoSnapshot_WhenNormalWithoutPreviewFaces_BestShotEndsAndTheJobEnds) {
    const int64_t touchUp = frames(18);
    send("TouchDown", touch(touchUp - 60 * kMs));
    send("TouchUp", touch(touchUp));
    send("DoSnapshot", "{\"jobId\":" + std::to_string(kJobId) + ",\"touchUpTime\":" + std::to_string(touchUp) +
                               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
                               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}");
    // The best shot's window after the touch-up is 466 ms long: stream until the job ends.
    for (int i = 0; i < 10 && !jobEnded(); ++i) frames(8);

    ASSERT_TRUE(jobEnded());
    const std::vector<Response> responses = mHost->captureResponses();
    EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
    // The best-shot state machine was built, ran and ended once.
    const std::vector<uint32_t> bestShot = eventsOfType(KYV_CAPTURE_BEST_SHOT);
    ASSERT_FALSE(bestShot.empty());
    EXPECT_EQ(bestShot.front(), 0x4u);
    EXPECT_EQ(bestShot.back(), 0x8u);
    EXPECT_EQ(std::count(bestShot.begin(), bestShot.end(), 0x8u), 1);
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
}

}  // namespace
}  // namespace kyv
