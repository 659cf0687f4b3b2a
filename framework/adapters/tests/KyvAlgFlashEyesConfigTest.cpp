// Tests of the flash-eye adapter: the faces it asks for and hands to the plug-in, corrected red eyes, and the plug-in's warnings as failures.
#include "KyvAlgFlashEyesConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFaceTestSupport.h"
#include "KyvFlashEyesTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvSequence.h"
#include "android/log.h"

namespace kyv {
namespace {

using flash_test::FaceSpec;

// Runs the flash-eye adapter on painted portraits and checks the status codes, log lines, faces
// and pixels that come out. The fixture starts an engine on a product document that takes its
// faces from metadata, and load() fills an adapter with one input, one output and a frame record
// whose capture result reports the faces. One test swaps in face utilities that record the lookup,
// while the others use the adapter's own. The engine is started before the TestCapture that owns
// the adapter, and frames are added before prepare().
constexpr const char* kMetadataOnlyFaces = R"({"instance-type": "metadata-only", "vendor-tag-platform": "codeaurora"})";

// A capture result of camera "0" reporting the faces with their landmarks.
std::shared_ptr<KyvCameraMetadata> resultWithFaces(const std::vector<FaceSpec>& faces) {
    auto result = test::faceResult(2);  // full mode
    std::vector<uint8_t> scores;
    std::vector<int32_t> rects;
    std::vector<int32_t> landmarks;
    std::vector<uint8_t> blinks;
    // The four vectors run in parallel: a face adds one score, four rectangle values, six landmark
    // values and one blink byte, so two faces give 2, 8, 12 and 2 entries. An empty list leaves
    // them empty, which is how the "no face reported" case is made.
    for (const FaceSpec& f : faces) {
        scores.push_back(90);
        rects.insert(rects.end(), {f.left, f.top, f.right, f.bottom});
        // Android's layout is left eye, right eye, mouth, as x and y pairs. The mouth is only
        // approximated here by the left eye's x and the bottom edge of the face.
        landmarks.insert(landmarks.end(), {f.leftEye.x, f.leftEye.y, f.rightEye.x, f.rightEye.y, f.leftEye.x, f.bottom});
        blinks.push_back(static_cast<uint8_t>(f.blink));
    }
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, scores);
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, rects);
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks);
    result->update<uint8_t>(KYV_VENDOR_TAG_BLINK_DETECTED, blinks);
    return result;
}

// Face utilities that record the arguments of the frame lookup and answer a fixed list.
class RecordingFaceUtils : public KyvFaceUtils {
public:
    explicit RecordingFaceUtils(KyvFaceUtilsEngineIntf* engine) : KyvFaceUtils(engine) {}
    // Replaces the real lookup without calling the base, so no detection runs and the result
    // depends only on what the test put in answer.
    KyvFaceList getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                  const std::shared_ptr<const KyvCameraMetadata>& metadata, bool flagA, bool flagB,
                                  int valueA, int valueB, float angle) override {
        calls.push_back({frame, metadata, flagA, flagB, valueA, valueB, angle});
        return answer;
    }
    // The members are filled by position from the braces in getFullFrameFaces(), so their order
    // must follow its parameters. Swapping the two bools or the two ints would still compile and
    // would make the test check the wrong setting.
    struct Call {
        sp<KyvPixelFrameData> frame;
        std::shared_ptr<const KyvCameraMetadata> metadata;
        bool useDownscale, sortBySize;
        int maxFaces, downscale;
        float angle;
    };
    std::vector<Call> calls;
    KyvFaceList answer;
};

class RecordingFlashEyesConfig : public KyvAlgFlashEyesConfig {
public:
    // The base is constructed before mUtils is set, so the recording utilities take effect only
    // for calls to faceUtils() made after construction.
    RecordingFlashEyesConfig(KyvStateMachineBase* owner, std::shared_ptr<RecordingFaceUtils> utils)
        : KyvAlgFlashEyesConfig(owner, flash_test::productSettings()), mUtils(std::move(utils)) {}

protected:
    std::shared_ptr<KyvFaceUtils> faceUtils() override { return mUtils; }

private:
    std::shared_ptr<RecordingFaceUtils> mUtils;
};

class KyvAlgFlashEyesConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // An engine started on the product document with metadata-only faces, edited by edit.
    void start(const std::function<void(std::string&)>& edit = nullptr) {
        mConfig = test::productWithFaceSection(kMetadataOnlyFaces);
        // The edit has to come before init(), which is where the engine gets the document.
        if (edit) edit(mConfig);
        ASSERT_EQ(init(), 0);
        // The algorithm records are those of the session's imager.
        ASSERT_EQ(EngineFixtureBase::start(), 0);
        // The same camera id "0" keys the record, the capture result and the full frame in load().
        mEngine->getConfig()->addStream("0", KYV_STREAM_TYPE_COLOR);
    }
    // After the warning test this is a further stop(), because its loop has already stopped and
    // deinitialised the engine.
    void TearDown() override { mEngine->stop(); }
    // The adapter's lists as the chain fills them: the portrait of painted
    // as input, its record with a capture result reporting reported, one output.
    void load(const sp<KyvAlgFlashEyesConfig>& adapter, const std::vector<FaceSpec>& painted,
              const std::vector<FaceSpec>& reported) {
        mInput = flash_test::makePortrait(painted);  // a stream frame: no camera id
        mRecord = sp<KyvFrameData_t>::make("0");
        mRecord->mCaptureResults.set("0", resultWithFaces(reported));
        // The record holds the very frame that is also the adapter's input, so a test can compare
        // it with mInput by pointer.
        mRecord->mFullFrames.set("0", mInput);
        mOutput = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 640, 480, 640);
        adapter->addInputFrameData(mRecord);
        adapter->addInputFrame(mInput);
        adapter->addOutputFrame(mOutput);
    }

    // Kept in the fixture so that tests can compare pointers and pixels after the adapter has run.
    // A further load() replaces them.
    sp<KyvPixelFrameData> mInput;
    sp<KyvPixelFrameData> mOutput;
    sp<KyvFrameData_t> mRecord;
};

TEST_F(KyvAlgFlashEyesConfigTest, Prepare_AsksTheFacesWithTheOfflineDetectionSettings) {
    // Changes the limits from 10 and 4 to 5 and 2, so the values expected below can only come from
    // the document. The search needs this exact text without spaces, and the assertion stops a
    // reworded document from going through unedited.
    start([](std::string& document) {
        const std::string from = "\"max-num-faces\":10,\"downscale-factor\":4";
        const size_t at = document.find(from);
        ASSERT_NE(at, std::string::npos);
        document.replace(at, from.size(), "\"max-num-faces\":5,\"downscale-factor\":2");
    });
    test::TestCapture capture(mEngine.get());
    auto utils = std::make_shared<RecordingFaceUtils>(mEngine.get());
    const FaceSpec face = flash_test::faceAt(245, 200);
    utils->answer = std::make_shared<std::vector<camera_face_t>>(1, flash_test::cameraFace(face));
    const auto adapter = sp<RecordingFlashEyesConfig>::make(capture.stateMachine.get(), utils);
    ASSERT_NE(adapter->getWrapper(), nullptr);
    load(adapter, {face}, {face});

    EXPECT_EQ(adapter->prepare(), 0);

    // One prepare() must lead to exactly one lookup. The size is asserted first because front() on
    // an empty vector is undefined.
    ASSERT_EQ(utils->calls.size(), 1u);
    const RecordingFaceUtils::Call& call = utils->calls.front();
    EXPECT_EQ(call.frame, mInput);
    EXPECT_EQ(call.metadata, mRecord->getCaptureResult("0"));
    EXPECT_TRUE(call.useDownscale);
    EXPECT_TRUE(call.sortBySize);
    EXPECT_EQ(call.maxFaces, 5);
    EXPECT_EQ(call.downscale, 2);
    EXPECT_EQ(call.angle, 0.0f);
    // The single face in answer must reach the wrapper, which shows that the result of the lookup
    // is handed on.
    EXPECT_EQ(adapter->getWrapper()->getFaces().size(), 1u);
}

