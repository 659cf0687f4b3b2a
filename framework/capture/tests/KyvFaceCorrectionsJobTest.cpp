// End-to-end tests of the corrections on faces through KyvEngine::setEvents on the simulated host with metadata-only faces: the flash shot with its red-eye correction, and blink avoidance in a NORMAL job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvJobFixture.h"
#include "KyvEventHandlerThread.h"
#include "KyvFaceTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

constexpr uint32_t kFaceJobId = 0x70000;

// A fresh engine on a 1280 x 960 camera whose faces come from the capture
// results only; redEye: the host draws eyes and takes the flash frame.
class KyvFaceCorrectionsJobTest : public ::testing::Test, public test::JobFixture {
protected:
    KyvFaceCorrectionsJobTest() : JobFixture(kFaceJobId, Settle(), 1280, 960) {}
    void begin(bool redEye, float lux = 250.0f) {
        KyvSimulatedHost::Options options = mHost->getOptions();
        options.redEye = redEye;
        options.lux = lux;
        mEngine.reset();
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
        mConfig = test::productWithFaceSection(
                R"({"instance-type": "metadata-only", "vendor-tag-platform": "codeaurora"})");
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(mEngine->start("0", mHost->makeCharacteristics(), "0", false, KyvSimulatedHost::sensorInfoJson()),
                  0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
        mStarted = true;
    }
    void TearDown() override {
        if (!mStarted) return;
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    void streamUntilTheJobEnds() {
        for (int i = 0; i < 20 && !jobEnded(); ++i) frames(6);
        ASSERT_TRUE(jobEnded());
    }
    // One flash shot: its flash frame, and its two pictures, the red-eye
    // correction's with dark pupils and the flash shot's with red ones.
    void expectFlashFrameCorrected();
    static bool reports(const std::vector<uint32_t>& events, uint32_t event) {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    bool mStarted = false;
};

struct JpegPupil {
    double meanY = 0.0;
    double meanCr = 0.0;
};

// Mean luma, and mean Cr of the chroma samples covering them, of the pixels
// of the decoded picture within radius of (cx, cy).
JpegPupil pupilOf(const imaging_test::Decoded& picture, int32_t cx, int32_t cy, int32_t radius) {
    JpegPupil out;
    const int32_t lumaStride = tjPlaneWidth(0, picture.width, picture.subsamp);
    const int32_t chromaStride = (picture.width + 1) / 2;
    int32_t n = 0;
    for (int32_t y = cy - radius; y <= cy + radius; ++y) {
        for (int32_t x = cx - radius; x <= cx + radius; ++x) {
            if (std::hypot(x - cx, y - cy) > radius) continue;
            out.meanY += picture.y[static_cast<size_t>(y) * lumaStride + x];
            out.meanCr += picture.v[static_cast<size_t>(y / 2) * chromaStride + x / 2];
            ++n;
        }
    }
    out.meanY /= n;
    out.meanCr /= n;
    return out;
}

// The capture decision reads the switches only: a flash shot runs its red-eye
// correction whatever the scene's lux (the lux is weighed by the flash mode's
// setter and, in flash mode On, by the scene classifier).
TEST_F(KyvFaceCorrectionsJobTest, DoSnapshot_WhenFlashWithRedEyes_TakesOneFlashFrameAndCorrectsItsPupils) {
    for (const float lux : {20.0f, 250.0f}) {
        SCOPED_TRACE(::testing::Message() << lux << " lux");
        if (mStarted) TearDown();
        mStarted = false;
        begin(true, lux);
        expectFlashFrameCorrected();
    }
}

void KyvFaceCorrectionsJobTest::expectFlashFrameCorrected() {
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
    snapshot("FLASH");
    streamUntilTheJobEnds();

    // One flash frame asked, tagged with the flash state machine's job and instance.
    EXPECT_EQ(mHost->countCalls("onFullFrameRequest"), 1u);
    int64_t flashFrame = 0;
    for (const auto& result : mHost->frameResults()) {
        if (result.requestedFrames != 0) flashFrame = result.frameNumber;
    }
    ASSERT_NE(flashFrame, 0);
    for (int32_t type : {KYV_CAPTURE_FLASH, KYV_CAPTURE_RED_EYE}) {
        const std::vector<uint32_t> events = eventsOfType(type);
        for (uint32_t event : {0x4u, 0x10u, 0x20u, 0x40u, 0x80u}) {
            EXPECT_TRUE(reports(events, event)) << "type " << type << " event 0x" << std::hex << event;
        }
        EXPECT_FALSE(reports(events, 0x400u)) << type;
    }
    EXPECT_EQ(log.countContaining("Process Algorithm: FlashEyesConfig - result 0"), 1u);

    // Of the two pictures, the red-eye correction's has the flash frame's
    // pupils dark and grey; the flash shot's keeps them red. (The picture's
    // chroma has a quarter of the pixels: the pupils' rims mix with the iris.)
    const camera_face_t face = mHost->faceOf(flashFrame);
    int32_t corrected = 0;
    int32_t red = 0;
    for (const std::string& file : mHost->jpegFiles()) {
        const std::vector<uint8_t> jpeg = imaging_test::readFile(file);
        imaging_test::Decoded picture;
        ASSERT_TRUE(imaging_test::decode(jpeg.data(), jpeg.size(), picture));
        ASSERT_EQ(picture.width, 1280);
        const JpegPupil left = pupilOf(picture, face.left_eye[0], face.left_eye[1], 4);
        const JpegPupil right = pupilOf(picture, face.right_eye[0], face.right_eye[1], 4);
        if (left.meanCr > 160 && right.meanCr > 160) ++red;
        if (left.meanCr < 145 && right.meanCr < 145 && left.meanY <= 60 && right.meanY <= 60) ++corrected;
    }
    EXPECT_EQ(corrected, 1);
    EXPECT_EQ(red, 1);
}

// A bright flash shot keeps its red-eye correction too: where the picture
// shows no face the correction fails, and the flash shot's picture stays.
TEST_F(KyvFaceCorrectionsJobTest, DoSnapshot_WhenABrightFlashShotShowsNoFace_OnlyTheRedEyeStepFails) {
    begin(false, 250.0f);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
    snapshot("FLASH");
    streamUntilTheJobEnds();

    const std::vector<uint32_t> flash = eventsOfType(KYV_CAPTURE_FLASH);
    EXPECT_TRUE(reports(flash, 0x80u));
    EXPECT_TRUE(reports(flash, 0x8u));
    EXPECT_FALSE(reports(flash, 0x400u));
    const std::vector<uint32_t> redEye = eventsOfType(KYV_CAPTURE_RED_EYE);
    EXPECT_TRUE(reports(redEye, 0x40u));
    EXPECT_TRUE(reports(redEye, 0x400u));
    EXPECT_TRUE(reports(redEye, 0x100u));
    EXPECT_EQ(log.countContaining("Algorithm Error(7) sm(Red Eye Correction State Machine) alg(FlashEyesConfig)"), 1u);
    EXPECT_EQ(mHost->jpegFiles().size(), 1u);
}

TEST_F(KyvFaceCorrectionsJobTest, DoSnapshot_WhenNormalWithBlinks_BlinkAvoidanceTakesAnOpenEyedFrame) {
    struct Case {
        const char* name;
        bool blinkNearTheTouch;
        const char* result;
    };
    const Case cases[] = {
            {"closed eyes near the touch", true, "Process Algorithm: BlinkAvoidanceConfig - result 0"},
            {"eyes open throughout", false, "Process Algorithm: BlinkAvoidanceConfig - result 17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (mStarted) TearDown();
        mStarted = false;
        begin(false);
        // One picture out of blink avoidance: the product asks five output
        // buffers of which the adapter fills the first, and the composition
        // after it refuses five inputs with one record.
        mEngine->getConfig()->getStateMachineConfig()->blinkAvoidanceConfig.framesRequired = 1;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");
        mHost->setBlinking(c.blinkNearTheTouch);
        snapshot("NORMAL");
        // The job's picture (the reference) takes a frame up to 100 ms after
        // the touch; the window after the shot opens then: the eyes open
        // between the two.
        frames(3);
        mHost->setBlinking(false);
        streamUntilTheJobEnds();

        EXPECT_EQ(log.countContaining(c.result), 1u);
        const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_BLINK_AVOIDANCE);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), 0x4u);
        // The composition goes on with the open-eyed frame, or with the
        // reference the adapter kept (conditionally failed): either way the
        // chain ends.
        EXPECT_TRUE(reports(events, 0x80u));
        EXPECT_FALSE(reports(events, 0x400u));
        // The job's state machines hold full frames while they collect and
        // process; the camera always had a free buffer to write the next one.
        EXPECT_EQ(mHost->fullFrameStalls(), 0);
    }
}

}  // namespace
}  // namespace kyv
