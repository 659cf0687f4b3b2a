// Tests of the snapshot process threads and their post-processors on a started engine over the simulated host, with chains of test merge adapters.
#include "KyvSnapshotProcessThread.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAdapterTestSupport.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvCacheFrames.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvMlFrameworkThread.h"
#include "KyvMlLog.h"
#include "KyvScopedDebugMask.h"
#include "KyvPerfLock.h"
#include "KyvReprocessThread.h"
#include "KyvSnapshotEvent.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvMetablock.h"
#include "KyvScopedTestDir.h"
#include "KyvStateMachineBase.h"
#include "KyvStreamTypes.h"
#include "KyvTagBase.h"
#include "KyvTestFrames.h"
#include "KyvThreadPriorities.h"
#include "KyvTransferStateMachine.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_TEvent_t.h"
#include "utils/AndroidThreads.h"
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
    // With a caching front of its own, as a feature built with its algorithms.
    MergeStateMachine(KyvSequence* sequence, KyvEngine* engine, const AlgParamsList& algParams)
        : TestStateMachine(1, sequence, algParams), mEngine(engine) {}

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
        prioritiesWhileRunning.push_back(androidGetThreadPriority(0));
        for (const auto& record : getCandidateFrames()) {
            const sp<KyvPixelFrameData> full = record->getFullFrame("0");
            candidateStatesWhileRunning.push_back(full != nullptr ? full->getCacheState() : -1);
        }
    }
    // The candidates were chosen when the test made them.
    int32_t processFrames() override { return KYV_OK; }

    void setThreshold(uint32_t threshold) { setBgProcess(KYV_BG_PROCESS_BG_THREAD, threshold); }
    void append(const std::vector<sp<KyvAlgConfigBase>>& adapters) {
        for (const auto& adapter : adapters) appendAlgorithm(adapter);
    }
    void setRoute(Kyv_BgProcessTarget_e target, bool streamingCache) {
        setBgProcess(target, 0);
        setStreamingCacheEnabled(streamingCache);
    }

    std::vector<int32_t> inFlightWhileRunning;
    std::vector<KyvAlgConfigBase::FrameList> outputsSeen;
    std::vector<int32_t> prioritiesWhileRunning;
    std::vector<int32_t> candidateStatesWhileRunning;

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
        mEngine->getBGSnapshotProcessThread()->waitForIdle();
        mEngine->getSnapshotManagementThread()->waitForIdle();
        mEngine->getReprocessThread()->waitForIdle();
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }

    // A prepared state machine of one job, built with its algorithm list,
    // with four candidates and a chain of two merge adapters, at the end of
    // its frame collection, bound for target; threshold 0: the background
    // thread is always due.
    void makeRoutedStateMachine(Kyv_BgProcessTarget_e target, bool streamingCache) {
        Kyv_sequenceParams_t params;
        params.jobId = kJobId;
        KyvCaptureManager* manager = mEngine->getSnapshotManagementThread()->getCaptureManager().get();
        mSequence = sp<KyvSequence>::make(manager, params, 1);
        mStateMachine = sp<MergeStateMachine>::make(mSequence.get(), mEngine.get(),
                                                    KyvStateMachineBase::AlgParamsList{mergeConfig()});
        ASSERT_EQ(mStateMachine->prepareStateMachine(), KYV_OK);
        mStateMachine->addMergeChain();
        for (int i = 0; i < 4; ++i) mStateMachine->addCandidateFrame(candidate(i));
        mStateMachine->setRoute(target, streamingCache);
        mStateMachine->setFrameCollectionState();
    }
    // The capture manager takes the state machine at the end of its frame collection.
    void completeFrameCollection() {
        mEngine->getSnapshotManagementThread()->postkWhatFrameCollectionCompleted(mStateMachine, true);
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

// The bytes of a frame's planes as stored: luma, then chroma.
std::vector<uint8_t> planeBytes(const sp<KyvPixelFrameData>& frame) {
    std::vector<uint8_t> bytes;
    for (const sp<KyvAdvBuffer>& plane : {frame->getLumaBuffer(), frame->getChromaBuffer()}) {
        bytes.insert(bytes.end(), plane->getData(), plane->getData() + plane->getSize());
    }
    return bytes;
}

size_t cachedFramesIn(const std::string& directory) {
    size_t count = 0;
    for (const std::string& name : test::listDirectory(directory)) {
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".kyvframe") == 0) ++count;
    }
    return count;
}

std::vector<std::string> memberNames(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (const auto& member : object.GetObject()) names.emplace_back(member.name.GetString());
    return names;
}

// An APP6 block of the capture.
class TestBlock : public KyvMetablock {
public:
    size_t getSize() const override { return sizeof(mData); }
    uint32_t getId() const override { return 0x7E57; }
    const uint8_t* getData() const override { return mData; }

private:
    const uint8_t mData[4] = {1, 2, 3, 4};
};

// A merge adapter whose element of the job cannot be written.
class UnwritableMergeConfig : public KyvTestMergeConfig {
public:
    using KyvTestMergeConfig::KyvTestMergeConfig;
    int32_t buildAlgoParametersToJMS(Allocator& /*allocator*/, rapidjson::Value& /*parameters*/) override {
        return KYV_FAILED;
    }
};

// A merge adapter whose parameters carry one number, as a plug-in's carry a
// lux or a zoom taken from outside.
class NumberMergeConfig : public KyvTestMergeConfig {
public:
    NumberMergeConfig(KyvStateMachineBase* owner, std::shared_ptr<const KyvAlgParametersBase> config,
                      const char* name, double number)
        : KyvTestMergeConfig(owner, std::move(config), name), mNumber(number) {}
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override {
        parameters.AddMember("luxAvg", mNumber, allocator);
        return KYV_OK;
    }

private:
    const double mNumber;
};

// Candidates cached to files of the host's cache directory come back on the
// background thread, which runs the chain at its priority without boost:
// the picture is the one the foreground makes.
TEST_F(KyvSnapshotProcessThreadTest, CacheCandidateFrames_WhenTheBackgroundThreadIsDue_RestoresThemForTheSameJpeg) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_THREAD, false);
    const int64_t boostsBefore = KyvPerfLock::totalRequests();
    const size_t jpegsBefore = mHost->jpegFiles().size();
    const size_t cacheDirCalls = mHost->countCalls("getCacheDir");

    completeFrameCollection();
    const std::vector<uint32_t> events = waitForDone();
    mHost->waitForReprocessIdle();

    const auto start = std::find(events.begin(), events.end(), KYV_CAPTURE_MGR_ALGORITHM_START_EVENT);
    ASSERT_NE(start, events.end());
    ASSERT_NE(start + 1, events.end());
    EXPECT_EQ(*(start + 1), KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT);
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
    EXPECT_GT(mHost->countCalls("getCacheDir"), cacheDirCalls);
    EXPECT_EQ(KyvPerfLock::totalRequests(), boostsBefore);
    EXPECT_EQ(mStateMachine->prioritiesWhileRunning, (std::vector<int32_t>{19, 19}));
    // Every candidate was read back from its file, and the files are gone.
    EXPECT_EQ(mStateMachine->candidateStatesWhileRunning, std::vector<int32_t>(8, KYV_CACHE_STATE_RESTORED));
    EXPECT_EQ(cachedFramesIn(mHost->getCacheDir()), 0u);
    EXPECT_EQ(mEngine->getBGSnapshotProcessThread()->getInFlightCount(), 0);
    expectAverageJpeg(jpegsBefore);
}

// An engine stopped while the candidates are cached (its job gone with its
// capture manager) leaves no cache file once the state machine is gone,
// whether the pass had ended or was stopped.
TEST_F(KyvSnapshotProcessThreadTest, CacheCandidateFrames_WhenTheEngineStopsMeanwhile_LeavesNoFileBehind) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_THREAD, false);
    const sp<KyvCacheThread> pass = mStateMachine->core().getCacheFrames()->getThread();

    completeFrameCollection();
    mEngine->getSnapshotManagementThread()->waitForIdle();  // the pass has started
    mSequence.clear();
    mEngine->stop();
    mStateMachine.clear();
    pass->join();

    EXPECT_EQ(cachedFramesIn(mHost->getCacheDir()), 0u);
}

// A host callback that holds the thread it runs on until released.
class HeldCallback {
public:
    void holdHere() {
        std::unique_lock<std::mutex> lock(mLock);
        holdLocked(lock);
    }
    // The same for the first caller alone; the others pass.
    void holdFirst() {
        std::unique_lock<std::mutex> lock(mLock);
        if (!mHeld) holdLocked(lock);
    }
    void waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return mHeld; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mLock);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    void holdLocked(std::unique_lock<std::mutex>& lock) {
        mHeld = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mReleased; });
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mReleased = false;
};

