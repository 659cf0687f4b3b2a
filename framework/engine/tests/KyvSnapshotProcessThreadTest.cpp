// Tests of the snapshot process threads and their post-processors on a started engine over the simulated host, with chains of test merge adapters.
#include "KyvSnapshotProcessThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAdapterTestSupport.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvPerfLock.h"
#include "KyvReprocessThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineBase.h"
#include "KyvTestFrames.h"
#include "Kyv_Jpeg_config_t.h"

namespace kyv {
namespace {

using test::KyvTestMergeConfig;

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr int32_t kSquare = 16;
constexpr uint8_t kBackground = 16;
constexpr uint8_t kBright = 232;
constexpr uint32_t kJobId = 0x70000;

// Where the moving square stands in each of the four candidates.
constexpr int32_t kSquareX[] = {16, 96, 16, 96};
constexpr int32_t kSquareY[] = {16, 16, 64, 64};

std::shared_ptr<const KyvAlgParametersBase> mergeConfig() {
    return std::make_shared<KyvAlgParametersBase>(KYV_ALGO_PHOTO_SOLID);
}

// A candidate record: the chart's background with the square at its place.
sp<KyvFrameData_t> candidate(int index) {
    const int64_t ts = 1000000 * (index + 1);
    auto frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp.store(ts);
    sp<KyvPixelFrameData> full =
            test::makeNv12Frame(kWidth, kHeight, kWidth, [index](int32_t x, int32_t y, bool chroma) -> uint8_t {
                if (chroma) return 128;
                const bool inSquare = x >= kSquareX[index] && x < kSquareX[index] + kSquare &&
                                      y >= kSquareY[index] && y < kSquareY[index] + kSquare;
                return inSquare ? kBright : kBackground;
            });
    full->setTimestamp(ts);
    full->setCameraId("0");
    frame->mFullFrames.set("0", full);
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {ts});
    frame->mCaptureResults.set("0", result);
    frame->mCaptureRequests.set("0", std::make_shared<KyvCameraMetadata>());
    return frame;
}

// A state machine with a chain of test merge adapters, and what its chain
// saw while it ran (the chain's thread writes, the test reads after 'ppcp').
class MergeStateMachine : public test::TestStateMachine {
public:
    MergeStateMachine(KyvSequence* sequence, KyvEngine* engine)
        : TestStateMachine(1, sequence), mEngine(engine) {}

    // Two merge adapters; the second merges the one frame it is given.
    void addMergeChain(const std::function<void(KyvTestMergeConfig&)>& tuneFirst = nullptr) {
        auto first = sp<KyvTestMergeConfig>::make(this, mergeConfig(), "MergeA");
        auto second = sp<KyvTestMergeConfig>::make(this, mergeConfig(), "MergeB");
        second->mWrapper->mMinInputFrames = 1;
        second->setMinInputs(1);
        if (tuneFirst) tuneFirst(*first);
        appendAlgorithm(first);
        appendAlgorithm(second);
    }
    void getAlgResults(const sp<KyvAlgConfigBase>& adapter) override {
        const auto foreground = mEngine->getSnapshotProcessThread();
        inFlightWhileRunning.push_back(foreground != nullptr ? foreground->getInFlightCount() : -1);
        outputsSeen.push_back(adapter->getOutputFrames());
    }

    void setThreshold(uint32_t threshold) { setBgProcess(KYV_BG_PROCESS_BG_THREAD, threshold); }

