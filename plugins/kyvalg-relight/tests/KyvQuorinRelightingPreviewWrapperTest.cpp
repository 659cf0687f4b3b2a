// Tests of KyvQuorinRelightingPreviewWrapper with its start-up and detection threads, driven as its adapter drives it.
#include "KyvQuorinRelightingPreviewWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "KyvRecordingParent.h"
#include "KyvRelightingThread.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "KyvTestPortrait.h"
#include "QuorinRelightingWrapperCore.h"
#include "RelightTestModels.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr int32_t kPreviewStride = 272;

struct Preview {
    test::ScopedTestDir dir;
    test::RecordingParent parent;
    std::shared_ptr<Kyv_Relighting_Config_t> config;
    sp<KyvQuorinRelightingPreviewWrapper> wrapper;

    explicit Preview(float faceSizeThreshold = 0.2f, bool models = true) {
        config = test::relightingConfig(KYV_ALGO_RELIGHTING_PREVIEW, test::writeRelightModel(dir.file("relight.model")),
                                        faceSizeThreshold);
        if (!models) config->setModelPaths("", dir.file("none.xml"), dir.file("relight.model"), dir.path());
        auto in = sp<KyvQuorinRelightingInParams>::make();
        in->mConfig = config;
        in->mCameraId = "0";
        wrapper = sp<KyvQuorinRelightingPreviewWrapper>::make(
                &parent, sp<KyvRelightingPreviewInterface>::make(KYV_ALGO_RELIGHTING_PREVIEW,
                                                                 "KyvRelightingPreviewInterface", "00.00.000", in,
                                                                 sp<KyvQuorinRelightingOutParams>::make()));
    }

    // Starts the wrapper and waits for the engine to load.
    bool start() {
        if (wrapper->init() != kOk || wrapper->getCore() == nullptr) return false;
        wrapper->getCore()->waitUntilInitialized();
        return true;
    }

    // One preview frame as the adapter hands it over.
    Status frame(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out, float lux = -1.0f,
                 bool facePresent = false) {
        Status s = wrapper->setupInputOutputFrames({in}, {}, {out});
        if (s != kOk) return s;
        wrapper->setOrientation(0);
        wrapper->setLux(lux);
        wrapper->setFacePresent(facePresent);
        s = wrapper->prepare();
        return s != kOk ? s : wrapper->process();
    }

    void waitForDetection() {
        if (wrapper->getRelightingThread() != nullptr) wrapper->getRelightingThread()->waitForIdle();
    }

    std::vector<DEPTH_ERROR_TYPE> statuses() {
        std::lock_guard<std::mutex> lock(parent.mLock);
        return parent.mDepthStatuses;
    }
};

sp<KyvPixelFrameData> previewPortrait() { return test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, kPreviewStride); }

// While the engine has not loaded (here: it never will), frames pass: 0,
// the active-frame flag clear, nothing written, nothing posted.
TEST(KyvQuorinRelightingPreviewWrapperTest, Process_WhenEngineNotLoaded_FramesPassUnderInitialization) {
    Preview preview(0.2f, false);
    ASSERT_TRUE(preview.start());
    EXPECT_FALSE(preview.wrapper->getCore()->isReady());
    const sp<KyvPixelFrameData> in = previewPortrait(), out = previewPortrait();
    ASSERT_NE(in, nullptr);
    out->getLumaBuffer()->fillBuffer(9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(preview.frame(in, out), kOk);
        EXPECT_FALSE(preview.wrapper->isActiveFrameProcessing());
    }
    EXPECT_EQ(test::lumaBytes(out), std::vector<uint8_t>(test::lumaBytes(out).size(), 9));
    EXPECT_TRUE(preview.statuses().empty());
}

// Hands the wrapper a frame without a face (status 7, the input shown),
// then the previewPortrait until the detection thread has found its face.
void faceFound(Preview& preview, const sp<KyvPixelFrameData>& portraitFrame) {
    const sp<KyvPixelFrameData> none = test::makeFlatFrame(128, 256, 256), out = test::makeFlatFrame(0, 256, 256);
    EXPECT_EQ(preview.frame(none, out), kOk);
    EXPECT_TRUE(preview.wrapper->isActiveFrameProcessing());
    EXPECT_EQ(test::lumaBytes(out), test::lumaBytes(none));
    preview.waitForDetection();
    // Detection of this frame may end before or after its own status.
    const sp<KyvPixelFrameData> scratch = previewPortrait();
    EXPECT_EQ(preview.frame(portraitFrame, scratch), kOk);
    preview.waitForDetection();
}