// A stop that comes while a caching pass (failed: the last candidate's file
// name is taken) or a transfer pass calls back through the capture manager
// returns only once the pass has ended, although the test's own sequence,
// which borrows the manager, outlives the engine's components; nothing of
// the pass is left once the state machine goes.
TEST_F(KyvSnapshotProcessThreadTest, Stop_WhileAPassCallsBackThroughTheCaptureManager_WaitsForThePass) {
    struct Case {
        const char* what;
        Kyv_BgProcessTarget_e target;
    };
    const Case cases[] = {{"transfer pass", KYV_BG_PROCESS_BG_SERVICE}, {"caching pass", KYV_BG_PROCESS_BG_THREAD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (mEngine->getState() != KYV_ENGINE_STATE_STARTED) {
            ASSERT_EQ(start(), 0);
            ASSERT_EQ(mEngine->reprocessOpen("0"), 0);
        }
        makeRoutedStateMachine(c.target, false);
        sp<Thread> pass;
        sp<KyvPixelFrameData> blocker;
        HeldCallback held;
        if (c.target == KYV_BG_PROCESS_BG_THREAD) {
            pass = mStateMachine->core().getCacheFrames()->getThread();
            blocker = KyvPixelFrameData::cacheBuffers(mStateMachine->getCandidateFrames().back()->getFullFrame("0"),
                                                      mHost->getCacheDir(),
                                                      mStateMachine->getInstanceIdentifier()->toString());
            ASSERT_NE(blocker, nullptr);
            mHost->setCaptureResponseListener([&held](const KyvSimulatedHost::CaptureResponse& response) {
                if (response.instance == 1 && response.event == KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) {
                    held.holdHere();
                }
            });
        } else {
            pass = mStateMachine->core().getTransferStateMachine()->getThread();
            mHost->setJobDescriptionListener([&held](const KyvSimulatedHost::JobDescription&) { held.holdHere(); });
        }

        completeFrameCollection();
        held.waitUntilHeld();
        // The pass goes on once stop has ended every thread (the ring's last).
        const sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
        std::thread stopper([this] { EXPECT_EQ(mEngine->stop(), KYV_OK); });
        while (mEngine->getState() == KYV_ENGINE_STATE_STARTED || ring->isRunning()) std::this_thread::yield();
        held.release();
        stopper.join();

        EXPECT_FALSE(pass->isRunning());
        EXPECT_EQ(mStateMachine->core().getState(), KYV_SM_STATE_DONE);
        mHost->setCaptureResponseListener(nullptr);
        mHost->setJobDescriptionListener(nullptr);
        blocker.clear();
        mStateMachine.clear();
        mSequence.clear();
        EXPECT_EQ(cachedFramesIn(mHost->getCacheDir()), 0u);
    }
}

// With the streaming cache, candidates whose caching pass never ends are
// checked again every "cache-wait-timeout-us", "cache-wait-retries" times,
// then the state machine fails.
TEST_F(KyvSnapshotProcessThreadTest, CacheCandidateFrames_WhenStreamedFramesStayCaching_RetriesThenFails) {
    const std::shared_ptr<Kyv_StateMachine_config_t> section = mEngine->getConfig()->getStateMachineConfig();
    ASSERT_NE(section, nullptr);
    section->cacheWaitRetries = 3;
    section->cacheWaitTimeoutUs = 50000;
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_THREAD, true);
    for (const auto& record : mStateMachine->getCandidateFrames()) record->markCachePending(true);
    const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread();
    test::ScopedDebugMask mask(KYV_LOGDD_POST_PROC);
    test::LogCollector log;

    completeFrameCollection();
    for (int32_t retried = 1; retried <= 3; ++retried) {
        SCOPED_TRACE(retried);
        mEngine->getSnapshotManagementThread()->waitForIdle();
        background->waitForIdle();
        EXPECT_EQ(mStateMachine->core().cacheWaitRetries.load(), retried);
        EXPECT_EQ(background->getInFlightCount(), 0);
        mClock->advanceMs(49);
        background->waitForIdle();
        EXPECT_EQ(mStateMachine->core().cacheWaitRetries.load(), retried);  // the next check is not due yet
        mClock->advanceMs(1);
    }
    const std::vector<uint32_t> events = waitForDone();

    EXPECT_EQ(mStateMachine->core().cacheWaitRetries.load(), 3);
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT));
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_ALGORITHM_START_EVENT));
    EXPECT_EQ(background->getInFlightCount(), 0);

    // Every retry goes back through the state machine; the background
    // thread writes its lines under its own name: four checks, each taken
    // in and handed back.
    const std::string name = mStateMachine->getName();
    EXPECT_EQ(log.count("KyvStateMachineBase: postToBGPostProcess_processStateMachine: [" + name +
                        "] Forward to BG post-process"),
              4u);
    struct LineCase {
        std::string line;
        size_t times;
    };
    const std::vector<LineCase> lines = {
            {"KyvBGSnapshotProcessThread: onMessageReceived: Message prst", 4},
            {"KyvBGSnapshotProcessThread: DEBUG_logInfo: post-proc count#:1", 4},
            {"KyvBGSnapshotProcessThread: DEBUG_logInfo: post-proc count#:0", 4},
            {"KyvSnapshotProcessThread: onMessageReceived: Message prst", 0},
            {"KyvSnapshotProcessThread: DEBUG_logInfo: post-proc count#:0", 0},
    };
    for (const LineCase& c : lines) EXPECT_EQ(log.count(c.line), c.times) << c.line;
}

// The background service gets the job description of the chain and its
// candidates' files; the state machine ends without a picture.
TEST_F(KyvSnapshotProcessThreadTest, TransferToJMS_WhenTheServiceTakesTheJob_HandsTheHostItsDescriptionAndEnds) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_SERVICE, false);
    auto tag = std::make_shared<KyvTagBase>(0x6400);
    tag->setString("Scene: NORMAL");
    mStateMachine->getVendorData()->add(tag, KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    mStateMachine->getVendorData()->add(std::make_shared<const TestBlock>());
    std::vector<std::vector<uint8_t>> candidateBytes;
    for (const auto& record : mStateMachine->getCandidateFrames()) {
        candidateBytes.push_back(planeBytes(record->getFullFrame("0")));
    }
    const size_t jpegsBefore = mHost->jpegFiles().size();
    // The host may call back into the state machine while it holds the job.
    KyvStateMachineBase* sm = mStateMachine.get();
    std::atomic<int32_t> stateSeenByHost{-1};
    mHost->setJobDescriptionListener([sm, &stateSeenByHost](const KyvSimulatedHost::JobDescription&) {
        stateSeenByHost.store(sm->core().getState());
    });

    completeFrameCollection();
    const std::vector<uint32_t> events = waitForDone();
    mStateMachine->core().getTransferStateMachine()->getThread()->join();
    mHost->setJobDescriptionListener(nullptr);

    const auto start = std::find(events.begin(), events.end(), KYV_CAPTURE_MGR_ALGORITHM_START_EVENT);
    ASSERT_NE(start, events.end());
    EXPECT_EQ(std::vector<uint32_t>(start, events.end()),
              (std::vector<uint32_t>{KYV_CAPTURE_MGR_ALGORITHM_START_EVENT, KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT,
                                     KYV_CAPTURE_MGR_TRANSFER_START_EVENT, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT}));
    EXPECT_EQ(mHost->jpegFiles().size(), jpegsBefore);
    EXPECT_EQ(stateSeenByHost.load(), KYV_SM_STATE_ALGORITHM_PROCESS);
    EXPECT_EQ(mStateMachine->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_FALSE(mStateMachine->core().getTransferStateMachine()->getThread()->holdsWork());
    EXPECT_EQ(mStateMachine->core().getTransferStateMachine()->getThread()->getThreadName(),
              "BuildTransferToJMS-" + mStateMachine->getInstanceIdentifier()->toString());

    const std::vector<KyvSimulatedHost::JobDescription> jobs = mHost->jobDescriptions();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].instance, mStateMachine->getInstanceIdentifier()->toString());
    const std::string& text = jobs[0].json;
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos) << "compact";
    rapidjson::Document job;
    job.Parse(text.c_str(), text.size());
    ASSERT_FALSE(job.HasParseError()) << text;
    ASSERT_TRUE(job.IsObject());
    EXPECT_EQ(memberNames(job), (std::vector<std::string>{"control", "algorithms"}));
    EXPECT_TRUE(job["control"].IsObject() && job["control"].MemberCount() == 0);
    const rapidjson::Value& algorithms = job["algorithms"];
    ASSERT_TRUE(algorithms.IsArray());
    ASSERT_EQ(algorithms.Size(), 2u);
    const std::vector<std::string> order{"algorithm", "sequence", "sensor", "id", "version",
                                         "boost", "boostTimeMs", "parameters", "inputs", "outputs"};
    for (rapidjson::SizeType i = 0; i < 2; ++i) {
        EXPECT_EQ(memberNames(algorithms[i]), order) << i;
        EXPECT_EQ(algorithms[i]["sequence"].GetInt(), static_cast<int>(i));
    }

    // The first element stores the candidates as files 0 to 3 and writes 4.
    const rapidjson::Value& first = algorithms[0];
    EXPECT_STREQ(first["algorithm"].GetString(), "MergeA");
    ASSERT_EQ(first["inputs"].Size(), 1u);
    EXPECT_STREQ(first["inputs"][0]["source"].GetString(), "file");
    const rapidjson::Value& files = first["inputs"][0]["file"];
    ASSERT_EQ(files.Size(), 4u);
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        EXPECT_EQ(files[i]["ioSequence"].GetInt(), static_cast<int>(i));
        EXPECT_EQ(imaging_test::readFile(files[i]["path"].GetString()), candidateBytes[i]) << i;
    }
    ASSERT_EQ(first["outputs"].Size(), 1u);
    EXPECT_STREQ(first["outputs"][0]["target"].GetString(), "buffer-pool");
    EXPECT_EQ(first["outputs"][0]["buffer-pool"][0]["ioSequence"].GetInt(), 4);

    // The second reads 4 and writes 5, given to the client as it is and as the JPEG.
    const rapidjson::Value& second = algorithms[1];
    EXPECT_STREQ(second["algorithm"].GetString(), "MergeB");
    EXPECT_STREQ(second["inputs"][0]["source"].GetString(), "buffer-pool");
    EXPECT_EQ(second["inputs"][0]["buffer-pool"][0]["ioSequence"].GetInt(), 4);
    const rapidjson::Value& outputs = second["outputs"];
    ASSERT_EQ(outputs.Size(), 3u);
    const char* targets[] = {"buffer-pool", "client", "client"};
    const char* formats[] = {"nv12", "nv12", "jpeg"};
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
        EXPECT_STREQ(outputs[i]["target"].GetString(), targets[i]) << i;
        EXPECT_STREQ(outputs[i]["format"].GetString(), formats[i]) << i;
        EXPECT_EQ(outputs[i][targets[i]][0]["ioSequence"].GetInt(), 5) << i;
    }
    const rapidjson::Value& jpeg = outputs[2]["jpeg"];
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> tags;
    const std::vector<uint8_t> makernote = imaging_test::readFile(jpeg["makernote"]["path"].GetString());
    ASSERT_EQ(KyvVendorDataReader::parseTiff(makernote.data(), makernote.size(), tags), 0);
    EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [](const auto& t) { return t.id == 0x6400; }));
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    const std::vector<uint8_t> app6 = imaging_test::readFile(jpeg["app6"]["path"].GetString());
    ASSERT_EQ(KyvVendorDataReader::parseApp6(app6.data(), app6.size(), blocks), 0);
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.id == 0x7E57; }));
}