    std::vector<int32_t> inFlightWhileRunning;
    std::vector<KyvAlgConfigBase::FrameList> outputsSeen;

private:
    KyvEngine* const mEngine;
};

class KyvSnapshotProcessThreadTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        mHost->openSession(mEngine.get());
        ASSERT_EQ(mEngine->reprocessOpen("0"), 0);
        Kyv_Jpeg_config_t jpeg = *mEngine->getConfig()->getJpegConfig();
        jpeg.enable = true;
        jpeg.imageSizeValid = true;
        jpeg.imageWidth = kWidth;
        jpeg.imageHeight = kHeight;
        jpeg.imageCrop = Kyv_Rect_t{0, 0, kWidth, kHeight, kWidth, kHeight};
        mEngine->getConfig()->setJpegConfig(jpeg);
        mHost->setCaptureResponseListener([this](const KyvSimulatedHost::CaptureResponse& response) {
            std::lock_guard<std::mutex> lock(mLock);
            if (response.instance == 1) mEvents.push_back(response.event);
            mChanged.notify_all();
        });
    }
    void TearDown() override {
        mHost->setCaptureResponseListener(nullptr);
        mHost->closeSession(mEngine.get());
        mStateMachine.clear();
        mSequence.clear();
        mEngine->stop();
    }

    // A prepared state machine of one job with four candidates, in the
    // algorithm process state, its chain made by addChain.
    void makeStateMachine(const std::function<void(MergeStateMachine&)>& addChain) {
        Kyv_sequenceParams_t params;
        params.jobId = kJobId;
        KyvCaptureManager* manager = mEngine->getSnapshotManagementThread()->getCaptureManager().get();
        mSequence = sp<KyvSequence>::make(manager, params, 1);
        mStateMachine = sp<MergeStateMachine>::make(mSequence.get(), mEngine.get());
        ASSERT_EQ(mStateMachine->prepareStateMachine(), KYV_OK);
        addChain(*mStateMachine);
        for (int i = 0; i < 4; ++i) mStateMachine->addCandidateFrame(candidate(i));
        mStateMachine->setAlgorithmProcessState();
    }
    // Waits until the state machine ended (0x8, or 0x100 which replaces it)
    // and the post-processing and reprocess threads went idle.
    std::vector<uint32_t> waitForDone() {
        {
            std::unique_lock<std::mutex> lock(mLock);
            mChanged.wait(lock, [this] {
                for (const uint32_t event : mEvents) {
                    if (event == KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT ||
                        event == KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) {
                        return true;
                    }
                }
                return false;
            });
        }
        mEngine->getSnapshotProcessThread()->waitForIdle();
        mEngine->getSnapshotManagementThread()->waitForIdle();
        mEngine->getReprocessThread()->waitForIdle();
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }

    // The newest picture, the one after jpegsBefore: the four squares at a
    // quarter of their contrast on the background.
    void expectAverageJpeg(size_t jpegsBefore) {
        const std::vector<std::string> jpegs = mHost->jpegFiles();
        ASSERT_EQ(jpegs.size(), jpegsBefore + 1);
        const std::vector<uint8_t> bytes = imaging_test::readFile(jpegs.back());
        imaging_test::Decoded picture;
        ASSERT_TRUE(imaging_test::decode(bytes.data(), bytes.size(), picture));
        ASSERT_GT(picture.width, 0);
        auto lumaAt = [&](int32_t x, int32_t y) {
            const int32_t px = x * picture.width / kWidth;
            const int32_t py = y * picture.height / kHeight;
            return static_cast<int>(picture.y[static_cast<size_t>(py) * picture.width + px]);
        };
        const int quarter = kBackground + (kBright - kBackground) / 4;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(lumaAt(kSquareX[i] + kSquare / 2, kSquareY[i] + kSquare / 2), quarter, 8) << "square " << i;
        }
        EXPECT_NEAR(lumaAt(kWidth / 2, kHeight / 2), kBackground, 8);
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<uint32_t> mEvents;  // of the test's state machine, under mLock
    sp<KyvSequence> mSequence;
    sp<MergeStateMachine> mStateMachine;
};