TEST_F(KyvAlgFlashEyesConfigTest, Process_WithTheFacesOfTheCaptureResult_CorrectsRedEyes) {
    start();
    test::TestCapture capture(mEngine.get());
    const auto adapter = sp<KyvAlgFlashEyesConfig>::make(capture.stateMachine.get(), flash_test::productSettings());
    const FaceSpec face = flash_test::faceAt(245, 200);
    load(adapter, {face}, {face});

    ASSERT_EQ(adapter->init(), 0);
    ASSERT_EQ(adapter->prepare(), 0);
    ASSERT_EQ(adapter->process(), 0);

    for (const flash_test::Point& eye : {face.leftEye, face.rightEye}) {
        const flash_test::PupilStats after = flash_test::pupilStats(mOutput, eye.x, eye.y, face.pupilRadius);
        // 128 is neutral for 8-bit Cr and red lies above it, so a mean between 120 and 136 means
        // the red is gone. The luma limit also demands a dark pupil, not one that was merely
        // turned grey and left bright.
        EXPECT_NEAR(after.meanCr, 128.0, 8.0);
        EXPECT_LE(after.meanLuma, 60.0);
    }
}

TEST_F(KyvAlgFlashEyesConfigTest, PrepareAndProcess_WhenThePlugInWarns_Fail) {
    FaceSpec dark = flash_test::faceAt(245, 200);
    // The face is painted without red pupils, so a correct run finds a face but has nothing to
    // correct.
    dark.red = false;
    struct Case {
        const char* name;
        std::vector<FaceSpec> reported;
        int32_t prepared;
        int32_t processed;
        const char* log;
    };
    // With no face, prepare() already answers 7 and process() repeats it. With a face but no red,
    // prepare() succeeds and only process() answers 7, while the status in its log line is 9.
    const Case cases[] = {
            {"no face reported", {}, 7, 7, "prepare: No offline detected face"},
            {"nothing red", {dark}, 0, 7, "process: Algorithm not successful with status(9), cancel SM(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own engine, which is why the loop body ends with stop() and
        // deinit().
        start();
        test::TestCapture capture(mEngine.get());
        const auto adapter = sp<KyvAlgFlashEyesConfig>::make(capture.stateMachine.get(), flash_test::productSettings());
        load(adapter, {dark}, c.reported);
        // Created after load(), so lines logged during set-up are not counted.
        test::LogCollector log(ANDROID_LOG_DEBUG);

        EXPECT_EQ(adapter->prepare(), c.prepared);
        EXPECT_EQ(adapter->process(), c.processed);

        EXPECT_EQ(log.countContaining(c.log), 1u);
        Kyv_AlgStatusMeta_t meta;
        adapter->getAlgStatusMeta(meta);
        EXPECT_EQ(meta.failed, 7);  // the plug-in's own warning
        // When prepare() succeeded, the output must equal the input although process() reported
        // failure. When prepare() failed, nothing is demanded of the pixels.
        EXPECT_TRUE(flash_test::samePixels(mInput, mOutput) || c.prepared != 0);
        mEngine->stop();
        mEngine->deinit();
    }
}

TEST_F(KyvAlgFlashEyesConfigTest, PrepareAndProcess_WithoutWrapperOrFrameRecord_Refuse) {
    start();
    {
        // Built without an engine: no wrapper.
        const auto adapter = sp<KyvAlgFlashEyesConfig>::make(nullptr, flash_test::productSettings());
        EXPECT_EQ(adapter->getWrapper(), nullptr);
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgFlashEyesConfig");
        EXPECT_EQ(adapter->prepare(), 8);
        EXPECT_EQ(adapter->process(), 8);
        // Only process reports the missing wrapper.
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"process: Algorithm Wrapper null"}));
    }
    test::TestCapture capture(mEngine.get());
    const auto adapter = sp<KyvAlgFlashEyesConfig>::make(capture.stateMachine.get(), flash_test::productSettings());
    // Both frames are present but no frame record is added, so the refusal with 7 comes from the
    // missing record and not from the frame count.
    adapter->addInputFrame(flash_test::makePortrait({}));
    adapter->addOutputFrame(flash_test::makePortrait({}));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgFlashEyesConfig");
    EXPECT_EQ(adapter->prepare(), 7);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"prepare: No FrameData retrieved."}));
    // Too few frames: the wrapper's own set-up status.
    const auto empty = sp<KyvAlgFlashEyesConfig>::make(capture.stateMachine.get(), flash_test::productSettings());
    // This adapter has no record either, yet it answers 5 and not 7, so the wrapper's status for
    // missing frames wins over the missing record.
    EXPECT_EQ(empty->prepare(), 5);
}

}  // namespace
}  // namespace kyv
