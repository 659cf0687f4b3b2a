// Tests of the offline face-detection adapter, its on-demand run and the face utilities' frame path, on the astronaut portrait.
#include "KyvOfflineFaceDetectConfig.h"

#include <gtest/gtest.h>

#include "KyvFaceTestSupport.h"
#include "KyvMetadataPlusOfflineFaceUtils.h"
#include "KyvOfflineFaceDetectOnDemand.h"
#include "KyvOfflineOnlyFaceUtils.h"
#include "KyvTestPng.h"

namespace kyv {
namespace {

// The portrait's face at 512 x 512: its centre and the range of its side.
constexpr int32_t kPortraitFaceX = 224;
constexpr int32_t kPortraitFaceY = 117;
constexpr int32_t kPortraitTolerance = 16;
constexpr int32_t kPortraitMinSide = 60;
constexpr int32_t kPortraitMaxSide = 110;

sp<KyvPixelFrameData> portraitFrame(int32_t side, int64_t timestamp) {
    test::Nv12Frame frame = test::astronautNv12(side, side);
    return frame.data.empty() ? nullptr : test::toPixelFrame(frame, timestamp);
}

void expectPortraitFace(const camera_face_t& face, int32_t factor) {
    const int32_t cx = (face.rect[0] + face.rect[2]) / 2, cy = (face.rect[1] + face.rect[3]) / 2;
    EXPECT_NEAR(cx, kPortraitFaceX * factor, kPortraitTolerance * factor);
    EXPECT_NEAR(cy, kPortraitFaceY * factor, kPortraitTolerance * factor);
    EXPECT_GE(face.rect[2] - face.rect[0], kPortraitMinSide * factor);
    EXPECT_LE(face.rect[2] - face.rect[0], kPortraitMaxSide * factor);
}

TEST(KyvOfflineFaceDetectOnDemandTest, RealPhotoProcess_WhenPortrait512_GivesTheOneFace) {
    const sp<KyvPixelFrameData> frame = portraitFrame(512, 1000);
    ASSERT_NE(frame, nullptr) << "python3-skimage's astronaut.png is missing";
    std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t> results;
    ASSERT_EQ(KyvOfflineFaceDetectOnDemand::process(frame, results, false, true, 10, 1), KYV_OK);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_OFFLINE_FACE_DETECT));
    EXPECT_EQ(results->mName, "Offline-facedetect-interface");
    ASSERT_EQ(results->mFaces.size(), 1u);
    expectPortraitFace(results->mFaces[0], 1);
}

// The 2048 frame is the 512 portrait enlarged: detected on a copy shrunk by
// 4 it gives the 512 face, every coordinate times 4.
TEST(KyvOfflineFaceDetectOnDemandTest, RealPhotoProcess_WhenPortrait2048DownscaledBy4_GivesTheFaceScaledBy4) {
    const sp<KyvPixelFrameData> small = portraitFrame(512, 1000), big = portraitFrame(2048, 2000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t> reference, results;
    ASSERT_EQ(KyvOfflineFaceDetectOnDemand::process(small, reference, false, false, 10, 1), KYV_OK);
    ASSERT_EQ(KyvOfflineFaceDetectOnDemand::process(big, results, true, false, 10, 4), KYV_OK);
    ASSERT_EQ(reference->mFaces.size(), 1u);
    ASSERT_EQ(results->mFaces.size(), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(results->mFaces[0].rect[i], 4 * reference->mFaces[0].rect[i]) << i;
    expectPortraitFace(results->mFaces[0], 4);
}

// A failed step is the answer (not the 0 of storing its invalid results);
// the caller still receives a results object, marked invalid and empty.
TEST(KyvOfflineFaceDetectOnDemandTest, Process_WhenAStepFails_AnswersItsStatusWithInvalidResults) {
    struct Case {
        const char* what;
        sp<KyvPixelFrameData> frame;
        int32_t maxFaces;
    } cases[] = {
        {"no frame", nullptr, 10},
        {"no face allowed", portraitFrame(256, 5), 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t> results;
        EXPECT_NE(KyvOfflineFaceDetectOnDemand::process(c.frame, results, false, false, c.maxFaces, 1), KYV_OK)
            << c.what;
        ASSERT_TRUE(results) << c.what;
        EXPECT_FALSE(results->mValid) << c.what;
        EXPECT_TRUE(results->mFaces.empty()) << c.what;
    }
}

// The configuration record reaches the plug-in one for one: a record that
// is not enabled runs nothing and succeeds.
TEST(KyvOfflineFaceDetectConfigTest, RealPhotoRun_WhenRecordVaries_FollowsIt) {
    const sp<KyvPixelFrameData> frame = portraitFrame(512, 1000);
    ASSERT_NE(frame, nullptr);
    struct Case {
        const char* what;
        bool enable;
        size_t faces;
    } cases[] = {{"enabled", true, 1}, {"not enabled", false, 0}};
    for (const Case& c : cases) {
        auto record = std::make_shared<Kyv_OfflineFaceDetectConfig_Vndr1_t>();
        record->enable = c.enable;
        record->maxNumFaces = 5;
        record->downscaleFactor = 1;
        auto adapter = sp<KyvOfflineFaceDetectConfig>::make(nullptr, record, std::vector<sp<KyvPixelFrameData>>{frame});
        EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_OFFLINE_FACE_DETECT);
        ASSERT_EQ(adapter->init(), KYV_OK);
        ASSERT_EQ(adapter->prepare(), KYV_OK) << c.what;
        ASSERT_EQ(adapter->process(), KYV_OK) << c.what;
        ASSERT_EQ(adapter->updateResults(false), KYV_OK);
        EXPECT_EQ(adapter->getResults()->mFaces.size(), c.faces) << c.what;
    }
    auto record = std::make_shared<Kyv_OfflineFaceDetectConfig_Vndr1_t>();
    record->enable = true;
    auto empty = sp<KyvOfflineFaceDetectConfig>::make(nullptr, record, std::vector<sp<KyvPixelFrameData>>{});
    EXPECT_EQ(empty->prepare(), KYV_FAILED);
}

// The offline variants take a given frame's faces from its pixels: the
// metadata's face and the angle play no part.
TEST(KyvOfflineFaceDetectConfigTest, RealPhotoFaceUtils_WhenFrameGiven_DetectsOnItsPixels) {
    test::FaceEngine engine;
    const sp<KyvPixelFrameData> frame = portraitFrame(512, 1000);
    ASSERT_NE(frame, nullptr);
    auto metadata = test::faceResult(1);
    metadata->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
    metadata->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {10, 10, 50, 50});
    metadata->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {3});
    KyvMetadataPlusOfflineFaceUtils plusOffline(&engine);
    KyvOfflineOnlyFaceUtils offlineOnly(&engine);
    for (KyvFaceUtils* utils : std::initializer_list<KyvFaceUtils*>{&plusOffline, &offlineOnly}) {
        const KyvFaceList faces = utils->getFullFrameFaces(frame, metadata, false, true, 10, 1, 90.0f);
        ASSERT_NE(faces, nullptr);
        ASSERT_EQ(faces->size(), 1u);
        expectPortraitFace(faces->front(), 1);
    }
}

}  // namespace
}  // namespace kyv
