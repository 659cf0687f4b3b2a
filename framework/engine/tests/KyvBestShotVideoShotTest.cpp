// End-to-end test of best-shot video on the simulated host: a normal snapshot with best-shot video on gives the app one clip trigger around the capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>


#include "KyvBestShotVideoTriggers.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int64_t kMs = 1000000;
constexpr int32_t kJobId = 0x70000;

class KyvBestShotVideoShotTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
        ASSERT_EQ(mEngine->reprocessOpen("0"), KYV_OK);
    }
    void TearDown() override {
        mEngine->reprocessClose("0");
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    int64_t frames(int count) {
        int64_t last = 0;
        for (int i = 0; i < count; ++i) last = frame().timestamp;
        settle();
        return last;
    }
    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        settle();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getSnapshotProcessThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
            mEngine->getLTAnalysisThread()->waitForIdle();
            mHost->waitForReprocessIdle();
        }
    }
    std::vector<test::BestShotVideoTrigger> triggers() const {
        return test::bestShotVideoTriggers(mHost->callbacks());
    }
    static std::string touch(int64_t timestamp) {
        return test::touchRecord(timestamp);
    }
    static std::string doSnapshot(int64_t touchUpTime) {
        return "{\"jobId\":" + std::to_string(kJobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}";
    }
};

TEST_F(KyvBestShotVideoShotTest, DoSnapshot_WhenBestShotVideoIsOn_TriggersOneThreeSecondClipAroundTheCapture) {
    send("BestShotVideoParams", "{\"bestshotvideo-mode\":\"On\"}");
    const int64_t touchUp = frames(18);
    send("TouchDown", touch(touchUp - 60 * kMs));
    send("TouchUp", touch(touchUp));
    send("DoSnapshot", doSnapshot(touchUp));
    // Frames keep coming after the capture: each collected one wakes the long-term analysis.
    frames(12);

    const std::vector<test::BestShotVideoTrigger> got = triggers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].jobId, kJobId);
    EXPECT_EQ(got[0].stop - got[0].start, 3000 * kMs);
    EXPECT_EQ(got[0].start, touchUp - 1500 * kMs);
}

TEST_F(KyvBestShotVideoShotTest, DoSnapshot_WhenBestShotVideoIsOff_TriggersNothing) {
    send("BestShotVideoParams", "{\"bestshotvideo-mode\":\"Off\"}");
    const int64_t touchUp = frames(18);
    send("TouchDown", touch(touchUp - 60 * kMs));
    send("TouchUp", touch(touchUp));
    send("DoSnapshot", doSnapshot(touchUp));
    frames(12);
    EXPECT_TRUE(triggers().empty());
}

}  // namespace
}  // namespace kyv
