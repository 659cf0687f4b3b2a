// Tests of the offline face-detection wrapper and its on-demand entry over the library of this tree.
#include "KyvFaceDetectOffline2Wrapper.h"

#include <gtest/gtest.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvFaceDetectOffline2.h"
#include "KyvLogCollector.h"
#include "KyvOfflineFDLoader.h"
#include "KyvOfflineFaceDetectFakeParent.h"
#include "KyvOfflineFaceDetectWrapperOnDemand.h"
#include "KyvScopedTestDir.h"
#include "KyvTestPng.h"

namespace kyv {
namespace {

// The portrait's face at 512 x 512: its centre and the range of its side.
constexpr int32_t kFaceCentreX = 224;
constexpr int32_t kFaceCentreY = 117;
constexpr int32_t kCentreTolerance = 16;
constexpr int32_t kMinSide = 60;
constexpr int32_t kMaxSide = 110;

sp<KyvPixelFrameData> astronaut(int32_t side) {
    test::Nv12Frame frame = test::astronautNv12(side, side);
    return frame.data.empty() ? nullptr : test::toPixelFrame(frame, 1000);
}

void expectPortraitFace(const camera_face_t& face, int32_t factor) {
    const int32_t cx = (face.rect[0] + face.rect[2]) / 2, cy = (face.rect[1] + face.rect[3]) / 2;
    EXPECT_NEAR(cx, kFaceCentreX * factor, kCentreTolerance * factor);
    EXPECT_NEAR(cy, kFaceCentreY * factor, kCentreTolerance * factor);
    EXPECT_GE(face.rect[2] - face.rect[0], kMinSide * factor);
    EXPECT_LE(face.rect[2] - face.rect[0], kMaxSide * factor);
}

// A wrapper of its own parameters over one frame.
struct DetectionRun {
    sp<KyvFaceDetectOffline2InputParams> in = sp<KyvFaceDetectOffline2InputParams>::make();
    sp<KyvFaceDetectOffline2Results> out = sp<KyvFaceDetectOffline2Results>::make();
    KyvOfflineFaceDetectFakeParent parent;
    sp<KyvFaceDetectOffline2Wrapper> wrapper;

    DetectionRun(const sp<KyvPixelFrameData>& frame, bool useDownscale, int32_t factor) {
        in->enable = true;
        in->useDownscale = useDownscale;
        in->downscaleFactor = factor;
        in->maxNumFaces = 10;
        wrapper = sp<KyvFaceDetectOffline2Wrapper>::make(
                &parent, sp<KyvFaceDetectOffline2Wrapper::Interface>::make(KYV_ALGO_OFFLINE_FACE_DETECT, "test",
                                                                          "01.00.000", in, out));
        if (frame != nullptr) wrapper->mInputFrames.push_back(frame);
    }
    int32_t run() {
        const int32_t prepared = wrapper->prepare();
        return prepared != 0 ? prepared : wrapper->process();
    }
};

class KyvFaceDetectOffline2WrapperTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KyvOfflineFDLibContainer::checkVersion()); }
};

TEST_F(KyvFaceDetectOffline2WrapperTest, RealPhotoOnDemand_WhenPortrait512_FindsTheOneFace) {
    const sp<KyvPixelFrameData> frame = astronaut(512);
    ASSERT_NE(frame, nullptr) << "python3-skimage's astronaut.png is missing";
    sp<KyvFaceDetectOffline2Results> results;
    ASSERT_EQ(KyvOfflineFaceDetectWrapperOnDemand::process(frame, results, false, true, 10, 1), 0);
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(results->valid);  // the wrapper never changes it
    ASSERT_EQ(results->faces.size(), 1u);
    const camera_face_t& face = results->faces[0];
    expectPortraitFace(face, 1);
    EXPECT_EQ(face.id, 1);
    EXPECT_GT(face.score, 0);
    EXPECT_LT(face.left_eye[0], face.right_eye[0]);
    EXPECT_GT(face.left_eye[1], face.rect[1]);
    // The face networks' mouth in the lower half of the box; a smile with
    // open eyes.
    EXPECT_GT(face.mouth[0], face.rect[0]);
    EXPECT_LT(face.mouth[0], face.rect[2]);
    EXPECT_GT(face.mouth[1], (face.rect[1] + face.rect[3]) / 2);
    EXPECT_LT(face.mouth[1], face.rect[3]);
    EXPECT_GE(face.smile_degree, 90);
    EXPECT_EQ(face.blink_detected, 0);
}

