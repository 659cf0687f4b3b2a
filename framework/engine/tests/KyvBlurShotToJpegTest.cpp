// End-to-end test of a TEST_BLUR shot through KyvEngine::setEvents on the simulated host: the blur state machine runs its blur but makes no picture, its normal slave's picture beside a plain shot's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvConfig.h"
#include "KyvLogCollector.h"
#include "Kyv_StateMachine_config_t.h"
#include "KyvShotFixture.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"
#include "KyvVendorDataReader.h"
#include "android/log.h"

namespace kyv {
namespace {

using BlurResponse = KyvSimulatedHost::CaptureResponse;

constexpr uint32_t kBlurBlockId = 0x08001000;
// Large enough that the blur's darker borders (radius 24) leave the mean luma alone.
constexpr int32_t kBlurFrameWidth = 1280;
constexpr int32_t kBlurFrameHeight = 960;

// Fine detail of a decoded picture: the energy of its horizontal second
// differences above the encoder's noise. An edge gives two large ones;
// blurred into a ramp (as the blur's darker borders are) it gives none.
int64_t fineDetail(const imaging_test::Decoded& picture) {
    constexpr int kNoise = 4;
    int64_t sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.y.data() + static_cast<size_t>(y) * picture.width;
        for (int x = 1; x + 1 < picture.width; ++x) {
            const int curvature = row[x + 1] - 2 * row[x] + row[x - 1];
            if (curvature > kNoise || curvature < -kNoise) sum += curvature * curvature;
        }
    }
    return sum;
}

double meanLuma(const imaging_test::Decoded& picture) {
    int64_t sum = 0;
    for (uint8_t value : picture.y) sum += value;
    return picture.y.empty() ? 0.0 : static_cast<double>(sum) / static_cast<double>(picture.y.size());
}

// The product configuration with the blur feature and its algorithm switched on.
class KyvBlurShotToJpegTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvBlurShotToJpegTest() : ShotFixtureBase(kBlurFrameWidth, kBlurFrameHeight) {}

    void SetUp() override {
        // The two "test-blur" objects open with "enable": first the state
        // machine's (switched on it reads the keys of a single-frame state
        // machine), then the algorithm's.
        const char* const switchedOn[] = {
                "\"enable\": true, \"frames-required\": 1, \"request-filter-retries\": 2, "
                "\"bg-process-target\": \"normal\", \"bg-process-thresh\": 0, \"streaming-cache-enable\": false, "
                "\"pretouch-time-limit\": 200, \"sharpness-thresh\": 0.6, \"touchsharpness-thresh\": 0.4",
                "\"enable\": true",
        };
        const std::string off = "\"enable\": false";
        size_t at = 0;
        for (const char* on : switchedOn) {
            at = mConfig.find("\"test-blur\"", at);
            ASSERT_NE(at, std::string::npos);
            const size_t flag = mConfig.find(off, at);
            ASSERT_NE(flag, std::string::npos);
            mConfig.replace(flag, off.size(), on);
            at = flag;
        }
        ASSERT_NO_FATAL_FAILURE(openShotSession());
        // The NORMAL job's best shot and blink avoidance (pictures of their own)
        // have their own end-to-end tests.
        mEngine->getConfig()->getStateMachineConfig()->bestshotConfig.enable = false;
        mEngine->getConfig()->getStateMachineConfig()->blinkAvoidanceConfig.enable = false;
    }
    void TearDown() override { closeShotSession(); }
    // Plays a shot of the scene as job jobId: settled frames, the touch, the
    // snapshot and frames after it. The pictures the shot wrote.
    std::vector<std::string> shoot(const char* scene, uint32_t jobId) {
        const size_t before = mHost->jpegFiles().size();
        const int64_t touchUp = frames(18).back();
        touchAndSnapshot(touchUp, test::snapshotRequest(jobId, touchUp, scene));
        frames(12);
        const std::vector<std::string> files = mHost->jpegFiles();
        return std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(before), files.end());
    }
};

// The blur state machine runs its blur, but the blur feature has no final
// picture: its final request is not built and it ends failed (0x100). Its
// normal slave, promoted, delivers the shot's picture, as a plain shot's.
TEST_F(KyvBlurShotToJpegTest, DoSnapshot_WhenTestBlur_TheNormalSlaveDeliversThePicture) {
    constexpr uint32_t kPlainJob = 0x70000;
    constexpr uint32_t kBlurJob = 0x80000;
    const std::vector<std::string> plainFiles = shoot("NORMAL", kPlainJob);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvReprocess");
    const std::vector<std::string> blurFiles = shoot("TEST_BLUR", kBlurJob);
    ASSERT_EQ(plainFiles.size(), 1u);
    ASSERT_EQ(blurFiles.size(), 1u);

    const std::vector<BlurResponse> responses = mHost->captureResponses();
    std::vector<uint32_t> jobLevel;
    for (const auto& response : responses) {
        if (response.jobId == kBlurJob && response.type == -1) jobLevel.push_back(response.event);
    }
    EXPECT_EQ(jobLevel, (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(responseEvents(kBlurJob, KYV_CAPTURE_BLUR),
              (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x100}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"constructJpegRequest: Unsupported state machine: 0x1c",
                                                        "addFrame: unable to construct JPEG reprocess request"}));
    const std::vector<uint32_t> slave = responseEvents(kBlurJob, KYV_CAPTURE_NORMAL);
    ASSERT_FALSE(slave.empty());
    EXPECT_EQ(slave.back(), 0x8u) << ::testing::PrintToString(slave);
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);

    // The picture is the slave's, as sharp as the plain shot's.
    imaging_test::Decoded plain, picture;
    const std::vector<uint8_t> plainJpeg = imaging_test::readFile(plainFiles[0]);
    const std::vector<uint8_t> blurJpeg = imaging_test::readFile(blurFiles[0]);
    ASSERT_TRUE(imaging_test::decode(plainJpeg.data(), plainJpeg.size(), plain));
    ASSERT_TRUE(imaging_test::decode(blurJpeg.data(), blurJpeg.size(), picture));
    ASSERT_EQ(picture.width, plain.width);
    ASSERT_EQ(picture.height, plain.height);
    EXPECT_GE(fineDetail(picture) * 2, fineDetail(plain));
    EXPECT_NEAR(meanLuma(picture), meanLuma(plain), 3.0);
    test::JpegHeaderParts parts;
    ASSERT_TRUE(test::jpegHeaderParts(blurJpeg, parts));
    std::string name;
    for (const auto& note : test::jpegMakerNotes(parts.exif)) {
        if (note.id == 0x64D0) name.assign(note.payload.begin(), note.payload.end());
    }
    EXPECT_EQ(name.rfind("Normal-State-Machine", 0), 0u) << name;
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    ASSERT_EQ(KyvVendorDataReader::parseApp6(parts.app6.data(), parts.app6.size(), blocks), 0);
    EXPECT_TRUE(std::none_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.id == kBlurBlockId; }));
}

}  // namespace
}  // namespace kyv

