// Tests of scene classification through the engine: the classifier and the scene properties made by start reach the host from streamed frames, and AI-scene switches during starts.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBGAnalysisThread.h"
#include "KyvCaptureFeatures.h"
#include "KyvEngine.h"
#include "KyvEngineTestSupport.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFrameHist.h"
#include "KyvSceneClassifier.h"
#include "KyvScenePropertyBase.h"

namespace kyv {
namespace {

class KyvEngineSceneTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // Waits in the order in which a frame travels, ring buffer first and analysis second. The
    // second round covers work that the analysis thread may have posted back after the ring buffer
    // thread was already idle.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
        }
    }
};

TEST_F(KyvEngineSceneTest, Streaming_WhenFramesAreAnalysed_PostsTheSceneModeAndTheSceneList) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(), 0);
    ASSERT_NE(mEngine->getSceneClassifier(), nullptr);
    ASSERT_NE(mEngine->getSceneProperties(), nullptr);
    mHost->openSession(mEngine.get());
    // Settling after each frame lets its analysis finish before the next one arrives, so the
    // outcome does not depend on thread timing.
    for (int i = 0; i < 12; ++i) {
        frame();
        settle();
    }
    const std::vector<int32_t> modes = mHost->sceneModes();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), KYV_SCENE_NORMAL);  // start's post
    bool list = false;
    for (const auto& property : mHost->sceneProperties()) {
        list = list || property->getType() == KYV_SCENE_PROPERTY_SCENES;
    }
    EXPECT_TRUE(list);
    // Has to be asked before stop, after which the engine no longer hands out a frame history.
    const sp<KyvFrameData> classified =
            mEngine->getFrameHist()->findValidRecentFrameData(KYV_FRAME_EVENT_CLASSIFIED);
    EXPECT_NE(classified, nullptr);
    mHost->closeSession(mEngine.get());
    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_EQ(mEngine->getSceneClassifier(), nullptr);
    EXPECT_EQ(mEngine->getSceneProperties(), nullptr);
    EXPECT_EQ(mEngine->deinit(), 0);
}

// Beyond the statuses of start, stop and deinit nothing is compared; a crash or a hang is what
// would fail it.
TEST_F(KyvEngineSceneTest, AISceneMode_SwitchedFromAnotherThreadDuringStarts_IsSafe) {
    ASSERT_EQ(init(), 0);
    std::atomic<bool> done{false};
    std::thread events([&] {
        bool on = true;
        while (!done.load()) {
            // The status is ignored, since between a stop and the next start the engine refuses
            // events as not started.
            mEngine->setEvents(on ? R"({"params":[{"AISceneMode":"On"}]})" : R"({"params":[{"AISceneMode":"Off"}]})");
            on = !on;
        }
    });
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(start(), 0);
        mHost->openSession(mEngine.get());
        for (int i = 0; i < 6; ++i) {
            frame();
            settle();
        }
        mEngine->getBGAnalysisThread()->waitForIdle();
        mHost->closeSession(mEngine.get());
        ASSERT_EQ(mEngine->stop(), 0);
    }
    // Must come before the join, or the loop would never end. Deinit waits until the other thread
    // is gone.
    done.store(true);
    events.join();
    EXPECT_EQ(mEngine->deinit(), 0);
}

}  // namespace
}  // namespace kyv