// The 2048 frame is the 512 portrait enlarged four times: searched on its
// copy shrunk by 4 it gives exactly the 512 face, scaled back by 4.
TEST_F(KyvFaceDetectOffline2WrapperTest, RealPhotoOnDemand_WhenPortrait2048DownscaledBy4_GivesTheFaceScaledBy4) {
    const sp<KyvPixelFrameData> small = astronaut(512), big = astronaut(2048);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    sp<KyvFaceDetectOffline2Results> reference, results;
    ASSERT_EQ(KyvOfflineFaceDetectWrapperOnDemand::process(small, reference, false, false, 10, 1), 0);
    ASSERT_EQ(KyvOfflineFaceDetectWrapperOnDemand::process(big, results, true, false, 10, 4), 0);
    ASSERT_EQ(reference->faces.size(), 1u);
    ASSERT_EQ(results->faces.size(), 1u);
    const camera_face_t& a = reference->faces[0];
    const camera_face_t& b = results->faces[0];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.rect[i], 4 * a.rect[i]) << i;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(b.left_eye[i], 4 * a.left_eye[i]);
        EXPECT_EQ(b.right_eye[i], 4 * a.right_eye[i]);
    }
    expectPortraitFace(b, 4);
}

// A factor below 1, no down-scaling asked, or no down-scaling table: the
// frame is searched at full size (scale 1) and the face still found.
TEST_F(KyvFaceDetectOffline2WrapperTest, RealPhotoPrepare_WhenNoUsableDownscale_DetectsAtFullSize) {
    const sp<KyvPixelFrameData> frame = astronaut(1024);
    ASSERT_NE(frame, nullptr);
    struct Case {
        const char* what;
        bool useDownscale;
        int32_t factor;
        bool table;
        int32_t scale;
    } cases[] = {
        {"factor 0", true, 0, true, 1},
        {"factor -3", true, -3, true, 1},
        {"factor 1", true, 1, true, 1},
        {"not asked", false, 4, true, 1},
        {"no table", true, 2, false, 1},
        {"with table", true, 2, true, 2},
    };
    for (const Case& c : cases) {
        DetectionRun run(frame, c.useDownscale, c.factor);
        if (!c.table) run.wrapper->setScalerTableSource([]() -> const KyvFcvFuncTable_t* { return nullptr; });
        ASSERT_EQ(run.run(), 0) << c.what;
        EXPECT_EQ(run.wrapper->getScale(), c.scale) << c.what;
        ASSERT_EQ(run.out->faces.size(), 1u) << c.what;
        expectPortraitFace(run.out->faces[0], 2);
    }
}

// The detector's image is the frame's sides divided by the factor, its width
// rounded down to even: the shrunk copy's stride is its width, and a 4:2:0
// frame whose stride cuts a chroma pair cannot be made (515 x 515 is refused
// as an invalid geometry). Its height is the plain quotient, odd or even
// (514 x 515 is a valid frame): a row dropped there would move every face.
// The faces come back multiplied by the factor.
TEST_F(KyvFaceDetectOffline2WrapperTest, RealPhotoPrepare_WhenTheSidesDivideToOdd_KeepsTheHeightAndEvensTheWidth) {
    struct Case {
        int32_t width, height, factor;
        const char* line;
    } cases[] = {
        {1030, 1030, 2, "w=514, h=515, s=514"},
        {1024, 1030, 2, "w=512, h=515, s=512"},
        {1030, 1024, 2, "w=514, h=512, s=514"},
        {1024, 1024, 2, "w=512, h=512, s=512"},
        {1030, 1030, 4, "w=256, h=257, s=256"},
    };
    const int32_t saved = gKyvAlgorithmDebugFlags[KYV_LOGAD_OFFLINE_FACE_DETECT].exchange(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "/" << c.factor);
        test::Nv12Frame pixels = test::astronautNv12(c.width, c.height);
        const sp<KyvPixelFrameData> frame = pixels.data.empty() ? nullptr : test::toPixelFrame(pixels, 1000);
        ASSERT_NE(frame, nullptr);
        DetectionRun run(frame, true, c.factor);
        test::LogCollector log(ANDROID_LOG_DEBUG);
        ASSERT_EQ(run.run(), 0);
        EXPECT_EQ(run.wrapper->getScale(), c.factor);  // the shrunk copy was made
        EXPECT_EQ(log.countContaining(c.line), 1u);
        ASSERT_EQ(run.out->faces.size(), 1u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(run.out->faces[0].rect[i] % c.factor, 0) << i;
    }
    gKyvAlgorithmDebugFlags[KYV_LOGAD_OFFLINE_FACE_DETECT].store(saved);
}