// The second of three adapters cannot write its element: the build answers
// its status with the elements up to it, and the state machine fails
// without a job reaching the host.
TEST_F(KyvSnapshotProcessThreadTest, TransferToJMS_WhenAnAdapterCannotWriteItsElement_FailsWithoutAJob) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_SERVICE, false);
    mStateMachine->core().clearAlgorithms();
    auto first = sp<KyvTestMergeConfig>::make(mStateMachine.get(), mergeConfig(), "MergeA");
    auto second = sp<UnwritableMergeConfig>::make(mStateMachine.get(), mergeConfig(), "MergeB");
    auto third = sp<KyvTestMergeConfig>::make(mStateMachine.get(), mergeConfig(), "MergeC");
    for (KyvTestMergeConfig* adapter : {static_cast<KyvTestMergeConfig*>(second.get()), third.get()}) {
        adapter->mWrapper->mMinInputFrames = 1;
        adapter->setMinInputs(1);
    }
    mStateMachine->append({first, second, third});
    test::LogCollector log(0, "KyvStateMachineBase");

    std::string text;
    EXPECT_EQ(mStateMachine->buildTransferToJMS(text, mStateMachine->getInstanceIdentifier()), KYV_FAILED);
    rapidjson::Document job;
    job.Parse(text.c_str(), text.size());
    ASSERT_FALSE(job.HasParseError()) << text;
    ASSERT_EQ(job["algorithms"].Size(), 2u);
    EXPECT_EQ(memberNames(job["algorithms"][1]),
              (std::vector<std::string>{"algorithm", "sequence", "sensor", "id", "version", "boost", "boostTimeMs"}));

    completeFrameCollection();
    const std::vector<uint32_t> events = waitForDone();
    mStateMachine->core().getTransferStateMachine()->getThread()->join();
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_TRANSFER_START_EVENT));
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT));
    EXPECT_TRUE(mHost->jobDescriptions().empty());
    EXPECT_EQ(mStateMachine->core().getState(), KYV_SM_STATE_DONE);
    // Both failures are told at debug priority: once by each build, once by the completion.
    std::vector<std::string> failures;
    for (const test::LogCollector::Entry& entry : log.entries()) {
        if (entry.message.find("unable to retrieve") == std::string::npos &&
            entry.message.find("Transfer failed") == std::string::npos) {
            continue;
        }
        EXPECT_EQ(entry.priority, ANDROID_LOG_DEBUG) << entry.message;
        failures.push_back(entry.message);
    }
    EXPECT_EQ(failures, (std::vector<std::string>{
                                "buildTransferToJMS: unable to retrieve bg service config for algo: MergeB",
                                "buildTransferToJMS: unable to retrieve bg service config for algo: MergeB",
                                "buildTransferToJMSCallback: Transfer failed 7, " + mStateMachine->getName() +
                                        " cancelling state machine"}));
}

// A number of the job that JSON cannot hold (a NaN or an infinity) stops the
// writer: the build fails with no text and one line naming the number, and
// no job reaches the service; every finite number, however large, is
// written and read back.
TEST_F(KyvSnapshotProcessThreadTest, BuildTransferToJMS_WhenAParameterIsNotFinite_FailsWithoutTextAndNamesIt) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_SERVICE, false);
    const struct Case {
        double number;
        const char* line;  // null: written
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(),
         "buildTransferToJMS: job description not written: algorithms[1].parameters.luxAvg=nan is not a finite "
         "number"},
        {std::numeric_limits<double>::infinity(),
         "buildTransferToJMS: job description not written: algorithms[1].parameters.luxAvg=inf is not a finite "
         "number"},
        {-std::numeric_limits<double>::infinity(),
         "buildTransferToJMS: job description not written: algorithms[1].parameters.luxAvg=-inf is not a finite "
         "number"},
        {3e38, nullptr},
        {1e300, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        mStateMachine->core().clearAlgorithms();
        auto first = sp<KyvTestMergeConfig>::make(mStateMachine.get(), mergeConfig(), "MergeA");
        auto second = sp<NumberMergeConfig>::make(mStateMachine.get(), mergeConfig(), "MergeB", c.number);
        second->mWrapper->mMinInputFrames = 1;
        second->setMinInputs(1);
        mStateMachine->append({first, second});
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

        std::string text = "before";
        const int32_t status = mStateMachine->buildTransferToJMS(text, mStateMachine->getInstanceIdentifier());
        if (c.line != nullptr) {
            EXPECT_EQ(status, KYV_FAILED);
            EXPECT_EQ(text, "");
            EXPECT_EQ(log.lines(), (std::vector<std::string>{std::string("KyvStateMachineBase: ") + c.line}));
            continue;
        }
        EXPECT_EQ(status, KYV_OK);
        EXPECT_TRUE(log.lines().empty());
        rapidjson::Document job;
        job.Parse(text.c_str(), text.size());
        ASSERT_FALSE(job.HasParseError()) << text;
        EXPECT_EQ(job["algorithms"][1]["parameters"]["luxAvg"].GetDouble(), c.number);
    }
}

// Handed over, such a job ends the state machine failed: no job reaches the
// host, and the transfer is never told as successful.
TEST_F(KyvSnapshotProcessThreadTest, TransferToJMS_WhenAParameterIsNotFinite_FailsWithoutAJob) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_SERVICE, false);
    mStateMachine->core().clearAlgorithms();
    auto only = sp<NumberMergeConfig>::make(mStateMachine.get(), mergeConfig(), "MergeA",
                                            std::numeric_limits<double>::quiet_NaN());
    mStateMachine->append({only});
    test::LogCollector log(0, "KyvStateMachineBase");

    completeFrameCollection();
    const std::vector<uint32_t> events = waitForDone();
    mStateMachine->core().getTransferStateMachine()->getThread()->join();
    EXPECT_TRUE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT));
    EXPECT_FALSE(has(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT));
    EXPECT_TRUE(mHost->jobDescriptions().empty());
    EXPECT_EQ(mStateMachine->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(log.count("KyvStateMachineBase: buildTransferToJMS: job description not written: "
                        "algorithms[0].parameters.luxAvg=nan is not a finite number"),
              1u);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Transfer was successful"), std::string::npos) << line;
    }
}

TEST_F(KyvSnapshotProcessThreadTest, ProcessPostProcCallback_WhenCachingFailed_CancelsAndSaysSoAtDebugPriority) {
    makeRoutedStateMachine(KYV_BG_PROCESS_BG_THREAD, false);
    test::LogCollector log(0, "KyvStateMachineBase");

    mStateMachine->processPostProcCallback(false);
    mEngine->getSnapshotManagementThread()->waitForIdle();

    EXPECT_EQ(mStateMachine->core().getState(), KYV_SM_STATE_DONE);
    size_t told = 0;
    for (const test::LogCollector::Entry& entry : log.entries()) {
        if (entry.message != "processPostProcCallback: Caching failed, " + mStateMachine->getName() +
                                     " cancelling state machine") {
            continue;
        }
        EXPECT_EQ(entry.priority, ANDROID_LOG_DEBUG);
        ++told;
    }
    EXPECT_EQ(told, 1u);
}

// A transfer thread whose start fails as the system may fail it.
class UnstartableTransferThread : public KyvTransferThread {
protected:
    int runThread(const std::string&) override { return -EAGAIN; }
};

