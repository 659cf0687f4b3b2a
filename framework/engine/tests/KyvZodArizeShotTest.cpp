// End-to-end tests of the ZodArize shot on the simulated host: the scene decided from the analysed preview records, the focus bracket asked of the camera and stacked into one picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvCaptureFeatures.h"
#include "KyvConfig.h"
#include "KyvDataCollector.h"
#include "KyvFocusScene.h"
#include "KyvFrameSource.h"
#include "KyvCaptureManager.h"
#include "KyvLogCollector.h"
#include "KyvSceneClassifier.h"
#include "KyvShotFixture.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvSimulatedSensors.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineZodArize.h"
#include "KyvStatus.h"
#include "KyvTestFocusScene.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0xA0000;
constexpr uint16_t kShotStatusNote = 0x6420;
constexpr float kLensAtSnapshot = 10.0f;  // the app's lens position: the nearest plane

// A started engine on the product configuration, the camera looking at the
// astronaut photo at 640 x 480 (preview 320 x 240) held by a phone that
// moves as asked; ZodArize mode On. Every frame instant is followed by all
// engine threads going idle, so each frame's record is analysed and
// collected before the next.
class KyvZodArizeShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvZodArizeShotTest() : ShotFixtureBase(640, 480) {
        mSettleRounds = 3;
        mExtraThreads = kFgAnalysisThread | kLtAnalysisThread;
    }
    void begin(KyvSimulatedSensors::Motion motion, bool faces) {
        KyvSimulatedHost::Options options = mHost->getOptions();
        options.jpegPath = std::string(KYV_FOCUS_SCENES) + "/astronaut.jpg";
        options.scene = "static";
        options.previewWidth = 320;
        options.previewHeight = 240;
        replaceHost(options);
        ASSERT_TRUE(mHost->isValid());
        mHost->setStreamFaces(faces);
        mSensors = std::make_unique<KyvSimulatedSensors>(0.0f, motion);
        ASSERT_NO_FATAL_FAILURE(openShotSession());
        send("ZodarizeMode", "\"On\"");
    }
    void end() { closeShotSession(); }
    void TearDown() override { end(); }
    int64_t step() {
        mClock->advanceMs(33);
        mSensors->step(mEngine.get());
        const int64_t timestamp = mHost->stepFrame(mEngine.get()).timestamp;
        settle();
        return timestamp;
    }
    // A second of preview, then a NORMAL snapshot with the lens at the
    // nearest plane; frames go on until the job is done (at most 60).
    void shoot() {
        for (int i = 0; i < 30; ++i) mTouchUp = step();
        touchAndSnapshot(mTouchUp, "{\"jobId\":" + std::to_string(kJobId) + ",\"touchUpTime\":" +
                                           std::to_string(mTouchUp) +
                                           ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
                                           "\"focusDistance\":" + std::to_string(kLensAtSnapshot) +
                                           ",\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}");
        for (int i = 0; i < 60 && !jobDone(); ++i) step();
        ASSERT_TRUE(jobDone());
    }
    bool jobDone() const {
        for (const Response& r : mHost->captureResponses()) {
            if (r.jobId == kJobId && r.type == -1 && r.event == 0x2u) return true;
        }
        return false;
    }
    // The scene of the job's sequence events, -1 without any.
    int32_t jobScene() const {
        for (const Response& r : mHost->captureResponses()) {
            if (r.jobId == kJobId && r.type == -1) return r.scene;
        }
        return -1;
    }
    bool ranStateMachine(int32_t type) const {
        for (const Response& r : mHost->captureResponses()) {
            if (r.jobId == kJobId && r.type == type) return true;
        }
        return false;
    }
    // The records the scene test read: the collector's window of
    // "motion-duration" ms ending at the touch-up.
    std::vector<KyvAnalysisData_t> decisionWindow() const {
        const int64_t duration = mEngine->getConfig()->getStateMachineConfig()->zodArizeConfig.motionDuration * kMs;
        return mEngine->getDataCollector()->getAnalysisDataQueue(mTouchUp - duration, mTouchUp);
    }
    // Each final picture with the image-status note it carries.
    struct Picture {
        std::string status;
        imaging_test::Decoded image;
    };
    std::vector<Picture> pictures() const {
        std::vector<Picture> out;
        for (const std::string& path : mHost->jpegFiles()) {
            const std::vector<uint8_t> bytes = imaging_test::readFile(path);
            Picture picture;
            EXPECT_TRUE(imaging_test::decode(bytes.data(), bytes.size(), picture.image)) << path;
            test::JpegHeaderParts parts;
            EXPECT_TRUE(test::jpegHeaderParts(bytes, parts)) << path;
            for (const auto& note : test::jpegMakerNotes(parts.exif)) {
                if (note.id != kShotStatusNote) continue;
                picture.status.assign(note.payload.begin(), note.payload.end());
                while (!picture.status.empty() && picture.status.back() == '\0') picture.status.pop_back();
            }
            out.push_back(std::move(picture));
        }
        return out;
    }

    std::unique_ptr<KyvSimulatedSensors> mSensors;
    int64_t mTouchUp = 0;
};

