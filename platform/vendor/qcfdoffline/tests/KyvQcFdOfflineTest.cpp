// Tests of the offline face-detection library on the astronaut portrait and on flat pictures.
#include "kyv_qc_fd_offline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KyvTestPng.h"

namespace kyv {
namespace {

// The portrait's face at 512 x 512: its centre and the range of its side.
constexpr int32_t kFaceCentreX = 224;
constexpr int32_t kFaceCentreY = 117;
constexpr int32_t kCentreTolerance = 16;
constexpr int32_t kMinSide = 60;
constexpr int32_t kMaxSide = 110;

struct Found {
    int32_t count = -1;
    std::vector<offline_fd_info_t> faces;
};

// Create, process, read the records, destroy.
int32_t detect(const uint8_t* nv12, int32_t stride, int32_t height, int32_t maxFaces, Found& found) {
    void* handle = nullptr;
    int32_t status = QcFdCreate(&handle, &maxFaces);
    if (status != 0) return status;
    status = QcFdProcess(handle, nv12, stride, height);
    if (status == 0) {
        const auto* bytes = static_cast<const uint8_t*>(handle);
        found.count = bytes[QC_FD_NUM_FACES_OFFSET];
        found.faces.resize(static_cast<size_t>(found.count));
        for (int32_t i = 0; i < found.count; ++i) {
            std::memcpy(&found.faces[static_cast<size_t>(i)], bytes + QC_FD_RECORDS_OFFSET + i * QC_FD_RECORD_SIZE,
                        QC_FD_RECORD_SIZE);
        }
    }
    QcFdDestroy(&handle);
    EXPECT_EQ(handle, nullptr);
    return status;
}

TEST(KyvQcFdOffline, GetVersion_ReturnsTheInterfaceVersion) { EXPECT_STREQ(GetVersion(), "01.00.000"); }

// The portrait at its own size and enlarged four times (searched on a copy
// of at most 640 pixels): one face where the picture has it, in the
// image's pixels, with both eyes in its upper half and the mouth below.
TEST(KyvQcFdOffline, RealPhotoProcess_WhenAstronautPortrait_FindsTheFaceAndEyes) {
    for (int32_t factor : {1, 4}) {
        test::Nv12Frame frame = test::astronautNv12(512 * factor, 512 * factor);
        ASSERT_FALSE(frame.data.empty()) << "python3-skimage's astronaut.png is missing";
        Found found;
        ASSERT_EQ(detect(frame.data.data(), frame.stride, frame.height, 10, found), 0);
        ASSERT_EQ(found.count, 1) << "factor " << factor;
        const offline_fd_info_t& face = found.faces[0];
        EXPECT_EQ(face.id, 1);
        EXPECT_EQ(face.score, 100);
        const int32_t cx = face.x + face.width / 2, cy = face.y + face.height / 2;
        EXPECT_NEAR(cx, kFaceCentreX * factor, kCentreTolerance * factor) << "factor " << factor;
        EXPECT_NEAR(cy, kFaceCentreY * factor, kCentreTolerance * factor) << "factor " << factor;
        EXPECT_GE(face.width, kMinSide * factor);
        EXPECT_LE(face.width, kMaxSide * factor);
        EXPECT_LT(face.left_eye[0], face.right_eye[0]);
        for (const int32_t* eye : {face.left_eye, face.right_eye}) {
            EXPECT_GT(eye[0], face.x);
            EXPECT_LT(eye[0], face.x + face.width);
            EXPECT_GT(eye[1], face.y);
            EXPECT_LT(eye[1], cy);
        }
        // The landmarks' mouth sits in the lower half; she smiles with her
        // eyes open; no network gives gaze or head directions.
        EXPECT_GT(face.mouth[0], face.x);
        EXPECT_LT(face.mouth[0], face.x + face.width);
        EXPECT_GT(face.mouth[1], cy);
        EXPECT_LT(face.mouth[1], face.y + face.height);
        EXPECT_GE(face.smile_degree, 90);
        EXPECT_GE(face.smile_score, 90);
        EXPECT_EQ(face.blink_detected, 0);
        EXPECT_LT(face.leye_blink, 50);
        EXPECT_LT(face.reye_blink, 50);
        EXPECT_EQ(face.gaze_angle | face.updown_dir | face.leftright_dir | face.roll_dir | face.left_right_gaze |
                          face.top_bottom_gaze,
                  0);
    }
}

TEST(KyvQcFdOffline, Process_WhenFlatGrey_FindsNothing) {
    std::vector<uint8_t> grey(640 * 480 * 3 / 2, 128);
    Found found;
    ASSERT_EQ(detect(grey.data(), 640, 480, 10, found), 0);
    EXPECT_EQ(found.count, 0);
}

TEST(KyvQcFdOffline, CreateAndProcess_WhenArgumentsBad_Refuse) {
    void* handle = reinterpret_cast<void*>(0x1);
    const int32_t zero = 0, tooMany = QC_FD_MAX_FACES_LIMIT + 1, ten = 10;
    EXPECT_EQ(QcFdCreate(nullptr, &ten), -1);
    EXPECT_EQ(QcFdCreate(&handle, nullptr), -1);
    EXPECT_EQ(QcFdCreate(&handle, &zero), -1);
    EXPECT_EQ(QcFdCreate(&handle, &tooMany), -1);

    ASSERT_EQ(QcFdCreate(&handle, &ten), 0);
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> image(64 * 64 * 3 / 2, 128);
    EXPECT_EQ(QcFdProcess(nullptr, image.data(), 64, 64), -1);
    EXPECT_EQ(QcFdProcess(handle, nullptr, 64, 64), -1);
    EXPECT_EQ(QcFdProcess(handle, image.data(), 1, 64), -1);
    EXPECT_EQ(QcFdProcess(handle, image.data(), 64, 0), -1);
    EXPECT_EQ(QcFdDestroy(&handle), 0);
    EXPECT_EQ(QcFdDestroy(&handle), 0);
    EXPECT_EQ(QcFdDestroy(nullptr), 0);
}

// Handles on different threads share the cascades, not their records.
TEST(KyvQcFdOffline, RealPhotoProcess_WhenThreadsEachHaveAHandle_EachFindsTheFace) {
    test::Nv12Frame frame = test::astronautNv12(512, 512);
    ASSERT_FALSE(frame.data.empty());
    int32_t counts[2] = {0, 0};
    auto run = [&frame](int32_t* count) {
        for (int i = 0; i < 2; ++i) {
            Found found;
            if (detect(frame.data.data(), frame.stride, frame.height, 4, found) == 0) *count += found.count;
        }
    };
    std::thread a(run, &counts[0]);
    std::thread b(run, &counts[1]);
    a.join();
    b.join();
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 2);
}

}  // namespace
}  // namespace kyv