TEST_F(KyvSnapshotProcessThreadTest, TransferThreadStart_WhenTheThreadCannotStart_Returns7AndKeepsNothing) {
    makeStateMachine([](MergeStateMachine& sm) { sm.addMergeChain(); });
    auto thread = sp<UnstartableTransferThread>::make();
    bool completed = false;
    EXPECT_EQ(thread->start(mStateMachine, mStateMachine->getCandidateFrames(), mStateMachine->getInstanceIdentifier(),
                            [&completed](Kyv_status_e, std::string) { completed = true; }),
              KYV_FAILED);
    EXPECT_FALSE(thread->holdsWork());
    EXPECT_FALSE(completed);
    EXPECT_EQ(mStateMachine->getStrongCount(), 1);  // only the test holds it
    mStateMachine->cancelStateMachine();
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

// The step of one job: on the background thread it calls started() as it
// begins and then holds, until the cancel reaches the plug-in, or, for a
// step that ignores the cancel, until the test releases it.
class StepGate {
public:
    explicit StepGate(bool ignoresCancel = false) : mIgnoresCancel(ignoresCancel) {}
    // The step's thread. Notes the thread's priority as the step begins and,
    // for a step that ignores the cancel, as it is released.
    void started() {
        std::unique_lock<std::mutex> lock(mLock);
        mStarted = true;
        mPriorityAtStart = androidGetThreadPriority(0);
        mChanged.notify_all();
        if (!mIgnoresCancel) return;
        mChanged.wait(lock, [this] { return mReleased; });
        mPriorityAtRelease = androidGetThreadPriority(0);
    }
    // Once the step began, or was released.
    int32_t priorityAtStart() {
        std::lock_guard<std::mutex> lock(mLock);
        return mPriorityAtStart;
    }
    int32_t priorityAtRelease() {
        std::lock_guard<std::mutex> lock(mLock);
        return mPriorityAtRelease;
    }
    bool hasStarted() {
        std::lock_guard<std::mutex> lock(mLock);
        return mStarted;
    }
    void waitStarted() {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return mStarted; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mLock);
        mReleased = true;
        mChanged.notify_all();
    }
    // Set once the capture manager built the job's step (test thread reads
    // it once the snapshot management thread is idle).
    sp<KyvTestMergeConfig> step;
    // Cleared before the job starts: the step merges and ends at once.
    bool holdsStep = true;

private:
    const bool mIgnoresCancel;
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mStarted = false;
    bool mReleased = false;
    int32_t mPriorityAtStart = -100;
    int32_t mPriorityAtRelease = -100;
};

// The one test merge step of a job's state machine, held by its gate; the
// gate keeps it for the test.
sp<KyvTestMergeConfig> makeHeldStep(KyvStateMachineBase* sm, StepGate& gate) {
    auto step = sp<KyvTestMergeConfig>::make(sm, mergeConfig(), "Step");
    step->mWrapper->mMinInputFrames = 1;
    step->setMinInputs(1);
    step->mInParams->holdUntilAborted = gate.holdsStep;
    StepGate* held = &gate;
    step->mInParams->onProcessingStarted = [held] { held->started(); };
    gate.step = step;
    return step;
}

// A job's state machine as the capture manager builds it (through its
// factory): it collects one frame, then runs one test merge step over a
// candidate of the test's on the background thread (threshold 0; with the
// streaming cache it goes there straight), or with target 0 on the
// foreground thread, the step held by its gate.
class BackgroundStepStateMachine : public test::TestStateMachine {
public:
    BackgroundStepStateMachine(int32_t instance, KyvSequence* sequence, StepGate& gate, bool candidateCaching,
                               Kyv_BgProcessTarget_e target = KYV_BG_PROCESS_BG_THREAD)
        : TestStateMachine(instance, sequence, true, target), mGate(gate) {
        setStreamingCacheEnabled(target == KYV_BG_PROCESS_BG_THREAD);
        const sp<KyvFrameData_t> record = candidate(0);
        if (candidateCaching) record->markCachePending(true);
        addCandidateFrame(record);
    }
    void prepareRequestFilters() override {
        TestStateMachine::prepareRequestFilters();
        appendAlgorithm(makeHeldStep(this, mGate));
    }
    // The frame collected is the cue; the candidate is the test's.
    bool bestEffortRequestRequired() override { return false; }
    int32_t processFrames() override { return KYV_OK; }

private:
    StepGate& mGate;
};

// As above, built with its algorithm list (so with a caching front of its
// own) and without the streaming cache: its four candidates go through its
// caching pass before the background thread gets it.
class CachedStepStateMachine : public test::TestStateMachine {
public:
    CachedStepStateMachine(int32_t instance, KyvSequence* sequence, StepGate& gate)
        : TestStateMachine(instance, sequence, AlgParamsList{mergeConfig()}), mGate(gate) {
        setBgProcess(KYV_BG_PROCESS_BG_THREAD, 0);
        for (int i = 0; i < 4; ++i) addCandidateFrame(candidate(i));
    }
    void prepareRequestFilters() override {
        TestStateMachine::prepareRequestFilters();
        appendAlgorithm(makeHeldStep(this, mGate));
    }
    bool bestEffortRequestRequired() override { return false; }
    int32_t processFrames() override { return KYV_OK; }

private:
    StepGate& mGate;
};

// Holds the thread that logs the first line of a tag starting with a text,
// until released: a pass held at a step it logs. Replaces any other hook
// (a log collector) while it lives.
class HeldLogLine {
public:
    HeldLogLine(std::string tag, std::string prefix) : HeldLogLine(std::move(tag), std::move(prefix), "", "") {}
    // Also notes the first line of notedTag starting with notedPrefix, without
    // holding its thread: waitUntilNoted waits for it.
    HeldLogLine(std::string tag, std::string prefix, std::string notedTag, std::string notedPrefix)
        : mTag(std::move(tag)),
          mPrefix(std::move(prefix)),
          mNotedTag(std::move(notedTag)),
          mNotedPrefix(std::move(notedPrefix)) {
        mPrevious = android::setLogHook([this](int, const std::string& tag, const std::string& message) {
            if (!mNotedTag.empty() && tag == mNotedTag && message.compare(0, mNotedPrefix.size(), mNotedPrefix) == 0) {
                std::lock_guard<std::mutex> lock(mNoteLock);
                mNotedSeen = true;
                mNoted.notify_all();
                return;
            }
            if (tag != mTag || message.compare(0, mPrefix.size(), mPrefix) != 0) return;
            int32_t none = kNoPriority;
            mPriority.compare_exchange_strong(none, androidGetThreadPriority(0));
            mHold.holdFirst();
        });
    }
    ~HeldLogLine() {
        mHold.release();
        android::setLogHook(std::move(mPrevious));
    }
    HeldLogLine(const HeldLogLine&) = delete;
    HeldLogLine& operator=(const HeldLogLine&) = delete;

    void waitUntilHeld() { mHold.waitUntilHeld(); }
    void release() { mHold.release(); }
    void waitUntilNoted() {
        std::unique_lock<std::mutex> lock(mNoteLock);
        mNoted.wait(lock, [this] { return mNotedSeen; });
    }
    // The priority of the thread that logged the line first, as it logged it.
    int32_t priorityWhenLogged() const { return mPriority.load(); }

private:
    static constexpr int32_t kNoPriority = -100;

    const std::string mTag;
    const std::string mPrefix;
    const std::string mNotedTag;
    const std::string mNotedPrefix;
    std::atomic<int32_t> mPriority{kNoPriority};
    HeldCallback mHold;
    std::mutex mNoteLock;
    std::condition_variable mNoted;
    bool mNotedSeen = false;
    android::LogHook mPrevious;
};

// Jobs whose step runs on the background snapshot process thread, aborted
// by a stream close or ended by the engine's stop while the step runs or
// while they wait behind it.
class KyvBackgroundStepCancelTest : public KyvSnapshotProcessThreadTest {
protected:
    void SetUp() override {
        KyvSnapshotProcessThreadTest::SetUp();
        mManager = mEngine->getSnapshotManagementThread()->getCaptureManager();
        // One state machine a job, of the gate the test gave the job.
        mManager->setStateMachineFactory([this](const Kyv_state_machine_def_t&, int32_t instance,
                                                KyvSequence* sequence) -> sp<KyvStateMachineBase> {
            if (!sequence->getStateMachines().empty()) return nullptr;
            const Job& job = mJobs.at(sequence->getJobId());
            if (job.route == Route::kCachingPass) {
                return sp<CachedStepStateMachine>::make(instance, sequence, *job.gate);
            }
            auto sm = sp<BackgroundStepStateMachine>::make(
                    instance, sequence, *job.gate, job.candidateCaching,
                    job.route == Route::kForeground ? KYV_BG_PROCESS_NORMAL : KYV_BG_PROCESS_BG_THREAD);
            sm->needsReferenceFrames.store(job.needsReferenceFrames);
            return sm;
        });
    }
    void TearDown() override {
        mManager.clear();
        // Jobs a failed test left behind end here, not in a stream close
        // that would wait for them on the test's clock.
        mEngine->stop();
        KyvSnapshotProcessThreadTest::TearDown();
    }