// Mean squared Laplacian of each of the four planes of a luma plane (their
// seams and the border left out).
std::vector<double> planeSharpness(const uint8_t* luma, int width, int height, int stride) {
    std::vector<double> out;
    const int band = width / KyvFocusScene::kPlaneCount;
    for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
        out.push_back(focus_test::sharpnessOf(luma, stride, p * band + 12, 12, (p + 1) * band - 12, height - 12));
    }
    return out;
}

double psnr(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
    double se = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = static_cast<double>(a[static_cast<size_t>(y) * aStride + x]) -
                             b[static_cast<size_t>(y) * bStride + x];
            se += d * d;
        }
    }
    return 10.0 * std::log10(255.0 * 255.0 / std::max(se / (static_cast<double>(width) * height), 1e-9));
}

TEST_F(KyvZodArizeShotTest, DoSnapshot_WhenTheRecordsShowACloseStillScene_StacksTheFocusBracketIntoOnePicture) {
    begin(KyvSimulatedSensors::Motion::kStill, true);
    test::LogCollector composition(ANDROID_LOG_ERROR, "KyvComposition");
    shoot();

    // The best shot of the job is framed by the rule of thirds around the
    // face: the composition finds the faces of the frame's capture result by
    // the frame's camera id, and refuses to frame a picture it sees no face in.
    EXPECT_EQ(composition.lines(), std::vector<std::string>{});
    // The bracket and the job's other state machines hold full frames; the
    // camera always had a free buffer to write the next one.
    EXPECT_EQ(mHost->fullFrameStalls(), 0);

    // The decision read analysed records: about half a second of preview
    // frames, each with its device and subject motion, all still.
    const auto& zod = mEngine->getConfig()->getStateMachineConfig()->zodArizeConfig;
    const std::vector<KyvAnalysisData_t> window = decisionWindow();
    ASSERT_GE(window.size(), 10u);
    for (const KyvAnalysisData_t& record : window) {
        EXPECT_NE(record.motionScores.valid, 0) << record.timestamp;
        EXPECT_LT(record.motionScores.score, zod.subjectMotionScore) << record.timestamp;
        EXPECT_LT(record.camMotion.anyMotionCount, zod.deviceMotionCount) << record.timestamp;
    }
    EXPECT_EQ(jobScene(), KYV_SCENE_ZODARIZE);
    ASSERT_TRUE(ranStateMachine(KYV_CAPTURE_ZODARIZE));

    // The bracket asked of the camera: autofocus off, the lens where it is,
    // then each further distance of the section, then back.
    std::map<float, int> asked;
    for (const Kyv_CaptureRequest_t& request : mHost->fullFrameRequestSettings()) {
        EXPECT_EQ(request.afModeSet, 1);
        EXPECT_EQ(request.afMode, 0);
        EXPECT_EQ(request.aeLock, 1);
        ASSERT_EQ(request.focusDistanceSet, 1);
        ++asked[request.focusDistance];
    }
    const std::vector<float>& distances = zod.lensFocusDistance;
    ASSERT_EQ(distances.size(), 4u);
    ASSERT_EQ(distances[0], kLensAtSnapshot);
    EXPECT_EQ(asked, (std::map<float, int>{{distances[0], 2},
                                           {distances[1], zod.framesToRequest},
                                           {distances[2], zod.framesToRequest},
                                           {distances[3], zod.framesToRequest}}));

    // One picture of the stack, all four frames merged.
    const std::vector<Picture> all = pictures();
    const Picture* stacked = nullptr;
    for (const Picture& picture : all) {
        if (picture.status.find("ZodArize") == std::string::npos) continue;
        EXPECT_EQ(stacked, nullptr) << "a second ZodArize picture";
        stacked = &picture;
    }
    ASSERT_NE(stacked, nullptr) << ::testing::PrintToString(mHost->jpegFiles());
    EXPECT_EQ(stacked->status, "Scene: NORMAL->ZODARIZE|ZodArize: AlgResult: OK, 4/4");
    const int w = stacked->image.width, h = stacked->image.height;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);

    // Each plane as sharp as in the bracket frame focused on it, so sharper
    // across the planes than any bracket frame, and nearer the scene all in
    // focus than any of them.
    const std::vector<double> merged = planeSharpness(stacked->image.y.data(), w, h, w);
    const sp<KyvPixelFrameData> still = KyvFrameSource(mHost->getOptions().jpegPath).renderStill(w, h);
    ASSERT_NE(still, nullptr);
    std::vector<double> best(KyvFocusScene::kPlaneCount, 0.0);
    double bestPsnr = 0.0;
    for (float d : distances) {
        Kyv_CaptureRequest_t settings;
        settings.afModeSet = settings.focusDistanceSet = 1;
        settings.afMode = 0;
        settings.focusDistance = d;
        const sp<KyvPixelFrameData> frame = mHost->renderFullFrame(settings, 1);
        ASSERT_NE(frame, nullptr);
        const uint8_t* luma = frame->getLumaBuffer()->getData();
        const std::vector<double> single = planeSharpness(luma, w, h, frame->getStride());
        int behind = 0;
        for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
            best[p] = std::max(best[p], single[p]);
            if (single[p] < 0.5 * merged[p]) ++behind;
        }
        EXPECT_GE(behind, 2) << "focus " << d;
        bestPsnr = std::max(bestPsnr, psnr(luma, frame->getStride(), still->getLumaBuffer()->getData(),
                                           still->getStride(), w, h));
    }
    for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
        EXPECT_GE(merged[p], 0.9 * best[p]) << "plane " << p;
    }
    const double stackPsnr =
            psnr(stacked->image.y.data(), w, still->getLumaBuffer()->getData(), still->getStride(), w, h);
    EXPECT_GE(stackPsnr, bestPsnr + 3.0) << "stack " << stackPsnr << " dB, best frame " << bestPsnr << " dB";
}

