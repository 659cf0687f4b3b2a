// Tests of the plug-in over a local library that reports more faces than asked for (one process-wide load).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "KyvAlgorithmIds.h"
#include "KyvFaceDetectOffline2Wrapper.h"
#include "KyvLogCollector.h"
#include "KyvOfflineFDLoader.h"
#include "KyvOfflineFaceDetectWrapperOnDemand.h"

namespace kyv {
namespace {

// The local library is found first; the success line still names the
// system file. The library's count byte (255) is not trusted: the records
// read stop at the maximum the handle was made for. With factor 2 on a
// 4000 x 3000 frame of stride 4032 the library sees 2000 x 1500, stride
// 2000, and every coordinate comes back doubled.
TEST(KyvOfflineFDLocalLib, Process_WhenLocalLibraryOverCounts_ReadsAtMostMaxFacesScaledBack) {
    test::LogCollector log(0, "KYV_FaceDetectOffline2");
    ASSERT_NE(KyvOfflineFDLibContainer::get(), nullptr);
    EXPECT_TRUE(log.contains("KYV_FaceDetectOffline2: KyvOfflineFDLoader: loading libkyv-qc-fd-offline_local.so"));
    EXPECT_TRUE(log.contains("KYV_FaceDetectOffline2: KyvOfflineFDLoader: load success for libkyv-qc-fd-offline.so"));
    EXPECT_EQ(log.countContaining("switch to load dynamic lib"), 0u);
    ASSERT_TRUE(KyvOfflineFDLibContainer::checkVersion());

    auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 4000, 3000, 4032);
    ASSERT_NE(frame, nullptr);
    sp<KyvFaceDetectOffline2Results> results;
    ASSERT_EQ(KyvOfflineFaceDetectWrapperOnDemand::process(frame, results, true, false, 3, 2), 0);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->faces.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        const camera_face_t& face = results->faces[static_cast<size_t>(i)];
        EXPECT_EQ(face.id, i + 1);
        EXPECT_EQ(face.score, 90);
        EXPECT_EQ(face.rect[0], 2 * (100 + 10 * i));
        EXPECT_EQ(face.rect[1], 100);
        EXPECT_EQ(face.rect[2], 2 * (140 + 10 * i));
        EXPECT_EQ(face.rect[3], 180);
        EXPECT_EQ(face.left_eye[0], 220);
        EXPECT_EQ(face.right_eye[1], 120);
        EXPECT_EQ(face.mouth[0], 240);
        EXPECT_EQ(face.mouth[1], 160);
        EXPECT_EQ(face.smile_degree, 33);  // not a coordinate: not scaled
    }
    void* library = ::dlopen("libkyv-qc-fd-offline_local.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto lastImage = reinterpret_cast<void (*)(int32_t*, int32_t*)>(::dlsym(library, "OverCountLastImage"));
    ASSERT_NE(lastImage, nullptr);
    int32_t stride = 0, height = 0;
    lastImage(&stride, &height);
    EXPECT_EQ(stride, 2000);
    EXPECT_EQ(height, 1500);
    ::dlclose(library);
}

}  // namespace
}  // namespace kyv
