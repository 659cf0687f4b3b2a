// Shot test support: an engine over the simulated host opened for shots, and the steps every shot test takes (settle, frames, events, the touch and the snapshot request).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "KyvBGSnapshotProcessThread.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvLTAnalysisThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSceneClassifier.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"

namespace kyv {
namespace test {

// The DoSnapshot event's value: job jobId, touched up at touchUpTime, in
// scene (both the scene and the original scene), upright, no zoom.
inline std::string snapshotRequest(uint32_t jobId, int64_t touchUpTime, const std::string& scene = "NORMAL",
                                   bool bgServiceEnabled = false) {
    return "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" + std::to_string(touchUpTime) +
           ",\"sceneMode\":\"" + scene + "\",\"origSceneMode\":\"" + scene +
           "\",\"orientation\":0,\"bgServiceEnabled\":" + (bgServiceEnabled ? "true" : "false") +
           ",\"zoomRatio\":1.0,\"snapshotInterval\":0}";
}

// An engine fixture for shots: opens the engine and the camera session,
// plays frames and events and waits, after each, for the engine threads a
// shot passes through to go idle (settle). A fixture says in its
// constructor how it settles: mSettleRounds rounds over the event handler,
// snapshot management, ring buffer, snapshot process and reprocess threads,
// then the threads of mExtraThreads, then the host's reprocessing; with
// mSettleEachFrame after every frame, else once after the frames.
class ShotFixtureBase : public EngineFixtureBase {
public:
    // Threads a fixture adds to those it waits for.
    enum ExtraThread : uint32_t {
        kFgAnalysisThread = 1u << 0,
        kLtAnalysisThread = 1u << 1,
        kBgSnapshotProcessThread = 1u << 2,
    };

    using EngineFixtureBase::EngineFixtureBase;

    // The host (and an engine over it) made again with options, before
    // openShotSession.
    void replaceHost(const KyvSimulatedHost::Options& options) {
        mEngine.reset();
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
    }
    // The host made again to play the picture of the JPEG at jpegPath in
    // square full frames of side x side, with a 128 x 128 preview.
    void playPicture(const std::string& jpegPath, int32_t side) {
        KyvSimulatedHost::Options options;
        options.previewWidth = 128;
        options.previewHeight = 128;
        options.fullWidth = side;
        options.fullHeight = side;
        options.jpegPath = jpegPath;
        replaceHost(options);
    }
    // Initialises the engine with mConfig, starts it (the host's
    // reprocessing allowed when reprocessAllowed), opens the camera session
    // (open and preview init answer OK) and, with openReprocessing, the
    // reprocessing session. Fatal failures return at once: call it through
    // ASSERT_NO_FATAL_FAILURE.
    void openShotSession(bool reprocessAllowed = true, bool openReprocessing = true) {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(mEngine->start("0", mHost->makeCharacteristics(), "0", reprocessAllowed, mHost->sensorInfo(),
                                 mHost->makeOtherCameraCharacteristics()), 0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
        if (openReprocessing) {
            ASSERT_EQ(mEngine->reprocessOpen("0"), KYV_OK);
        }
        mSessionOpen = true;
        mReprocessingOpen = openReprocessing;
    }
    // Closes what openShotSession opened and stops the engine; nothing when
    // the session did not open.
    void closeShotSession() {
        if (!mSessionOpen) return;
        mSessionOpen = false;
        if (mReprocessingOpen) mEngine->reprocessClose("0");
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }

    // Waits, round after round, until the threads the fixture names and the
    // host's reprocessing are idle: what one thread posts to another within a
    // round is handled in the next.
    void settle() {
        for (int i = 0; i < mSettleRounds; ++i) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getSnapshotProcessThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
            if ((mExtraThreads & kFgAnalysisThread) != 0) mEngine->getFGAnalysisThread()->waitForIdle();
            if ((mExtraThreads & kLtAnalysisThread) != 0) mEngine->getLTAnalysisThread()->waitForIdle();
            if ((mExtraThreads & kBgSnapshotProcessThread) != 0) mEngine->getBGSnapshotProcessThread()->waitForIdle();
            mHost->waitForReprocessIdle();
        }
    }
    // Plays count frame instants; their timestamps.
    std::vector<int64_t> frames(int count) {
        std::vector<int64_t> timestamps;
        for (int i = 0; i < count; ++i) {
            timestamps.push_back(frame().timestamp);
            if (mSettleEachFrame) settle();
        }
        if (!mSettleEachFrame) settle();
        return timestamps;
    }
    // The app's event batch of one parameter, then settle.
    void send(const std::string& name, const std::string& value) {
        const std::string batch = eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0) << batch;
        settle();
    }
    // The app's touch (down 60 ms before touchUp, up at touchUp, at the
    // touch record's default point) and then its snapshot request.
    void touchAndSnapshot(int64_t touchUp, const std::string& request) {
        send("TouchDown", touchRecord(touchUp - 60'000'000));
        send("TouchUp", touchRecord(touchUp));
        send("DoSnapshot", request);
    }
    // The events of job jobId's capture responses of type (-1: the job's
    // own, else a state machine's), in order.
    std::vector<uint32_t> responseEvents(uint32_t jobId, int32_t type) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.type == type) events.push_back(response.event);
        }
        return events;
    }

protected:
    int mSettleRounds = 4;
    uint32_t mExtraThreads = 0;
    bool mSettleEachFrame = false;

private:
    bool mSessionOpen = false;
    bool mReprocessingOpen = false;
};

// The scene classifier's dynamic-range voting as a state machine saw it.
struct VoteSeen {
    int32_t pauseCounter;
    int32_t tally;  // percent of 1-votes in the history
    bool operator==(const VoteSeen& o) const { return pauseCounter == o.pauseCounter && tally == o.tally; }
    friend void PrintTo(const VoteSeen& s, std::ostream* os) { *os << "{" << s.pauseCounter << ", " << s.tally << "}"; }
};

// A bracket state machine (HDR, super night, ZodArize) that notes the scene
// classifier's dynamic-range voting while it goes through its collected
// frames: the pause counter and the vote tally, when it selects among them
// and when too few came. Right before the hold it gives the classifier a
// vote history of half 1-votes (tally 50), which the hold must keep.
template <typename Base>
class VoteWatching : public Base {
public:
    using Base::Base;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override {
        note();
        return Base::frameSelection(frames);
    }
    std::vector<VoteSeen> seen() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSeen;
    }

protected:
    int32_t collectionGuard() override {
        if (const auto classifier = this->getEngine() != nullptr ? this->getEngine()->getSceneClassifier() : nullptr) {
            for (int i = 0; i < 24; ++i) classifier->castKyvDynamicRangeVote(i % 2);
        }
        return Base::collectionGuard();
    }
    void collectionFailed(const std::vector<sp<KyvFrameData_t>>& frames) override {
        note();
        Base::collectionFailed(frames);
    }

private:
    void note() {
        KyvEngine* engine = this->getEngine();
        const auto classifier = engine != nullptr ? engine->getSceneClassifier() : nullptr;
        std::lock_guard<std::mutex> lock(mLock);
        mSeen.push_back(classifier != nullptr
                                ? VoteSeen{classifier->getPauseCounter(), classifier->getKyvDynamicRangeTally()}
                                : VoteSeen{-1, -1});
    }
    std::mutex mLock;
    std::vector<VoteSeen> mSeen;
};

}  // namespace test
}  // namespace kyv