bool has(const std::vector<uint32_t>& events, uint32_t event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

TEST_F(KyvSnapshotProcessThreadTest, ProcessAlgorithms_WhenTwoMergeAdaptersRunInTheForeground_MakeTheAverageTheJpeg) {
    makeStateMachine([](MergeStateMachine& sm) { sm.addMergeChain(); });
    const int64_t boostsBefore = KyvPerfLock::totalRequests();
    const size_t jpegsBefore = mHost->jpegFiles().size();

    mEngine->getSnapshotManagementThread()->postToPostProcess_processStateMachine(mStateMachine);
    const std::vector<uint32_t> events = waitForDone();
    mHost->waitForReprocessIdle();

    // 0x40 then 0x80, no failure; one 7000 ms boost per adapter on the foreground thread.
    const auto start = std::find(events.begin(), events.end(), KYV_CAPTURE_MGR_ALGORITHM_START_EVENT);
    ASSERT_NE(start, events.end());
    ASSERT_NE(start + 1, events.end());
    EXPECT_EQ(*(start + 1), KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT);
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
    EXPECT_EQ(KyvPerfLock::totalRequests() - boostsBefore, 2);
    EXPECT_EQ(KyvPerfLock::lastRequestMs(), 7000);
    EXPECT_EQ(mStateMachine->inFlightWhileRunning, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(mEngine->getSnapshotProcessThread()->getInFlightCount(), 0);
    EXPECT_EQ(mEngine->getBGSnapshotProcessThread()->getInFlightCount(), 0);

    // The first adapter wrote a scratch buffer, the second a capture output.
    ASSERT_EQ(mStateMachine->outputsSeen.size(), 2u);
    ASSERT_EQ(mStateMachine->outputsSeen[0].size(), 1u);
    EXPECT_EQ(mStateMachine->outputsSeen[0][0]->getBufferType(), KYV_BUFFER_TYPE_SCRATCH);
    ASSERT_EQ(mStateMachine->outputsSeen[1].size(), 1u);
    EXPECT_NE(mStateMachine->outputsSeen[1][0]->getBufferType(), KYV_BUFFER_TYPE_SCRATCH);

    expectAverageJpeg(jpegsBefore);
}

TEST_F(KyvSnapshotProcessThreadTest, ProcessAlgorithms_WhenCancelledWhileAnAdapterRuns_StopsItsPluginAndEndsCancelled) {
    std::mutex lock;
    std::condition_variable started;
    bool running = false;
    sp<KyvTestMergeConfig> held;
    makeStateMachine([&](MergeStateMachine& sm) {
        sm.addMergeChain([&](KyvTestMergeConfig& first) {
            held = sp<KyvTestMergeConfig>(&first);
            first.mInParams->holdUntilAborted = true;
            first.mInParams->onProcessingStarted = [&] {
                std::lock_guard<std::mutex> guard(lock);
                running = true;
                started.notify_all();
            };
        });
    });

    mEngine->getSnapshotManagementThread()->postToPostProcess_processStateMachine(mStateMachine);
    {
        std::unique_lock<std::mutex> guard(lock);
        started.wait(guard, [&] { return running; });
    }
    mStateMachine->setCancelState();
    const std::vector<uint32_t> events = waitForDone();

    EXPECT_TRUE(held->mOutParams->aborted);
    EXPECT_GE(held->mOutParams->abortCalls.load(), 1);
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_ALGORITHM_START_EVENT));
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT));
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT));
    EXPECT_EQ(mStateMachine->outputsSeen.size(), 0u);  // the second adapter never ran
}

TEST_F(KyvSnapshotProcessThreadTest, ProcessStateMachine_WhenCancelledInTheQueue_RunsNothingAndEndsCancelled) {
    makeStateMachine([](MergeStateMachine& sm) { sm.addMergeChain(); });
    mStateMachine->setCancelState();
    mEngine->getSnapshotManagementThread()->postToPostProcess_processStateMachine(mStateMachine);
    const std::vector<uint32_t> events = waitForDone();
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_ALGORITHM_START_EVENT));
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT));
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
}

// A chain that cannot be wired (no candidates) or whose adapter fails ends as
// an algorithm failure: its output buffers are dropped and no picture is made.
TEST_F(KyvSnapshotProcessThreadTest, ProcessStateMachine_WhenTheChainCannotBeWiredOrFails_ReportsAnAlgorithmFailure) {
    struct Case {
        const char* what;
        bool withCandidates;
        int32_t secondMinInputs;  // 2: the second adapter refuses its one input
    };
    const Case cases[] = {{"no candidates", false, 1}, {"adapter refuses", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(mLock);
            mEvents.clear();
        }
        const size_t jpegsBefore = mHost->jpegFiles().size();
        Kyv_sequenceParams_t params;
        params.jobId = kJobId;
        mSequence = sp<KyvSequence>::make(mEngine->getSnapshotManagementThread()->getCaptureManager().get(), params, 1);
        mStateMachine = sp<MergeStateMachine>::make(mSequence.get(), mEngine.get());
        ASSERT_EQ(mStateMachine->prepareStateMachine(), KYV_OK);
        mStateMachine->addMergeChain();
        if (c.secondMinInputs == 2) {
            auto second = static_cast<KyvTestMergeConfig*>(mStateMachine->getAlgorithms().back().get());
            second->mWrapper->mMinInputFrames = 2;
        }
        if (c.withCandidates) {
            for (int i = 0; i < 4; ++i) mStateMachine->addCandidateFrame(candidate(i));
        }
        mStateMachine->setAlgorithmProcessState();
        mEngine->getSnapshotManagementThread()->postToPostProcess_processStateMachine(mStateMachine);
        const std::vector<uint32_t> events = waitForDone();
        mHost->waitForReprocessIdle();
        EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT));
        EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
        EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT));
        EXPECT_TRUE(mStateMachine->getOutputFrames("0").empty());
        EXPECT_EQ(mHost->jpegFiles().size(), jpegsBefore);
    }
}

