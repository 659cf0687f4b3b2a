// End-to-end tests of the exposure-bracket shots through KyvEngine::setEvents on the simulated host, and the brightness the scene classifier reports.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KyvEngineTestSupport.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

class KyvBracketShotTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

TEST_F(KyvBracketShotTest, GetRecentFramesAverageLux_WhileStarted_AveragesTheLatestFramesThroughTheClassifier) {
    float lux = -1.0f;
    EXPECT_FALSE(mEngine->hasSceneClassifier());
    EXPECT_FALSE(mEngine->getRecentFramesAverageLux(lux, 3));
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(mEngine->hasSceneClassifier());
    EXPECT_FALSE(mEngine->getRecentFramesAverageLux(lux, 3));  // no frame yet
    EXPECT_EQ(lux, -1.0f);
    mHost->openSession(mEngine.get());
    // The host reports 250 x (1 + (n % 20) / 250) lux at frame n.
    ASSERT_TRUE(streamUntil([&] { return mEngine->getRecentFramesAverageLux(lux, 3); }, 20));
    EXPECT_GT(lux, 250.0f);
    EXPECT_LT(lux, 270.0f);
    mHost->closeSession(mEngine.get());
    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_FALSE(mEngine->hasSceneClassifier());
}

}  // namespace
}  // namespace kyv
