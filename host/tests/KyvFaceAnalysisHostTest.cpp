// End to end on the simulated host with the shipped document: streaming a portrait, the background analysis estimates age and gender with the trained networks and its offline face detection gives the face's eyes, mouth and smile.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "KyvBGAnalysisThread.h"
#include "KyvBgAnalysis.h"
#include "KyvBgFaceAnalysis.h"
#include "KyvScopedTestDir.h"
#include "KyvShotFixture.h"
#include "KyvSimulatedHost.h"
#include "KyvTestPng.h"
#include "Kyv_AgeGenderResults_t.h"

namespace kyv {
namespace {

std::string document(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// python3-skimage's picture of that name as a JPEG file at path.
bool writeSkimageJpeg(const std::string& name, const std::string& path) {
    const test::RgbPicture picture = test::readPng(std::string(KYV_SKIMAGE_DATA) + "/" + name);
    if (picture.width == 0) return false;
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool encoded = tjCompress2(handle, picture.rgb.data(), picture.width, picture.width * 3, picture.height,
                                     TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0) == 0;
    bool written = false;
    if (encoded) {
        FILE* out = std::fopen(path.c_str(), "wb");
        written = out != nullptr && std::fwrite(jpeg, 1, size, out) == size;
        if (out != nullptr) written = std::fclose(out) == 0 && written;
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return written;
}

bool inside(const int32_t point[2], const int32_t rect[4]) {
    return rect[0] <= point[0] && point[0] < rect[2] && rect[1] <= point[1] && point[1] < rect[3];
}

class KyvFaceAnalysisHostTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvFaceAnalysisHostTest() {
        mExtraThreads = kFgAnalysisThread;
        mSettleEachFrame = true;
    }
    void TearDown() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
    }

    struct Outcome {
        Kyv_age_gender_t ageGender;
        std::vector<camera_face_t> offlineFaces;
    };

    // Streams the picture with the beauty mode Auto (the age/gender
    // estimate) and smile auto capture On (the background face analysis)
    // until both gave a face, at most limit frames.
    Outcome stream(const std::string& jpegPath, int limit, const Kyv_Rect_t& face = Kyv_Rect_t{}) {
        KyvSimulatedHost::Options options;
        options.face = face;
        options.previewWidth = 640;
        options.previewHeight = 480;
        options.fullWidth = 1280;
        options.fullHeight = 960;
        options.jpegPath = jpegPath;
        replaceHost(options);
        EXPECT_TRUE(mHost->isValid()) << mHost->pictureError();
        mConfig = document(KYV_PRODUCT_CONFIG);
        Outcome outcome;
        openShotSession(true, false);
        if (::testing::Test::HasFatalFailure()) return outcome;
        send("BeautificationParams", R"({"beauty-mode":"Auto","beauty-level":4})");
        send("AutoCapture", R"({"type":1,"mode":"On"})");
        const sp<KyvBGAnalysisThread> bg = mEngine->getBGAnalysisThread();
        const auto read = [&] {
            bg->readAlgResult(KYV_ALGO_AGE_GENDER, [&outcome](KyvAlgResultsBase& stored) {
                const auto* results = dynamic_cast<const Kyv_AgeGenderResults_t*>(&stored);
                if (results != nullptr && results->mValid) outcome.ageGender = results->ageGender;
            });
            const auto* faces = dynamic_cast<const KyvBgFaceAnalysis*>(bg->getAlgorithm(KYV_ALGO_BG_FACE_ANALYSIS).get());
            const KyvFaceList offline = faces != nullptr ? faces->getLastOfflineFaces() : nullptr;
            if (offline != nullptr) outcome.offlineFaces = *offline;
            return outcome.ageGender.count > 0 && !outcome.offlineFaces.empty();
        };
        for (int i = 0; i < limit; ++i) {
            // The background analysis runs its adapters on its own thread:
            // wait for it, then read what it published.
            frames(1);
            bg->waitForIdle();
            if (read()) break;
        }
        return outcome;
    }
};

TEST_F(KyvFaceAnalysisHostTest, Portraits_AgeGenderAndTheOfflineFacesEyesMouthAndSmile) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(writeSkimageJpeg("camera.png", dir.file("camera.jpg"))) << "python3-skimage's camera.png is missing";

    // The astronaut smiles (the networks give 32 years, 87% female and
    // "happy" 1.0 on the picture itself); the camera man does not (18 years,
    // 78% male, "happy" below 1e-6). His face (53 x 80 pixels of the 512
    // square, seen turned) escapes the host's cascade: the capture results
    // report it where the 4:3 frames show it (the picture's rows 64 to 448
    // at 2.5 times), and it escapes the offline detection's cascade pass
    // too, which then reports no offline face.
    const Outcome astronaut = stream(KYV_PORTRAIT_JPEG, 120);
    closeShotSession();
    const Outcome camera = stream(dir.file("camera.jpg"), 60, Kyv_Rect_t{480, 110, 185, 250});

    ASSERT_EQ(astronaut.ageGender.count, 1) << astronaut.ageGender.toString();
    EXPECT_GE(astronaut.ageGender.age[0], 20);
    EXPECT_LE(astronaut.ageGender.age[0], 50);
    EXPECT_EQ(astronaut.ageGender.gender[0], 1);
    ASSERT_EQ(camera.ageGender.count, 1) << camera.ageGender.toString();
    EXPECT_EQ(camera.ageGender.gender[0], 0);

    ASSERT_EQ(astronaut.offlineFaces.size(), 1u);
    const camera_face_t& face = astronaut.offlineFaces[0];
    SCOPED_TRACE(face.toString());
    EXPECT_TRUE(inside(face.mouth, face.rect));
    EXPECT_TRUE(inside(face.left_eye, face.rect));
    EXPECT_TRUE(inside(face.right_eye, face.rect));
    // The picture is upright: both eyes above the mouth, the image-left eye
    // first; open.
    EXPECT_LT(face.left_eye[0], face.right_eye[0]);
    EXPECT_LT(std::max(face.left_eye[1], face.right_eye[1]), face.mouth[1]);
    EXPECT_EQ(face.blink_detected, 0);
    EXPECT_GE(face.smile_degree, 90);
    for (const camera_face_t& other : camera.offlineFaces) {
        EXPECT_LT(other.smile_degree, face.smile_degree - 50) << other.toString();
    }
}

}  // namespace
}  // namespace kyv