    // Where the job's step runs, and what it waits for first.
    enum class Route {
        kBackground,   // straight to the background thread (streaming cache)
        kForeground,   // the foreground thread, through its job
        kCachingPass,  // the background thread after its candidates' caching pass
    };
    struct Job {
        StepGate* gate;
        bool candidateCaching = false;
        Route route = Route::kBackground;
        bool needsReferenceFrames = false;  // none ever comes: no other state machine
    };
    // Starts job jobId (the capture manager called as its message would) and
    // plays frame instants until its state machine reached the background
    // thread: its step started there or, with another step running, its
    // 'prst' waits in the thread's queue. False when it did not get there.
    bool startJob(uint32_t jobId, StepGate& gate, bool candidateCaching = false) {
        Job job;
        job.gate = &gate;
        job.candidateCaching = candidateCaching;
        const sp<KyvStateMachineBase> sm = startJob(jobId, job);
        if (sm == nullptr) return false;
        EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_ALGORITHM_PROCESS) << "job 0x" << std::hex << jobId;
        return sm->core().getState() == KYV_SM_STATE_ALGORITHM_PROCESS;
    }
    // Starts job, whose candidates' caching pass then holds writing its first
    // record (pass holds that line); sm is the job's state machine.
    void startJobInItsCachingPass(uint32_t jobId, StepGate& gate, HeldLogLine& pass, sp<KyvStateMachineBase>& sm) {
        Job job;
        job.gate = &gate;
        job.route = Route::kCachingPass;
        sm = startJob(jobId, job);
        ASSERT_NE(sm, nullptr);
        pass.waitUntilHeld();
        ASSERT_EQ(sm->core().getState(), KYV_SM_STATE_ALGORITHM_PROCESS);
    }
    // Starts job ahead, whose final pass then holds at its first line in the
    // reprocess thread (pass holds that line), and job, whose final pass
    // waits behind it in the reprocess thread's queue. Neither holds a step.
    void startFinalPassBehindAnother(uint32_t ahead, uint32_t job, HeldLogLine& pass, StepGate& aheadGate,
                                     StepGate& waitingGate) {
        aheadGate.holdsStep = false;
        waitingGate.holdsStep = false;
        Job aheadJob;
        aheadJob.gate = &aheadGate;
        ASSERT_NE(startJob(ahead, aheadJob), nullptr);
        pass.waitUntilHeld();
        Job waitingJob = aheadJob;
        waitingJob.gate = &waitingGate;
        const sp<KyvStateMachineBase> sm = startJob(job, waitingJob);
        ASSERT_NE(sm, nullptr);
        for (int round = 0; round < 3; ++round) {
            mEngine->getBGSnapshotProcessThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
        }
        ASSERT_EQ(sm->core().getState(), KYV_SM_STATE_REPROCESS_FINAL);
        ASSERT_EQ(mEngine->getReprocessThread()->pendingCount(), 1u);
    }
    // As above, the job's state machine made as job says; played until its
    // frame collection ended and the capture manager handed it on. The job's
    // state machine, null when it has none.
    sp<KyvStateMachineBase> startJob(uint32_t jobId, const Job& job) {
        mJobs[jobId] = job;
        Kyv_snapshotEvent_t event;
        event.jobId = static_cast<int32_t>(jobId);
        event.touchUp.touch = KYV_TOUCH_UP;
        event.touchUp.timestamp = mClock.now();
        event.sceneMode = KYV_SCENE_NORMAL;
        event.origSceneMode = KYV_SCENE_NORMAL;
        event.zoomRatio = 1.0f;
        mEngine->getSnapshotManagementThread()->waitForIdle();
        EXPECT_EQ(mManager->processSnapshotEvent(event), KYV_OK);
        const sp<KyvSequence> sequence = mManager->getSequence(static_cast<int32_t>(jobId));
        if (sequence == nullptr || sequence->getStateMachines().size() != 1u) {
            ADD_FAILURE() << "job 0x" << std::hex << jobId << " has no state machine of the test's";
            return nullptr;
        }
        const sp<KyvStateMachineBase> sm = sequence->getStateMachines().front();
        const bool collected =
                streamUntil([&sm] { return sm->core().getState() != KYV_SM_STATE_FRAME_COLLECTION; });
        // The capture manager's message that ends the collection also hands
        // the state machine on: seen out of collection, it was handed on once
        // that message ended.
        mEngine->getSnapshotManagementThread()->waitForIdle();
        if (!collected) {
            ADD_FAILURE() << "job 0x" << std::hex << jobId << " still collects its frames; the camera stalled "
                          << std::dec << mHost->fullFrameStalls() << " frames for want of a buffer";
        }
        return sm;
    }
    // The app's CancelSnapshot of the job, through the snapshot management
    // thread, and what it starts there.
    void cancelJob(uint32_t jobId) {
        Kyv_snapshotEvent_t cancel;
        cancel.jobId = static_cast<int32_t>(jobId);
        cancel.touchUp.touch = KYV_TOUCH_CANCEL;
        cancel.autoCaptureRefTimestampNs = -1;
        mEngine->getSnapshotManagementThread()->postkWhatSignalSnapShot(cancel);
        mEngine->getSnapshotManagementThread()->waitForIdle();
    }
    // The job started and ended once; its state machine ran no step and
    // ended once, cancelled.
    void expectEndedCancelledWithoutRunning(uint32_t jobId) const {
        EXPECT_EQ(eventsOf(jobId, true), (std::vector<uint32_t>{0x1, 0x2}));
        const std::vector<uint32_t> events = eventsOf(jobId, false);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_ALGORITHM_START_EVENT), 0u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT), 1u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT), 1u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT), 0u);
    }
    // The job's own events (-1) or its state machine's, in order.
    std::vector<uint32_t> eventsOf(uint32_t jobId, bool ofJob) const {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && (response.instance == -1) == ofJob) events.push_back(response.event);
        }
        return events;
    }
    static size_t count(const std::vector<uint32_t>& events, uint32_t event) {
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    // Aborted and cancelled while its step ran: the step began, was stopped,
    // and the state machine ended once, cancelled.
    void expectStoppedInItsStep(uint32_t jobId) const {
        EXPECT_EQ(eventsOf(jobId, true), (std::vector<uint32_t>{0x1, 0x2}));
        const std::vector<uint32_t> events = eventsOf(jobId, false);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_ALGORITHM_START_EVENT), 1u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_ALGORITHM_DONE_EVENT), 0u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT), 1u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT) +
                          count(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT),
                  1u);
    }
    // What a close's cancel starts: the cancel on the snapshot management
    // thread, the step's end on the background thread, the clean-up, and the
    // wake-up of the close on the ring buffer thread.
    void settleAbort() {
        for (int round = 0; round < 3; ++round) {
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getBGSnapshotProcessThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
        }
    }

    sp<KyvCaptureManager> mManager;
    std::map<uint32_t, Job> mJobs;  // set before each job starts
};

// A stream close aborts a job whose step runs on the background thread: the
// cancel reaches the step, which stops, and the close goes on as the job
// ends, not at its timeout.
TEST_F(KyvBackgroundStepCancelTest, StreamClose_WhileTheAbortedJobsStepRuns_ReturnsOnceTheStepSeesTheCancel) {
    constexpr uint32_t kJob = 0x710000;
    StepGate gate;
    ASSERT_TRUE(startJob(kJob, gate));
    gate.waitStarted();
    const sp<KyvSequence> job = mManager->getSequence(kJob);
    test::LogCollector log(ANDROID_LOG_WARN, "KyvRingBufferThread");

    std::atomic<int> closed{-1};
    std::thread closer([&] { closed.store(mEngine->streamClose(0, "0", KYV_STREAM_TYPE_COLOR)); });
    while (!job->isAborted()) std::this_thread::yield();
    // Returns once the close waits (its deadline taken) or has returned.
    mEngine->getRingBufferThread()->getStreamCount();
    settleAbort();
    // A close still waiting gives up now.
    mClock->advanceMs(2000);
    closer.join();

    EXPECT_EQ(closed.load(), KYV_OK);
    EXPECT_EQ(log.countContaining("timeout waiting for full frame close to complete"), 0u);
    EXPECT_GE(gate.step->mOutParams->abortCalls.load(), 1);
    expectStoppedInItsStep(kJob);
}

// Jobs waiting behind the running step (one of them for its frames' caching)
// end cancelled as soon as the step stops, without running their steps and
// without waiting for the cache; the close goes on when the last one ends.
TEST_F(KyvBackgroundStepCancelTest, StreamClose_WithAbortedJobsQueuedBehindTheStep_EndsThemCancelledWithoutRunning) {
    constexpr uint32_t kRunning = 0x720000;
    constexpr uint32_t kQueued = 0x730000;
    constexpr uint32_t kQueuedCaching = 0x740000;
    StepGate running, queued, queuedCaching;
    ASSERT_TRUE(startJob(kRunning, running));
    running.waitStarted();
    ASSERT_TRUE(startJob(kQueued, queued));
    ASSERT_TRUE(startJob(kQueuedCaching, queuedCaching, true));
    EXPECT_EQ(mEngine->getBGSnapshotProcessThread()->pendingCount(), 2u);
    const sp<KyvSequence> last = mManager->getSequence(kQueuedCaching);
    test::LogCollector log(ANDROID_LOG_WARN, "KyvRingBufferThread");

    std::atomic<int> closed{-1};
    std::thread closer([&] { closed.store(mEngine->streamClose(0, "0", KYV_STREAM_TYPE_COLOR)); });
    while (!last->isAborted()) std::this_thread::yield();
    // Returns once the close waits (its deadline taken) or has returned.
    mEngine->getRingBufferThread()->getStreamCount();
    settleAbort();

    // All ended before any time passed.
    EXPECT_EQ(mManager->getNumSequences(), 0u);
    expectStoppedInItsStep(kRunning);
    for (const uint32_t jobId : {kQueued, kQueuedCaching}) {
        SCOPED_TRACE(jobId);
        EXPECT_EQ(eventsOf(jobId, true), (std::vector<uint32_t>{0x1, 0x2}));
        const std::vector<uint32_t> events = eventsOf(jobId, false);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_ALGORITHM_START_EVENT), 0u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT), 1u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT), 1u);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT), 0u);
    }
    EXPECT_FALSE(queued.hasStarted());
    EXPECT_FALSE(queuedCaching.hasStarted());
    mClock->advanceMs(2000);
    closer.join();
    EXPECT_EQ(closed.load(), KYV_OK);
    EXPECT_EQ(log.countContaining("timeout waiting for full frame close to complete"), 0u);
}