TEST_F(KyvFaceDetectOffline2WrapperTest, Run_WhenNotEnabledOrNoFrame_AnswersItsStatus) {
    DetectionRun disabled(astronaut(512), false, 1);
    disabled.in->enable = false;
    EXPECT_EQ(disabled.run(), 0);
    EXPECT_TRUE(disabled.out->faces.empty());

    DetectionRun empty(nullptr, false, 1);
    EXPECT_EQ(empty.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);

    sp<KyvFaceDetectOffline2Results> results = sp<KyvFaceDetectOffline2Results>::make();
    EXPECT_EQ(KyvOfflineFaceDetectWrapperOnDemand::process(nullptr, results, false, false, 10, 1),
              KyvAlgorithmWrapperBase::translateAlgResult(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH));
    EXPECT_EQ(results, nullptr);
}

// Faces already in the results stay; the new ones follow. Flat grey adds
// none and still succeeds.
TEST_F(KyvFaceDetectOffline2WrapperTest, RealPhotoProcess_WhenResultsHoldFaces_AppendsAfterThem) {
    DetectionRun run(astronaut(512), false, 1);
    camera_face_t earlier;
    earlier.id = 77;
    run.out->faces.push_back(earlier);
    ASSERT_EQ(run.run(), 0);
    ASSERT_EQ(run.out->faces.size(), 2u);
    EXPECT_EQ(run.out->faces[0].id, 77);
    expectPortraitFace(run.out->faces[1], 1);

    test::Nv12Frame grey;
    grey.width = grey.height = grey.stride = 256;
    grey.data.assign(256 * 256 * 3 / 2, 128);
    DetectionRun flat(test::toPixelFrame(grey, 5), false, 1);
    EXPECT_EQ(flat.run(), 0);
    EXPECT_TRUE(flat.out->faces.empty());
}

TEST(KyvOfflineFaceDetectFakeParent, EveryCall_LogsUnexpectedAndDoesNothing) {
    test::LogCollector log;
    KyvOfflineFaceDetectFakeParent parent;
    EXPECT_FALSE(parent.isCanceled());
    parent.postCallbackRTDepth(KYV_DEPTH_SCENE_VALID);
    parent.postCallbackBestShotVideo(1, 2, 3);
    EXPECT_FALSE(parent.setRefocusPosition(5, Kyv_Refocus_Pos_t{}));
    for (const char* operation : {"isCanceled", "postCallbackRTDepth", "postCallbackBestShotVideo",
                                  "setRefocusPosition"}) {
        EXPECT_EQ(log.count(std::string("KyvFaceDetectOffline2Wrapper: KyvOfflineFaceDetectFakeParent: ") +
                            operation + ": Error: unexpected call"),
                  1u)
            << operation;
    }
}

// Debug drawing from two threads at once: every dump takes its own number
// (the counter is shared by the threads).
TEST_F(KyvFaceDetectOffline2WrapperTest, RealPhotoDebugDraw_WhenTwoThreadsDump_NumbersDoNotRepeat) {
    // The dump folder is a property value (91 bytes at most): a short
    // folder of its own under /tmp.
    char folder[] = "/tmp/kyv-offfd-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", dir.c_str()), 0);
    const sp<KyvPixelFrameData> frame = astronaut(256);
    ASSERT_NE(frame, nullptr);
    constexpr int kRunsPerThread = 3;
    auto runs = [&frame]() {
        for (int i = 0; i < kRunsPerThread; ++i) {
            DetectionRun run(frame, false, 1);
            run.in->debugDraw = true;
            run.run();
        }
    };
    std::thread a(runs), b(runs);
    a.join();
    b.join();
    __system_property_set("debug.kyv.dump.dir", "");
    std::set<std::string> dumps;
    for (const std::string& name : test::listDirectory(dir)) {
        if (name.rfind("OfflineFd_", 0) == 0) dumps.insert(name);
        ::unlink((dir + "/" + name).c_str());
    }
    ::rmdir(dir.c_str());
    EXPECT_EQ(dumps.size(), static_cast<size_t>(2 * kRunsPerThread));
}

}  // namespace
}  // namespace kyv