// The background thread restores cached candidates and runs the chain
// without boost; a candidate whose file is gone fails the state machine.
TEST_F(KyvSnapshotProcessThreadTest, ProcessStateMachine_WhenRunInTheBackground_RestoresCachedCandidatesWithoutBoost) {
    struct Case {
        const char* what;
        bool fileLost;
    };
    const Case cases[] = {{"cached candidates", false}, {"a cache file lost", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(mLock);
            mEvents.clear();
        }
        makeStateMachine([](MergeStateMachine& sm) { sm.addMergeChain(); });
        for (const auto& record : mStateMachine->getCandidateFrames()) {
            const sp<KyvPixelFrameData> cached =
                    KyvPixelFrameData::cacheBuffers(record->getFullFrame("0"), mHost->getWorkDir(), "chain");
            ASSERT_NE(cached, nullptr);
            record->mFullFrames.set("0", cached);
        }
        if (c.fileLost) {
            const sp<KyvPixelFrameData> lost = mStateMachine->getCandidateFrames().back()->getFullFrame("0");
            ASSERT_EQ(std::remove(lost->getCacheFilePath().c_str()), 0);
        }
        const int64_t boostsBefore = KyvPerfLock::totalRequests();
        const size_t jpegsBefore = mHost->jpegFiles().size();

        mEngine->getSnapshotManagementThread()->postToBGPostProcess_processStateMachine(mStateMachine, 0);
        mEngine->getBGSnapshotProcessThread()->waitForIdle();
        const std::vector<uint32_t> events = waitForDone();
        mHost->waitForReprocessIdle();

        EXPECT_EQ(KyvPerfLock::totalRequests(), boostsBefore);
        EXPECT_EQ(mEngine->getBGSnapshotProcessThread()->getInFlightCount(), 0);
        EXPECT_EQ(has(events, KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT), c.fileLost);
        EXPECT_EQ(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT), c.fileLost);
        if (c.fileLost) {
            EXPECT_EQ(mHost->jpegFiles().size(), jpegsBefore);
        } else {
            EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT));
            expectAverageJpeg(jpegsBefore);
        }
    }
}

// The background path is taken once the state machines in flight on both
// threads reach the state machine's threshold; here one is held running.
TEST_F(KyvSnapshotProcessThreadTest, IsBGProcessingRequired_WhenTheThreadsAreBusy_ComparesWithTheThreshold) {
    std::mutex lock;
    std::condition_variable started;
    bool running = false;
    makeStateMachine([&](MergeStateMachine& sm) {
        sm.addMergeChain([&](KyvTestMergeConfig& first) {
            first.mInParams->holdUntilAborted = true;
            first.mInParams->onProcessingStarted = [&] {
                std::lock_guard<std::mutex> guard(lock);
                running = true;
                started.notify_all();
            };
        });
    });
    const sp<KyvCaptureManager> manager = mEngine->getSnapshotManagementThread()->getCaptureManager();
    auto probe = sp<MergeStateMachine>::make(mSequence.get(), mEngine.get());
    struct Case {
        uint32_t threshold;
        bool idle;  // expected with nothing in flight
        bool busy;  // expected with one state machine running
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
    for (const Case& c : cases) {
        probe->setThreshold(c.threshold);
        EXPECT_EQ(manager->isBGProcessingRequired(probe), c.idle) << c.threshold;
    }
    mEngine->getSnapshotManagementThread()->postToPostProcess_processStateMachine(mStateMachine);
    {
        std::unique_lock<std::mutex> guard(lock);
        started.wait(guard, [&] { return running; });
    }
    for (const Case& c : cases) {
        probe->setThreshold(c.threshold);
        EXPECT_EQ(manager->isBGProcessingRequired(probe), c.busy) << c.threshold;
    }
    mStateMachine->setCancelState();
    waitForDone();
}

TEST_F(KyvSnapshotProcessThreadTest, Start_WhenTheEngineStarts_RunsBothThreadsAtTheirPriorities) {
    const sp<KyvSnapshotProcessThread> foreground = mEngine->getSnapshotProcessThread();
    const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread();
    ASSERT_NE(foreground, nullptr);
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(foreground->isRunning());
    EXPECT_TRUE(background->isRunning());
    EXPECT_EQ(foreground->getName(), "KyvSnapshotProcessThread");
    EXPECT_EQ(background->getName(), "KyvBGSnapshotProcessThread");
    EXPECT_EQ(foreground->getPriority(), 0);
    EXPECT_EQ(background->getPriority(), 19);
}

}  // namespace
}  // namespace kyv