// The two closes of a stereo pair while the aborted job's step ignores the
// cancel: the first waits for the job and gives up at its timeout; the
// second aborts nothing new and does not wait again.
TEST_F(KyvBackgroundStepCancelTest, StreamClose_OfTheSecondStreamOfAPair_DoesNotWaitAgainForTheAbortedJob) {
    constexpr uint32_t kJob = 0x750000;
    ASSERT_EQ(mEngine->streamOpen(1, KyvSimulatedHost::kAltCameraId, kWidth, kHeight, 8, 3, KYV_STREAM_TYPE_AUX, 35,
                                  KYV_STREAM_MODE_ZSL),
              KYV_OK);
    StepGate gate(true);
    ASSERT_TRUE(startJob(kJob, gate));
    gate.waitStarted();
    const sp<KyvSequence> job = mManager->getSequence(kJob);
    test::ScopedDebugMask mask(KYV_LOGDD_RING);
    test::LogCollector log(0, "KyvRingBufferThread");
    const std::string waiting = "] waiting for full frame close to complete";
    const std::string timeout = "timeout waiting for full frame close to complete";

    std::thread first([&] {
        EXPECT_EQ(mEngine->streamClose(1, KyvSimulatedHost::kAltCameraId, KYV_STREAM_TYPE_AUX), KYV_OK);
    });
    while (!job->isAborted()) std::this_thread::yield();
    // Returns once the close waits (its deadline taken) or has returned.
    mEngine->getRingBufferThread()->getStreamCount();
    // The cancel reached the step, which holds on.
    mEngine->getSnapshotManagementThread()->waitForIdle();
    mClock->advanceMs(2000);
    first.join();
    ASSERT_EQ(log.countContaining(waiting), 1u);
    ASSERT_EQ(log.countContaining(timeout), 1u);

    // The second close either returns or starts waiting, a wait that only
    // the clock would end.
    std::atomic<bool> returned{false};
    std::thread second([&] {
        EXPECT_EQ(mEngine->streamClose(0, "0", KYV_STREAM_TYPE_COLOR), KYV_OK);
        returned.store(true);
    });
    while (!returned.load() && log.countContaining(waiting) == 1u) std::this_thread::yield();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(log.countContaining(waiting), 1u);
    // A close that waits would end only with the clock: it is let go.
    while (!returned.load()) {
        mClock->advanceMs(2000);
        std::this_thread::yield();
    }
    second.join();
    EXPECT_EQ(log.countContaining(timeout), 1u);

    // The job ends once its step lets go.
    gate.release();
    settleAbort();
    expectStoppedInItsStep(kJob);
}

// The engine stops while a job's step runs on the background thread: the
// cancel reaches the step before stop joins the thread, the step ends early
// and the job ends once, reported before stop returns.
TEST_F(KyvBackgroundStepCancelTest, Stop_WhileAJobsStepRuns_CancelsItBeforeJoiningTheThread) {
    constexpr uint32_t kJob = 0x760000;
    StepGate gate;
    ASSERT_TRUE(startJob(kJob, gate));
    gate.waitStarted();
    const sp<KyvSnapshotProcessThread> foreground = mEngine->getSnapshotProcessThread();
    const sp<KyvTestMergeConfig> step = gate.step;

    std::thread stopper([&] { EXPECT_EQ(mEngine->stop(), KYV_OK); });
    // The foreground thread stops just before the background one: by then
    // the step was asked to stop.
    while (foreground->isRunning()) std::this_thread::yield();
    const int32_t abortsBeforeJoin = step->mOutParams->abortCalls.load();
    // Without the cancel the join would wait for ever: the test lets the
    // step go itself.
    if (abortsBeforeJoin == 0) step->cancelAsync(false);
    stopper.join();
    const size_t reportedAtStop = mHost->captureResponses().size();
    mHost->waitForReprocessIdle();

    EXPECT_GE(abortsBeforeJoin, 1);
    EXPECT_TRUE(step->mOutParams->aborted);
    expectStoppedInItsStep(kJob);
    EXPECT_EQ(mHost->captureResponses().size(), reportedAtStop);
}


// The app cancels a job whose state machine waits in a snapshot process
// thread's queue behind another job's step, which runs on and on: the cancel
// takes it out of the queue, and the job ends at once, reported once,
// without its step ever starting; the step ahead runs on undisturbed.
TEST_F(KyvBackgroundStepCancelTest, CancelSnapshot_OfAJobQueuedBehindARunningStep_EndsItAtOnceReportedOnce) {
    struct Case {
        const char* what;
        Route route;
        uint32_t running;
        uint32_t queued;
    };
    const Case cases[] = {{"background thread", Route::kBackground, 0x770000, 0x780000},
                          {"foreground thread", Route::kForeground, 0x790000, 0x7A0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sp<KyvSnapshotProcessThread> thread =
                c.route == Route::kForeground ? mEngine->getSnapshotProcessThread()
                                              : sp<KyvSnapshotProcessThread>(mEngine->getBGSnapshotProcessThread());
        StepGate running, queued;
        Job runningJob;
        runningJob.gate = &running;
        runningJob.route = c.route;
        ASSERT_NE(startJob(c.running, runningJob), nullptr);
        running.waitStarted();
        Job queuedJob = runningJob;
        queuedJob.gate = &queued;
        ASSERT_NE(startJob(c.queued, queuedJob), nullptr);
        ASSERT_EQ(thread->pendingCount(), 1u);

        cancelJob(c.queued);

        // Ended while the step ahead still runs.
        EXPECT_EQ(mManager->getSequence(c.queued), nullptr);
        expectEndedCancelledWithoutRunning(c.queued);
        EXPECT_EQ(eventsOf(c.running, true), (std::vector<uint32_t>{0x1}));
        EXPECT_EQ(running.step->mOutParams->abortCalls.load(), 0);

        // The step ahead ends with its own cancel; the withdrawn message runs
        // nothing and nothing more is reported of the withdrawn job.
        cancelJob(c.running);
        thread->waitForIdle();
        settleAbort();
        expectStoppedInItsStep(c.running);
        EXPECT_FALSE(queued.hasStarted());
        expectEndedCancelledWithoutRunning(c.queued);
        EXPECT_EQ(thread->getInFlightCount(), 0);
        EXPECT_EQ(mManager->getNumSequences(), 0u);
    }
}

// The app cancels a job whose step runs on the background thread, at the
// lowest priority: the thread runs the rest of that job at the cancelling
// thread's priority (beside a busy processor the step would otherwise reach
// its next cancel check only seconds later), and the next job's step at the
// thread's own priority again.
TEST_F(KyvBackgroundStepCancelTest, CancelSnapshot_WhileTheJobsStepRunsInTheBackground_RaisesTheThreadUntilItEnds) {
    constexpr uint32_t kJob = 0x7D0000;
    constexpr uint32_t kNextJob = 0x7E0000;
    const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread();
    const int32_t cancelling = mEngine->getSnapshotManagementThread()->getPriority();
    if (!test::mayRaisePriority(background->getPriority(), cancelling)) {
        GTEST_SKIP() << "this process may not raise a thread's priority";
    }
    // The step holds past the cancel, until the test lets it go on.
    StepGate gate(true);
    ASSERT_TRUE(startJob(kJob, gate));
    gate.waitStarted();
    ASSERT_EQ(gate.priorityAtStart(), background->getPriority());

    cancelJob(kJob);
    gate.release();
    background->waitForIdle();
    settleAbort();

    EXPECT_EQ(gate.priorityAtRelease(), cancelling);
    expectStoppedInItsStep(kJob);
    EXPECT_EQ(mManager->getNumSequences(), 0u);

    StepGate next;
    ASSERT_TRUE(startJob(kNextJob, next));
    next.waitStarted();
    EXPECT_EQ(next.priorityAtStart(), background->getPriority());
    cancelJob(kNextJob);
    background->waitForIdle();
    settleAbort();
    expectStoppedInItsStep(kNextJob);
}

// The app cancels a job whose final pass waits in the reprocess thread's
// queue behind another job's (held at its first line): the waiting pass is
// withdrawn and the job ends at once, reported once; its message then runs
// nothing, and the job ahead ends as it would have.
TEST_F(KyvBackgroundStepCancelTest, CancelSnapshot_OfAJobWhoseFinalPassWaitsBehindAnother_EndsItAtOnceReportedOnce) {
    constexpr uint32_t kAhead = 0x6A0000;
    constexpr uint32_t kJob = 0x6B0000;
    const sp<KyvReprocessThread> reprocess = mEngine->getReprocessThread();
    HeldLogLine pass("KyvReprocess", "checkState: Checking State state=4");
    StepGate ahead, waiting;
    ASSERT_NO_FATAL_FAILURE(startFinalPassBehindAnother(kAhead, kJob, pass, ahead, waiting));

    cancelJob(kJob);

    EXPECT_EQ(mManager->getSequence(kJob), nullptr);
    const std::vector<uint32_t> ended = eventsOf(kJob, false);
    EXPECT_EQ(eventsOf(kJob, true), (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(count(ended, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT), 1u);
    EXPECT_EQ(count(ended, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT), 1u);
    EXPECT_EQ(count(ended, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT), 0u);
    EXPECT_EQ(eventsOf(kAhead, true), (std::vector<uint32_t>{0x1}));

    pass.release();
    reprocess->waitForIdle();
    settleAbort();
    EXPECT_EQ(eventsOf(kJob, false), ended);
    EXPECT_EQ(eventsOf(kAhead, true), (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(count(eventsOf(kAhead, false), KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT), 1u);
    EXPECT_EQ(reprocess->pendingCount(), 0u);
    EXPECT_EQ(mManager->getNumSequences(), 0u);
}

// The app cancels a job whose candidates are still in their caching pass
// (held writing its first record): the pass's result is withdrawn and the
// job ends at once, reported once; the pass then stops before its next
// record, leaves no file behind and hands nothing on.
TEST_F(KyvBackgroundStepCancelTest, CancelSnapshot_OfAJobInItsCachingPass_EndsItAtOnceReportedOnce) {
    constexpr uint32_t kJob = 0x7B0000;
    StepGate gate;
    HeldLogLine pass("KyvCacheFrames", "cacheFrames: cache candidate");
    // Kept here, so that the job's end does not also end the state machine,
    // whose caching front would wait for the held pass.
    sp<KyvStateMachineBase> sm;
    ASSERT_NO_FATAL_FAILURE(startJobInItsCachingPass(kJob, gate, pass, sm));
    const sp<KyvCacheThread> caching = sm->core().getCacheFrames()->getThread();

    cancelJob(kJob);

    EXPECT_EQ(mManager->getSequence(kJob), nullptr);
    expectEndedCancelledWithoutRunning(kJob);
    EXPECT_TRUE(caching->isBusy());

    pass.release();
    caching->join();
    mEngine->getSnapshotManagementThread()->waitForIdle();
    mEngine->getBGSnapshotProcessThread()->waitForIdle();
    EXPECT_FALSE(caching->isCached());
    EXPECT_FALSE(gate.hasStarted());
    EXPECT_EQ(mEngine->getBGSnapshotProcessThread()->pendingCount(), 0u);
    expectEndedCancelledWithoutRunning(kJob);
    EXPECT_EQ(cachedFramesIn(mHost->getCacheDir()), 0u);
}

// A state machine that needs reference frames reaches post-processing after
// every other state machine of its job ended (here: it is the only one): no
// frame can come, so it fails at once and its job ends, rather than staying
// open until stop.
TEST_F(KyvBackgroundStepCancelTest, PostToPostProcessing_WhenNothingIsLeftToGiveReferenceFrames_EndsTheJobAtOnce) {
    constexpr uint32_t kJob = 0x7C0000;
    StepGate gate;
    Job job;
    job.gate = &gate;
    job.route = Route::kForeground;
    job.needsReferenceFrames = true;

    const sp<KyvStateMachineBase> sm = startJob(kJob, job);
    ASSERT_NE(sm, nullptr);
    mEngine->getSnapshotManagementThread()->waitForIdle();

    EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_DONE);
    EXPECT_EQ(mManager->getSequence(kJob), nullptr);
    EXPECT_EQ(eventsOf(kJob, true), (std::vector<uint32_t>{0x1, 0x2}));
    const std::vector<uint32_t> events = eventsOf(kJob, false);
    EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT), 1u);
    EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT), 0u);
    EXPECT_FALSE(gate.hasStarted());
}


