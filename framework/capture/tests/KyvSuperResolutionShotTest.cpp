// End-to-end tests of the super-resolution shot through KyvEngine::setEvents on a zoomed simulated host: the burst, its sharpness, the merge and its block in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgMorphoSuperResolutionConfig.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvJobFixture.h"
#include "KyvEventHandlerThread.h"
#include "KyvMorphoSuperResolutionMetaBlock.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStateMachineSuperResolution.h"
#include "KyvStatus.h"
#include "KyvVendorDataReader.h"
#include "Kyv_SRConfig_t.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0x70000;

// The super-resolution state machine counting the frames it scores.
class CountingSR : public KyvStateMachineSuperResolution {
public:
    using KyvStateMachineSuperResolution::KyvStateMachineSuperResolution;
    int32_t calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (frame != nullptr) ++mScored[frame->getTimestamp()];
        }
        return KyvStateMachineSuperResolution::calcSharpness(frame, sharpness);
    }
    int32_t processRequestFilters() override {
        minMergeFrames.store(getMinRequiredFrameCount());
        const int32_t status = KyvStateMachineSuperResolution::processRequestFilters();
        candidates.store(static_cast<int32_t>(getCandidateFrames().size()));
        return status;
    }
    std::map<int64_t, int> scored() {
        std::lock_guard<std::mutex> lock(mLock);
        return mScored;
    }
    std::atomic<int32_t> minMergeFrames{0};
    std::atomic<int32_t> candidates{0};  // the frames selected for the merge

private:
    std::mutex mLock;
    std::map<int64_t, int> mScored;
};

// A started engine streaming a camera zoomed to 2x; each job of the shot
// gets the counting super-resolution state machine.
class KyvSuperResolutionShotTest : public ::testing::Test, public test::JobFixture {
protected:
    KyvSuperResolutionShotTest() : JobFixture(kJobId, settleEachFrame(), 256, 192) {
        mEngine.reset();
        KyvSimulatedHost::Options options = mHost->getOptions();
        options.zoomRatio = 2.0f;
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
    }
    // Three rounds over the job threads, the background snapshot process
    // thread among them, after every frame.
    static Settle settleEachFrame() {
        Settle options;
        options.rounds = 3;
        options.bgSnapshotProcess = true;
        options.afterEachFrame = true;
        return options;
    }
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
        ASSERT_EQ(mEngine->reprocessOpen("0"), KYV_OK);
        mEngine->getSnapshotManagementThread()->getCaptureManager()->setStateMachineFactory(
                [this](const Kyv_state_machine_def_t& def, int32_t instance,
                       KyvSequence* sequence) -> sp<KyvStateMachineBase> {
                    if (def.feature != KYV_CAPTURE_SUPER_RESOLUTION) return nullptr;
                    auto sm = sp<CountingSR>::make(instance, sequence, def.algParams);
                    std::lock_guard<std::mutex> lock(mLock);
                    mStateMachine = sm;
                    return sm;
                });
    }
    void TearDown() override {
        mEngine->reprocessClose("0");
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    // Touch, a snapshot of the scene at zoom 2 (with a manual exposure when
    // given), then frames until the job ends.
    void shoot(int64_t manualExposureNs = 0) {
        std::string manual;
        if (manualExposureNs > 0) {
            manual = ",\"expTime\":" + std::to_string(manualExposureNs) + ",\"sensitivity\":400,\"boost\":100";
        }
        snapshot("SUPER_RESOLUTION", "2.0", manual);
        for (int i = 0; i < 120 && !jobEnded(); ++i) frames(1);
    }
    sp<CountingSR> stateMachine() {
        std::lock_guard<std::mutex> lock(mLock);
        return mStateMachine;
    }

    std::mutex mLock;
    sp<CountingSR> mStateMachine;
};

TEST_F(KyvSuperResolutionShotTest, DoSnapshot_WhenZoomedStreaming_MergesTheSharpestFramesIntoThePicture) {
    mEngine->getConfig()->setSuperResolutionMode(KYV_MODE_ON);
    shoot();
    ASSERT_TRUE(jobEnded());
    ASSERT_NE(stateMachine(), nullptr);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_SUPER_RESOLUTION);
    for (uint32_t event : {0x4u, 0x10u, 0x20u, 0x40u, 0x80u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), event), 1)
                << std::hex << event << " in " << ::testing::PrintToString(events);
    }
    // Streamed frames only: no frame was asked of the camera.
    EXPECT_EQ(mHost->countCalls("onFullFrameRequest"), 0u);
    // Each frame examined was scored once.
    const std::map<int64_t, int> scored = stateMachine()->scored();
    ASSERT_FALSE(scored.empty());
    for (const auto& [ts, count] : scored) EXPECT_EQ(count, 1) << ts;

    // The picture is written; the merge's block stays with the plug-in (the
    // adapter hands on no vendor data), and at least "min-merge-frames"
    // frames went to the merge.
    const std::vector<std::string> files = mHost->jpegFiles();
    ASSERT_FALSE(files.empty());
    std::ifstream in(files.back(), std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    test::JpegHeaderParts parts;
    ASSERT_TRUE(test::jpegHeaderParts(jpeg, parts));
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    ASSERT_EQ(KyvVendorDataReader::parseApp6(parts.app6.data(), parts.app6.size(), blocks), 0);
    for (const auto& block : blocks) EXPECT_NE(block.id, KyvMorphoSuperResolutionMetaBlock::kId);
    ASSERT_GT(stateMachine()->minMergeFrames.load(), 0);
    EXPECT_GE(stateMachine()->candidates.load(), stateMachine()->minMergeFrames.load());
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
}

TEST_F(KyvSuperResolutionShotTest, DoSnapshot_WhenTheManualExposureIsLong_AsksTheCameraForOneTaggedStack) {
    mEngine->getConfig()->setSuperResolutionMode(KYV_MODE_ON);
    const int64_t threshold =
            mEngine->getConfig()->getStateMachineConfig()->superResolutionConfig.streamingCapExposureThresholdNs;
    ASSERT_GT(threshold, 0);
    shoot(threshold + 10 * kMs);
    ASSERT_TRUE(jobEnded());
    std::vector<std::string> requests;
    for (const auto& call : mHost->calls()) {
        if (call.operation == "onFullFrameRequest") requests.push_back(call.detail);
    }
    ASSERT_EQ(requests.size(), 1u) << ::testing::PrintToString(requests);
    EXPECT_EQ(requests[0], "0 frames=6");
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_SUPER_RESOLUTION);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x20u), 1) << ::testing::PrintToString(events);
}

}  // namespace
}  // namespace kyv
