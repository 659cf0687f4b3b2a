// KyvSettledShotTest: a parameterised shot fixture on the simulated host whose every frame instant settles.
#pragma once

#include <gtest/gtest.h>

#include "KyvShotFixture.h"
#include "KyvSimulatedHost.h"
#include "KyvSimulatedSensors.h"

namespace kyv {
namespace test {

// Each frame settles, the background snapshot process thread included, and
// the foreground analysis, which looks each preview frame up in the frame
// history: left to lag behind on a loaded machine, it found frames the
// history had dropped (an error line) and analysed fewer of them.
template <class Param>
class KyvSettledShotTest : public ::testing::TestWithParam<Param>, public ShotFixtureBase {
protected:
    KyvSettledShotTest() {
        mExtraThreads = kBgSnapshotProcessThread | kFgAnalysisThread;
        mSettleEachFrame = true;
    }
    void TearDown() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
    }
    // count frame instants, the phone's motion sensors sending their samples
    // of each frame period before it, as a streaming phone does.
    void play(int count) {
        for (int i = 0; i < count; ++i) {
            mClock->advanceMs(33);
            mSensors.step(mEngine.get());
            mHost->stepFrame(mEngine.get());
            settle();
        }
    }

    KyvSimulatedSensors mSensors{0.0f};
};

}  // namespace test
}  // namespace kyv