// The ZodArize bracket, like the exposure brackets, holds the classifier's
// dynamic-range voting while it goes through its frames and leaves the vote
// history as it was.
TEST_F(KyvZodArizeShotTest, DoSnapshot_WhenTheFocusBracketIsProcessed_HoldsTheDynamicRangeVotingOnlyMeanwhile) {
    begin(KyvSimulatedSensors::Motion::kStill, true);
    mEngine->getConfig()->setHdrMode(KYV_MODE_OFF);  // the preview votes nothing of its own
    const std::shared_ptr<KyvSceneClassifier> classifier = mEngine->getSceneClassifier();
    ASSERT_NE(classifier, nullptr);
    std::mutex builtLock;
    sp<test::VoteWatching<KyvStateMachineZodArize>> zod;
    mEngine->getSnapshotManagementThread()->getCaptureManager()->setStateMachineFactory(
            [&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence) -> sp<KyvStateMachineBase> {
                if (def.feature != KYV_CAPTURE_ZODARIZE) return kyvConstructStateMachine(def, instance, sequence);
                std::lock_guard<std::mutex> lock(builtLock);
                zod = sp<test::VoteWatching<KyvStateMachineZodArize>>::make(instance, sequence, def.algParams);
                return zod;
            });
    shoot();

    std::lock_guard<std::mutex> lock(builtLock);
    ASSERT_NE(zod, nullptr);
    EXPECT_EQ(zod->seen(), (std::vector<test::VoteSeen>{{KyvSceneClassifier::kPauseIterations, 50}}));
    EXPECT_EQ(classifier->getPauseCounter(), 0);
    EXPECT_EQ(classifier->getKyvDynamicRangeTally(), 50);
}

// The same records decide against ZodArize when they show motion, and the
// scene test refuses a scene without a close subject: the snapshot takes the
// normal path, nothing is asked of the camera.
TEST_F(KyvZodArizeShotTest, DoSnapshot_WhenTheSceneDoesNotQualify_TakesTheNormalPath) {
    struct Case {
        const char* name;
        KyvSimulatedSensors::Motion motion;
        bool faces;  // without a face or a near focus distance nothing is close
        bool moving;  // the window's records show the device moving
    };
    const Case cases[] = {{"phone shaken", KyvSimulatedSensors::Motion::kShake, true, true},
                          {"nothing close", KyvSimulatedSensors::Motion::kStill, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin(c.motion, c.faces);
        shoot();
        const std::vector<KyvAnalysisData_t> window = decisionWindow();
        ASSERT_GE(window.size(), 10u);
        const int32_t deviceMotionCount =
                mEngine->getConfig()->getStateMachineConfig()->zodArizeConfig.deviceMotionCount;
        const bool moving = std::any_of(window.begin(), window.end(), [&](const KyvAnalysisData_t& record) {
            return record.camMotion.anyMotionCount >= deviceMotionCount;
        });
        EXPECT_EQ(moving, c.moving);

        EXPECT_EQ(jobScene(), KYV_SCENE_NORMAL);
        EXPECT_FALSE(ranStateMachine(KYV_CAPTURE_ZODARIZE));
        EXPECT_TRUE(mHost->fullFrameRequestSettings().empty());
        const std::vector<Picture> all = pictures();
        ASSERT_FALSE(all.empty());
        for (const Picture& picture : all) {
            EXPECT_EQ(picture.status.rfind("Scene: NORMAL", 0), 0u) << picture.status;
            EXPECT_EQ(picture.status.find("ZODARIZE"), std::string::npos) << picture.status;
        }
        end();
    }
}

}  // namespace
}  // namespace kyv
