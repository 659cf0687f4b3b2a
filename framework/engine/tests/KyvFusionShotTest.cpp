// End-to-end tests of the colour/mono fusion shots through KyvEngine::setEvents on the simulated host with a monochrome second camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KyvShotFixture.h"

namespace kyv {
namespace {

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0xA0000;
constexpr uint32_t kFusionBlockId = 0x08001102;

std::string monoDocument() {
    std::ifstream in(KYV_MONO_PRODUCT_CONFIG, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The document with the first occurrence of from after marker replaced by to.
std::string edited(std::string document, const std::string& marker, const std::string& from, const std::string& to) {
    const size_t section = document.find(marker);
    const size_t at = section == std::string::npos ? std::string::npos : document.find(from, section);
    if (at != std::string::npos) document.replace(at, from.size(), to);
    return document;
}

// The mono product without the PS/CS section: a FUSION_LOW_LIGHT snapshot
// stays a low-light fusion (with both sections it becomes PS/CS fusion).
std::string lowLightFusionDocument() {
    return edited(monoDocument(), "\"pscs-fusion\"", "\"enable\": true", "\"enable\": false");
}

class KyvFusionShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    // Each frame settles, the background snapshot process thread included.
    KyvFusionShotTest() {
        mExtraThreads = kBgSnapshotProcessThread;
        mSettleEachFrame = true;
    }
    void start(const std::string& document, bool reprocessAllowed = false, float lux = 250.0f) {
        KyvSimulatedHost::Options options;
        options.lux = lux;
        options.previewWidth = 64;
        options.previewHeight = 48;
        // The fusion registers frames of at least 640 x 480.
        options.fullWidth = 640;
        options.fullHeight = 480;
        options.stereo = "synthetic";
        options.mono = true;
        replaceHost(options);
        ASSERT_TRUE(mHost->isValid());
        mConfig = document;
        // The final pictures go through the host's reprocessing with their vendor data.
        ASSERT_NO_FATAL_FAILURE(openShotSession(reprocessAllowed, true));
    }
    void TearDown() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
    }
    static std::string touch(int64_t timestamp) {
        return test::touchRecord(timestamp, 320, 240);
    }
    static std::string doSnapshot(const char* scene, int64_t touchUpTime) {
        return test::snapshotRequest(kJobId, touchUpTime, scene);
    }
    // Streams, touches and takes the snapshot; more frames follow. With
    // appLocks the app locks exposure and white balance on its streams from
    // the touch on, as an app does for a capture after the touch. The
    // touch-up time.
    int64_t shoot(const char* scene, int after, bool appLocks = false) {
        const std::vector<int64_t> timestamps = frames(18);
        const int64_t touchUp = timestamps.back();
        send("TouchDown", touch(touchUp - 60 * kMs));
        if (appLocks) mHost->setStreamedLocks(true);
        send("TouchUp", touch(touchUp));
        send("DoSnapshot", doSnapshot(scene, touchUp));
        frames(after);
        return touchUp;
    }
    std::vector<KyvSimulatedHost::CaptureResponse> jobResponses() const {
        std::vector<KyvSimulatedHost::CaptureResponse> responses;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == kJobId) responses.push_back(response);
        }
        return responses;
    }
    std::vector<uint32_t> eventsOfType(int32_t type) const { return responseEvents(kJobId, type); }
    // Frames asked of the host per camera ("0 frames=5" details).
    int requestedFrames(const std::string& camera) const {
        int total = 0;
        for (const auto& call : mHost->calls()) {
            if (call.operation != "onFullFrameRequest" || call.detail.rfind(camera + " frames=", 0) != 0) continue;
            total += std::stoi(call.detail.substr(camera.size() + 8));
        }
        return total;
    }
    void expectCompleted(int32_t type) const {
        const auto responses = jobResponses();
        ASSERT_FALSE(responses.empty());
        EXPECT_EQ(responses.front().event, 0x1u);
        EXPECT_EQ(responses.back().event, 0x2u);
        const std::vector<uint32_t> events = eventsOfType(type);
        for (uint32_t reported : {0x4u, 0x10u, 0x20u, 0x80u}) {
            EXPECT_EQ(std::count(events.begin(), events.end(), reported), 1)
                    << std::hex << reported << " " << ::testing::PrintToString(events);
        }
        for (uint32_t failure : {0x100u, 0x200u, 0x400u, 0x800u}) {
            EXPECT_EQ(std::count(events.begin(), events.end(), failure), 0) << std::hex << failure;
        }
    }
    // The metadata block ids of the job's final picture requests, one list each.
    std::vector<std::vector<uint32_t>> finalBlockIds() const {
        std::vector<std::vector<uint32_t>> ids;
        for (const auto& request : mHost->finalRequests()) {
            if (request.jobId == kJobId) ids.push_back(request.blockIds);
        }
        return ids;
    }
    bool finalRequestHoldsFusionBlock() const {
        for (const auto& ids : finalBlockIds()) {
            if (std::count(ids.begin(), ids.end(), kFusionBlockId) > 0) return true;
        }
        return false;
    }
};