// Without a face the status is 7 and the input is shown; once the
// detection thread has found the face, frames are relit (0); dark scenes
// show the input (2). Each change is posted once.
TEST(KyvQuorinRelightingPreviewWrapperTest, Process_WhenPortraitFrames_RelightsAndPostsEachChangeOnce) {
    Preview preview;
    ASSERT_TRUE(preview.start());
    ASSERT_TRUE(preview.wrapper->getCore()->isReady());
    const sp<KyvPixelFrameData> in = previewPortrait(), out = previewPortrait();
    ASSERT_NE(in, nullptr);
    faceFound(preview, in);

    out->getLumaBuffer()->fillBuffer(0);
    EXPECT_EQ(preview.frame(in, out), kOk);
    MGHUMRect f{};
    ASSERT_TRUE(preview.wrapper->getCore()->getLargestDetectedFace(&f));
    const uint8_t* before = in->getLumaBuffer()->getData();
    const uint8_t* after = out->getLumaBuffer()->getData();
    const int32_t centre = (f.y + f.height / 2) * kPreviewStride + f.x + f.width / 2;
    EXPECT_NEAR(after[centre], std::min(255L, std::lround(before[centre] * test::kSoftGain)), 1);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(test::chromaBytes(out), test::chromaBytes(in));

    const struct {
        float lux;
        bool relit;
    } frames[] = {{5.0f, false}, {5.0f, false}, {50.0f, true}, {-1.0f, true}};
    for (const auto& c : frames) {
        preview.waitForDetection();
        EXPECT_EQ(preview.frame(in, out, c.lux), kOk) << c.lux;
        EXPECT_EQ(test::lumaBytes(out) == test::lumaBytes(in), !c.relit) << c.lux;
    }
    const std::vector<DEPTH_ERROR_TYPE> expected{KYV_DEPTH_NO_VALID_SUBJECT, KYV_DEPTH_SCENE_VALID, KYV_DEPTH_TOO_DARK,
                                                 KYV_DEPTH_SCENE_VALID};
    EXPECT_EQ(preview.statuses(), expected);
}

// Frames come faster than detection: the detection thread and the preview
// thread work on the one engine at once, each frame relit with the faces
// found so far, and the status stays put.
TEST(KyvQuorinRelightingPreviewWrapperTest, Process_WhenDetectionRunsAlongside_EveryFrameIsRelit) {
    Preview preview;
    ASSERT_TRUE(preview.start());
    const sp<KyvPixelFrameData> in = previewPortrait();
    ASSERT_NE(in, nullptr);
    faceFound(preview, in);
    sp<KyvPixelFrameData> out;
    for (int i = 0; i < 40; ++i) {
        out = previewPortrait();
        out->getLumaBuffer()->fillBuffer(0);
        EXPECT_EQ(preview.frame(in, out), kOk) << i;
        EXPECT_NE(test::lumaBytes(out), test::lumaBytes(in)) << i;
    }
    const std::vector<DEPTH_ERROR_TYPE> expected{KYV_DEPTH_NO_VALID_SUBJECT, KYV_DEPTH_SCENE_VALID};
    EXPECT_EQ(preview.statuses(), expected);
    preview.wrapper->cleanup();
    EXPECT_EQ(preview.wrapper->getRelightingThread(), nullptr);
}

// A 1920 x 1080 frame with a face-size threshold of 5 needs 5 x 691200 /
// 2073600 = 1.667 % of the frame; the smoothed share (0.3 old, 0.7 new)
// reaches it on the second frame of a 1.93 % face. A frame size of 0 counts
// as 960 x 720.
TEST(KyvQuorinRelightingPreviewWrapperTest, IsFaceDistanceValid_WhenFaceShareSmoothed_ComparesWithScaledThreshold) {
    const struct {
        const char* what;
        int32_t width, height;
        MGHUMRect face;
        std::vector<bool> valid;
    } cases[] = {
        {"1.93 % of 1920 x 1080", 1920, 1080, {0, 0, 400, 100}, {false, true, true}},
        {"1.60 % of 1920 x 1080", 1920, 1080, {0, 0, 400, 83}, {false, false, false}},
        {"7.5 % of a frame of size 0", 0, 0, {0, 0, 240, 216}, {true}},
        {"4.5 % of a frame of size 0", 0, 0, {0, 0, 180, 172}, {false, false, false}},
    };
    for (const auto& c : cases) {
        Preview preview(5.0f);
        Kyv_buffer2DParams_t frame;
        frame.width = c.width;
        frame.height = c.height;
        for (size_t i = 0; i < c.valid.size(); ++i) {
            EXPECT_EQ(preview.wrapper->isFaceDistanceValid(c.face, frame), c.valid[i]) << c.what << ", frame " << i;
        }
    }
}

TEST(KyvQuorinRelightingPreviewWrapperTest, CheckFaceROIfromVoting_WhenVotesCounted_NeedsSixtyPercent) {
    const struct {
        int32_t faces;  // of the last 7 votes
        bool kept;
    } cases[] = {{0, false}, {4, false}, {5, true}, {7, true}};
    for (const auto& c : cases) {
        Preview preview;
        for (int32_t i = 0; i < 9; ++i) preview.wrapper->addFaceVotingCount(true);  // rolled out below
        for (int32_t i = 0; i < 7; ++i) preview.wrapper->addFaceVotingCount(i < c.faces);
        EXPECT_EQ(preview.wrapper->checkFaceROIfromVoting(), c.kept) << c.faces;
    }
}

TEST(KyvQuorinRelightingPreviewWrapperTest, PrepareAndProcess_WhenFramesMissingOrSwitchedOff_Refuse) {
    Preview preview;
    EXPECT_EQ(preview.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    preview.config->updateRelightingParams(KYV_MODE_OFF);
    EXPECT_EQ(preview.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
}

}  // namespace
}  // namespace kyv
