// End-to-end test of best-shot video on the simulated host: a normal snapshot with best-shot video on gives the app one clip trigger around the capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KyvBestShotVideoTriggers.h"
#include "KyvShotFixture.h"

namespace kyv {
namespace {

constexpr int64_t kMs = 1000000;
constexpr int32_t kJobId = 0x70000;

class KyvBestShotVideoShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    // A frame reaches the data collector once the foreground analysis has
    // analysed it: the fixture settles that thread too, however late a busy
    // machine runs it.
    KyvBestShotVideoShotTest() { mExtraThreads = kLtAnalysisThread | kFgAnalysisThread; }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openShotSession()); }
    void TearDown() override { closeShotSession(); }
    std::vector<test::BestShotVideoTrigger> triggers() const {
        return test::bestShotVideoTriggers(mHost->callbacks());
    }
};

TEST_F(KyvBestShotVideoShotTest, DoSnapshot_WhenBestShotVideoIsOn_TriggersOneThreeSecondClipAroundTheCapture) {
    send("BestShotVideoParams", "{\"bestshotvideo-mode\":\"On\"}");
    const int64_t touchUp = frames(18).back();
    touchAndSnapshot(touchUp, test::snapshotRequest(kJobId, touchUp));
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
    const int64_t touchUp = frames(18).back();
    touchAndSnapshot(touchUp, test::snapshotRequest(kJobId, touchUp));
    frames(12);
    EXPECT_TRUE(triggers().empty());
}

}  // namespace
}  // namespace kyv
