// End-to-end tests of the best shot of a NORMAL job through KyvEngine::setEvents on the simulated host: without preview faces the scene classifier leaves best shot out and the job still ends; with faces its windows give the best-scored frames to its chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "KyvJobFixture.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvReprocessThread.h"
#include "KyvRequestFilterBase.h"
#include "KyvRingBufferThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStateMachineBestShot.h"
#include "KyvStateMachineFactory.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;

constexpr uint32_t kJobId = 0x70000;

// The best-shot state machine recording the frames it was offered to select from.
class RecordingBestShot : public KyvStateMachineBestShot {
public:
    using KyvStateMachineBestShot::KyvStateMachineBestShot;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override {
        sp<KyvFrameData_t> first = KyvStateMachineBestShot::frameSelection(frames);
        std::lock_guard<std::mutex> lock(mLock);
        mOffered.push_back({getFilterId(), frames.size(), getCandidateFrames().size()});
        return first;
    }
    struct Selection {
        uint32_t filterId;
        size_t offered;
        size_t candidates;
    };
    std::vector<Selection> selections() {
        std::lock_guard<std::mutex> lock(mLock);
        return mOffered;
    }

private:
    std::mutex mLock;
    std::vector<Selection> mOffered;
};

class KyvBestShotJobTest : public ::testing::Test, public test::JobFixture {
protected:
    KyvBestShotJobTest() : JobFixture(kJobId, settleWithFgAnalysis()) {}
    // The scene classifier, which switches the face algorithms on or off,
    // runs on the foreground analysis thread: settle() waits for it too.
    static Settle settleWithFgAnalysis() {
        Settle options;
        options.fgAnalysis = true;
        return options;
    }
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        mHost->setStreamFaces(streamsFaces());
        ASSERT_EQ(mEngine->start("0", mHost->makeCharacteristics(), "0", false, KyvSimulatedHost::sensorInfoJson()),
                  0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
    }
    virtual bool streamsFaces() const { return false; }
    void TearDown() override {
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    void shootNormal() {
        snapshot("NORMAL");
        // The best shot's window after the touch-up is 466 ms long: stream until the job ends.
        for (int i = 0; i < 10 && !jobEnded(); ++i) frames(8);
    }
};

TEST_F(KyvBestShotJobTest, DoSnapshot_WhenNormalWithoutPreviewFaces_TheJobRunsWithoutBestShotAndEnds) {
    shootNormal();

    ASSERT_TRUE(jobEnded());
    const std::vector<Response> responses = mHost->captureResponses();
    EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
    // The scene classifier switches the face algorithms off while no preview
    // face is seen, best shot among them: the job has no best-shot state
    // machine (the test with faces below runs one).
    EXPECT_TRUE(eventsOfType(KYV_CAPTURE_BEST_SHOT).empty());
    EXPECT_FALSE(eventsOfType(KYV_CAPTURE_NORMAL).empty());
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
}

// The simulated host reports a face in every capture result.
class KyvBestShotWithFacesJobTest : public KyvBestShotJobTest {
protected:
    bool streamsFaces() const override { return true; }
};

TEST_F(KyvBestShotWithFacesJobTest, DoSnapshot_WhenNormalWithFaces_TheBestScoredFramesGoToTheChain) {
    std::mutex lock;
    sp<RecordingBestShot> bestShot;
    mEngine->getSnapshotManagementThread()->getCaptureManager()->setStateMachineFactory(
            [&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence) -> sp<KyvStateMachineBase> {
                if (def.feature != KYV_CAPTURE_BEST_SHOT) return kyvConstructStateMachine(def, instance, sequence);
                auto sm = sp<RecordingBestShot>::make(instance, sequence, def.algParams);
                std::lock_guard<std::mutex> guard(lock);
                bestShot = sm;
                return sm;
            });
    shootNormal();

    ASSERT_TRUE(jobEnded());
    sp<RecordingBestShot> sm;
    {
        std::lock_guard<std::mutex> guard(lock);
        sm = bestShot;
    }
    ASSERT_NE(sm, nullptr);
    // Its own filter gave it at least "frames-required" frames, every one a candidate.
    const int32_t required = mEngine->getConfig()->getStateMachineConfig()->bestshotConfig.framesRequired;
    const auto selections = sm->selections();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].filterId, KYV_FILTER_BEST_SHOT);
    EXPECT_GE(static_cast<int64_t>(selections[0].offered), required);
    EXPECT_EQ(selections[0].candidates, selections[0].offered);
    // Its chain ran and it ended once, without a failure.
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_BEST_SHOT);
    for (uint32_t event : {0x40u, 0x80u, 0x8u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << std::hex << event;
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x100u), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
}

}  // namespace
}  // namespace kyv