// How a test ends the jobs still open: the engine's stop, or the close of
// the camera stream (which aborts them).
enum class Ending { kStop, kStreamClose };

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    return info.param == Ending::kStop ? "Stop" : "StreamClose";
}

// The jobs of KyvBackgroundStepCancelTest ended by the engine's stop or by a
// stream close, each as the app's cancel ends a job: what waits is taken
// out and ends cancelled, reported once; the thread that runs a step is
// raised until the step is done.
class KyvEndingCancelTest : public KyvBackgroundStepCancelTest, public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override {
        KyvBackgroundStepCancelTest::SetUp();
        // The close is of a second stream of the camera, opened for it: the
        // first one goes on streaming for the jobs after it.
        if (GetParam() == Ending::kStreamClose) {
            ASSERT_EQ(mEngine->streamOpen(1, KyvSimulatedHost::kAltCameraId, kWidth, kHeight, 8, 3,
                                          KYV_STREAM_TYPE_AUX, 35, KYV_STREAM_MODE_ZSL),
                      KYV_OK);
        }
    }
    void TearDown() override {
        if (mEnding.joinable()) {
            if (GetParam() == Ending::kStreamClose) mClock->advanceMs(2000);
            mEnding.join();
        }
        KyvBackgroundStepCancelTest::TearDown();
    }

    // Starts the ending on a thread of its own. A close returns once the
    // jobs it aborted all ended (or at its time limit); stop once its
    // threads were joined and every job was reported.
    void beginEnding() {
        mEnding = std::thread([this] {
            mEndingPriority.store(androidGetThreadPriority(0));
            const int status = GetParam() == Ending::kStop
                                       ? mEngine->stop()
                                       : mEngine->streamClose(1, KyvSimulatedHost::kAltCameraId, KYV_STREAM_TYPE_AUX);
            mEndingStatus.store(status);
        });
    }
    // A close: returns once it aborted the job and the cancels it posted, the
    // ends they started and its wake-up were handled.
    void settleClose(const sp<KyvSequence>& job) {
        while (!job->isAborted()) std::this_thread::yield();
        // Returns once the close waits (its deadline taken) or has returned.
        mEngine->getRingBufferThread()->getStreamCount();
        settleAbort();
        // A step the cancel stopped on the foreground thread reports its end there.
        mEngine->getSnapshotProcessThread()->waitForIdle();
        settleAbort();
    }
    // Waits for the ending to return: a close still waiting gives up now.
    int endingStatus() {
        if (GetParam() == Ending::kStreamClose) mClock->advanceMs(2000);
        mEnding.join();
        return mEndingStatus.load();
    }
    // The job started and ended once; its state machine ended once, and so
    // that nothing reports after the stop returned, whatever comes later.
    void expectEndedOnce(uint32_t jobId) const {
        EXPECT_EQ(eventsOf(jobId, true), (std::vector<uint32_t>{0x1, 0x2}));
        const std::vector<uint32_t> events = eventsOf(jobId, false);
        EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT) +
                          count(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT),
                  1u);
    }

    // A job waits in the queue of the snapshot process thread route takes it
    // to, behind another job's step: the ending takes it out, and it ends
    // cancelled without its step ever starting, reported once; the step
    // ahead sees the cancel and ends.
    void endWithAJobQueuedBehindARunningStep(Route route, uint32_t running) {
        const uint32_t queued = running + 0x10000;
        StepGate runningGate, queuedGate;
        Job runningJob;
        runningJob.gate = &runningGate;
        runningJob.route = route;
        ASSERT_NE(startJob(running, runningJob), nullptr);
        runningGate.waitStarted();
        Job queuedJob = runningJob;
        queuedJob.gate = &queuedGate;
        ASSERT_NE(startJob(queued, queuedJob), nullptr);
        const sp<KyvSnapshotProcessThread> thread =
                route == Route::kForeground ? mEngine->getSnapshotProcessThread()
                                            : sp<KyvSnapshotProcessThread>(mEngine->getBGSnapshotProcessThread());
        ASSERT_EQ(thread->pendingCount(), 1u);
        const sp<KyvSequence> last = mManager->getSequence(queued);
        test::LogCollector log(ANDROID_LOG_WARN, "KyvRingBufferThread");

        beginEnding();
        if (GetParam() == Ending::kStreamClose) {
            settleClose(last);
            // Ended before any time passed.
            EXPECT_EQ(mManager->getNumSequences(), 0u);
        }
        EXPECT_EQ(endingStatus(), KYV_OK);
        const size_t reportedAtEnd = mHost->captureResponses().size();
        mHost->waitForReprocessIdle();

        expectStoppedInItsStep(running);
        expectEndedCancelledWithoutRunning(queued);
        EXPECT_FALSE(queuedGate.hasStarted());
        EXPECT_EQ(mManager->getNumSequences(), 0u);
        EXPECT_EQ(log.countContaining("timeout waiting for full frame close to complete"), 0u);
        if (GetParam() == Ending::kStop) {
            EXPECT_EQ(mHost->captureResponses().size(), reportedAtEnd) << "reports after stop";
        } else {
            EXPECT_EQ(thread->getInFlightCount(), 0);
        }
    }

    std::thread mEnding;
    std::atomic<int32_t> mEndingPriority{-100};
    std::atomic<int> mEndingStatus{-1};
};

TEST_P(KyvEndingCancelTest, EndOpenJobs_WithAJobQueuedBehindARunningBackgroundStep_EndsItCancelledWithoutRunning) {
    endWithAJobQueuedBehindARunningStep(Route::kBackground, 0x5A0000);
}