TEST_F(KyvFusionShotTest, DoSnapshot_WhenFusionLowLight_FusesLockedPairsOfBothCameras) {
    start(lowLightFusionDocument());
    shoot("FUSION_LOW_LIGHT", 30);

    expectCompleted(KYV_CAPTURE_LOW_LIGHT_FUSION);
    // N + 2 new frames of each camera, N from the fusion row of the scene's lux.
    const int key = requestedFrames("0");
    EXPECT_GE(key, 4);
    EXPECT_EQ(requestedFrames(KyvSimulatedHost::kAltCameraId), key);
    EXPECT_TRUE(finalRequestHoldsFusionBlock()) << ::testing::PrintToString(finalBlockIds());
    EXPECT_FALSE(mHost->jpegFiles().empty());
}

TEST_F(KyvFusionShotTest, DoSnapshot_WhenLowLightOnTheMonoProduct_MergesThenFuses) {
    start(monoDocument());
    shoot("LOW_LIGHT", 30);

    const auto responses = jobResponses();
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.front().scene, KYV_SCENE_PSCS_FUSION);
    expectCompleted(KYV_CAPTURE_PSCS_FUSION);
    EXPECT_EQ(requestedFrames(KyvSimulatedHost::kAltCameraId), requestedFrames("0"));
    EXPECT_TRUE(finalRequestHoldsFusionBlock()) << ::testing::PrintToString(finalBlockIds());
}

// In the dark the stabiliser's row of the scene's lux asks for more frames
// (6 up to 10 lux, 5 up to 40, 4 up to 100, 3 above): the product's burst
// holds them, so the merge takes the row's frames and the fusion follows.
TEST_F(KyvFusionShotTest, DoSnapshot_WhenLowLightOnTheMonoProductInTheDark_MergesTheRowsFramesThenFuses) {
    constexpr uint32_t kMergeBlockId = 0x08001210;
    const struct {
        float lux;
        int rowFrames;
    } cases[] = {{5.0f, 6}, {20.0f, 5}, {60.0f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lux " + std::to_string(c.lux));
        ASSERT_NO_FATAL_FAILURE(start(monoDocument(), false, c.lux));
        shoot("LOW_LIGHT", 30);

        expectCompleted(KYV_CAPTURE_PSCS_FUSION);
        // Without reprocessing the filter asks two pairs more than it needs.
        EXPECT_EQ(requestedFrames("0"), c.rowFrames + 2);
        bool merged = false;
        for (const auto& ids : finalBlockIds()) merged |= std::count(ids.begin(), ids.end(), kMergeBlockId) > 0;
        EXPECT_TRUE(merged) << ::testing::PrintToString(finalBlockIds());
        EXPECT_TRUE(finalRequestHoldsFusionBlock()) << ::testing::PrintToString(finalBlockIds());
        closeShotSession();
    }
}

TEST_F(KyvFusionShotTest, DoSnapshot_WhenFusionLowLightReprocesses_FusesStreamedPairsTheHostReprocessed) {
    start(edited(lowLightFusionDocument(), "\"lowlight-fusion\"", "\"use-reprocess\": false",
                 "\"use-reprocess\": true"),
          true);
    const int64_t touchUp = shoot("FUSION_LOW_LIGHT", 40, true);

    expectCompleted(KYV_CAPTURE_LOW_LIGHT_FUSION);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_LOW_LIGHT_FUSION);
    for (uint32_t reprocess : {0x1000u, 0x2000u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), reprocess), 1) << std::hex << reprocess;
    }
    // The pairs come from the streams: nothing is asked of the host.
    EXPECT_EQ(requestedFrames("0"), 0);
    EXPECT_EQ(requestedFrames(KyvSimulatedHost::kAltCameraId), 0);
    // Each camera's pairs go through the host's reprocessing with
    // high-quality edge and noise reduction and come back tagged for the
    // capture: frames the app locked after the touch.
    std::map<std::string, std::vector<int64_t>> returned;
    for (const auto& answer : mHost->reprocessReturns()) {
        EXPECT_EQ(answer.tag & 0x7FFF0000, static_cast<int32_t>(kJobId));
        EXPECT_EQ(answer.edgeMode, 2);
        EXPECT_EQ(answer.noiseReductionMode, 2);
        EXPECT_GT(answer.timestamp, touchUp);
        returned[answer.cameraId].push_back(answer.timestamp);
    }
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_GE(returned["0"].size(), 1u);
    EXPECT_EQ(returned["0"], returned[KyvSimulatedHost::kAltCameraId]);
    EXPECT_TRUE(finalRequestHoldsFusionBlock()) << ::testing::PrintToString(finalBlockIds());
}

TEST_F(KyvFusionShotTest, Stop_WhenAFusionShotIsCollecting_EndsCleanly) {
    start(lowLightFusionDocument());
    shoot("FUSION_LOW_LIGHT", 2);
    // The engine stops (TearDown) while the ring still collects the pairs.
    EXPECT_FALSE(eventsOfType(KYV_CAPTURE_LOW_LIGHT_FUSION).empty());
}

}  // namespace
}  // namespace kyv