// The same in the foreground thread's queue, where a job waits to run its
// algorithms.
TEST_P(KyvEndingCancelTest, EndOpenJobs_WithAJobWaitingToRunItsAlgorithms_EndsItCancelledWithoutRunning) {
    endWithAJobQueuedBehindARunningStep(Route::kForeground, 0x5C0000);
}

// A job whose candidates are in their caching pass (held writing its first
// record): the ending withdraws the pass's result, the job ends cancelled
// without its step, reported once, and the pass stops before its next
// record, leaving no file. A close does not wait for the held pass.
TEST_P(KyvEndingCancelTest, EndOpenJobs_WithAJobInItsCachingPass_EndsItCancelledWithoutRunning) {
    constexpr uint32_t kJob = 0x5E0000;
    StepGate gate;
    // The ending's withdrawal of the pass's result is noted: the pass is let go after it.
    HeldLogLine pass("KyvCacheFrames", "cacheFrames: cache candidate", "KyvCaptureManager", "withdrawWaiting: ");
    // Kept here, so that the job's end does not also end the state machine,
    // whose caching front would wait for the held pass.
    sp<KyvStateMachineBase> sm;
    ASSERT_NO_FATAL_FAILURE(startJobInItsCachingPass(kJob, gate, pass, sm));
    const sp<KyvCacheThread> caching = sm->core().getCacheFrames()->getThread();
    const sp<KyvSequence> sequence = mManager->getSequence(kJob);

    beginEnding();
    if (GetParam() == Ending::kStreamClose) {
        settleClose(sequence);
        // Ended while the pass still holds its record.
        EXPECT_EQ(mManager->getSequence(kJob), nullptr);
        expectEndedCancelledWithoutRunning(kJob);
        EXPECT_TRUE(caching->isBusy());
    } else {
        // Stop waits for the pass to end: it is let go once the job was
        // cancelled and the pass's result withdrawn.
        pass.waitUntilNoted();
        EXPECT_EQ(sm->core().getState(), KYV_SM_STATE_CANCEL);
    }
    pass.release();
    caching->join();
    EXPECT_EQ(endingStatus(), KYV_OK);

    EXPECT_FALSE(caching->isCached());
    EXPECT_FALSE(gate.hasStarted());
    expectEndedCancelledWithoutRunning(kJob);
    EXPECT_EQ(mManager->getNumSequences(), 0u);
    EXPECT_EQ(cachedFramesIn(mHost->getCacheDir()), 0u);
}

// A job whose final pass waits in the reprocess thread's queue behind
// another job's (held at its first line): it ends cancelled, reported once,
// a close's before the pass ahead goes on; the job ahead ends once too.
TEST_P(KyvEndingCancelTest, EndOpenJobs_WithAFinalPassWaitingBehindAnother_EndsItCancelledReportedOnce) {
    constexpr uint32_t kAhead = 0x600000;
    constexpr uint32_t kJob = 0x610000;
    const sp<KyvReprocessThread> reprocess = mEngine->getReprocessThread();
    HeldLogLine pass("KyvReprocess", "checkState: Checking State state=4");
    StepGate ahead, waiting;
    ASSERT_NO_FATAL_FAILURE(startFinalPassBehindAnother(kAhead, kJob, pass, ahead, waiting));
    const sp<KyvSequence> sequence = mManager->getSequence(kJob);

    beginEnding();
    if (GetParam() == Ending::kStreamClose) {
        settleClose(sequence);
        // Ended while the pass ahead still holds.
        EXPECT_EQ(mManager->getSequence(kJob), nullptr);
        EXPECT_EQ(eventsOf(kAhead, true), (std::vector<uint32_t>{0x1}));
    } else {
        // Stop joins the reprocess thread after its running pass: it is let go.
        while (reprocess->isRunning()) std::this_thread::yield();
    }
    const std::vector<uint32_t> ended = eventsOf(kJob, false);
    pass.release();
    if (GetParam() == Ending::kStreamClose) {
        // The pass ahead ends its cancelled job, and the close is woken.
        reprocess->waitForIdle();
        settleAbort();
    }
    EXPECT_EQ(endingStatus(), KYV_OK);
    mHost->waitForReprocessIdle();

    if (GetParam() == Ending::kStreamClose) {
        // Nothing more of it once the pass ahead went on.
        EXPECT_EQ(eventsOf(kJob, false), ended);
    }
    const std::vector<uint32_t> events = eventsOf(kJob, false);
    EXPECT_EQ(eventsOf(kJob, true), (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_CANCEL_EVENT), 1u);
    EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT), 1u);
    EXPECT_EQ(count(events, KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT), 0u);
    expectEndedOnce(kAhead);
    EXPECT_EQ(mManager->getNumSequences(), 0u);
}

// A job's step runs on the background thread, at the lowest priority, and
// holds past the cancel: the ending raises the thread, which runs the rest
// of the step at the priority of the thread that cancelled (the stopping
// thread, or the snapshot management thread for a close) and ends the job
// once. Where the thread lives on (a close), its next job runs at its own
// priority again.
TEST_P(KyvEndingCancelTest, EndOpenJobs_WhileAJobsStepRunsInTheBackground_RaisesTheThreadUntilItEnds) {
    constexpr uint32_t kJob = 0x620000;
    constexpr uint32_t kNextJob = 0x630000;
    const sp<KyvBGSnapshotProcessThread> background = mEngine->getBGSnapshotProcessThread();
    const sp<KyvSnapshotProcessThread> foreground = mEngine->getSnapshotProcessThread();
    const int32_t normal = mEngine->getSnapshotManagementThread()->getPriority();
    if (!test::mayRaisePriority(background->getPriority(), normal)) {
        GTEST_SKIP() << "this process may not raise a thread's priority";
    }
    StepGate gate(true);
    ASSERT_TRUE(startJob(kJob, gate));
    gate.waitStarted();
    ASSERT_EQ(gate.priorityAtStart(), background->getPriority());
    const sp<KyvSequence> sequence = mManager->getSequence(kJob);

    beginEnding();
    if (GetParam() == Ending::kStreamClose) {
        // The cancel the close posted was handled: it began with the cancel
        // state and raised the thread before its handler returned.
        const sp<KyvStateMachineBase> sm = sequence->getStateMachines().front();
        while (sm->core().getState() != KYV_SM_STATE_CANCEL) std::this_thread::yield();
        mEngine->getSnapshotManagementThread()->waitForIdle();
    } else {
        // The foreground thread stops just before the background one: the
        // jobs were cancelled by then.
        while (foreground->isRunning()) std::this_thread::yield();
    }
    gate.release();
    if (GetParam() == Ending::kStreamClose) {
        background->waitForIdle();
        settleAbort();
    }
    EXPECT_EQ(endingStatus(), KYV_OK);

    const int32_t cancelling = GetParam() == Ending::kStop ? mEndingPriority.load() : normal;
    EXPECT_EQ(gate.priorityAtRelease(), cancelling);
    expectStoppedInItsStep(kJob);
    EXPECT_EQ(mManager->getNumSequences(), 0u);
    if (GetParam() == Ending::kStop) return;

    StepGate next;
    ASSERT_TRUE(startJob(kNextJob, next));
    next.waitStarted();
    EXPECT_EQ(next.priorityAtStart(), background->getPriority());
    cancelJob(kNextJob);
    background->waitForIdle();
    settleAbort();
    expectStoppedInItsStep(kNextJob);
}

INSTANTIATE_TEST_SUITE_P(Endings, KyvEndingCancelTest, ::testing::Values(Ending::kStop, Ending::kStreamClose),
                         endingName);

// The machine-learning thread runs at the lowest priority, and the engine's
// stop waits for it to handle its stop message and to end. From the stop on
// it runs at the stopping thread's priority: held as it handles that
// message, it runs at that priority there, and the stop returns once it is
// let go.
TEST_F(KyvBackgroundStepCancelTest, Stop_WhileTheMachineLearningThreadHandlesItsStop_RunsItAtTheStoppingThreadsPriority) {
    const sp<KyvMlFrameworkThread> ml = mEngine->getMlFrameworkThread();
    ASSERT_NE(ml, nullptr);
    const int32_t normal = mEngine->getSnapshotManagementThread()->getPriority();
    ASSERT_GT(ml->getPriority(), normal);
    if (!test::mayRaisePriority(ml->getPriority(), normal)) GTEST_SKIP() << "this process may not raise a thread's priority";
    test::ScopedDebugMask mask(gKyvLogDD.load(), KYV_LOGML_THREAD);
    HeldLogLine handling("KyvMlFrameworkThread", "onMessageReceived: Message stop");
    std::atomic<int32_t> stoppingPriority{-100};
    std::atomic<int> status{-1};

    std::thread stopping([&] {
        androidSetThreadPriority(0, normal);
        stoppingPriority.store(androidGetThreadPriority(0));
        status.store(mEngine->stop());
    });
    handling.waitUntilHeld();
    const int32_t held = handling.priorityWhenLogged();
    handling.release();
    stopping.join();

    EXPECT_EQ(status.load(), KYV_OK);
    EXPECT_EQ(held, stoppingPriority.load());
    EXPECT_EQ(mEngine->getMlFrameworkThread(), nullptr);
}

}  // namespace
}  // namespace kyv
