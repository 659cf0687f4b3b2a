// The face networks on python3-skimage's astronaut and camera pictures (and two crops of the astronaut) against the outputs the trained package's own code gave.
//
// tests/data/face-networks-reference.json holds those outputs: per picture
// the SSD detections (minimum confidence 0.1) and, for its face, the SSD box,
// the 68 landmarks (image pixels, three decimals), the aligned rectangle,
// age, P(male) and the 7 expression probabilities.
#include "KyvFaceAnalyzer.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "KyvFaceNetFiles.h"
#include "KyvFaceNetWeights.h"
#include "KyvSsdFaceDetector.h"
#include "KyvStatus.h"
#include "KyvTestJson.h"
#include "KyvTestPng.h"

namespace kyv::facenet {
namespace {

constexpr float kPixelTolerance = 0.01f;
constexpr float kProbabilityTolerance = 1e-4f;
constexpr float kAgeTolerance = 0.001f;

struct Picture {
    const char* name;
    const char* file;
    int32_t left, top, width, height;  // the part of the file's picture; width 0: all of it
};

const Picture kPictures[] = {
        {"astronaut", "astronaut.png", 0, 0, 0, 0},
        {"camera", "camera.png", 0, 0, 0, 0},
        {"astro_land", "astronaut.png", 64, 0, 448, 384},
        {"astro_port", "astronaut.png", 100, 0, 300, 512},
};

class KyvFaceNetReferenceTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string text;
        ASSERT_EQ(KyvFaceNetWeights::readFile(std::string(KYV_FACENET_TEST_DATA) + "/face-networks-reference.json",
                                              1u << 20, text),
                  KYV_OK);
        sReference = new rapidjson::Document(test::parseDoc(text));
    }
    static void TearDownTestSuite() {
        delete sReference;
        sReference = nullptr;
    }

    // The picture (kept in mPixels) and its reference record.
    KyvFaceNetImage load(const Picture& picture) {
        mPixels = test::readPng(std::string(KYV_SKIMAGE_DATA) + "/" + picture.file);
        EXPECT_GT(mPixels.width, 0) << picture.file << " missing (python3-skimage, scripts/install-deps)";
        KyvFaceNetImage image;
        image.stride = mPixels.width * 3;
        image.rgb = mPixels.rgb.data() + static_cast<size_t>(picture.top) * image.stride + picture.left * 3;
        image.width = picture.width > 0 ? picture.width : mPixels.width;
        image.height = picture.height > 0 ? picture.height : mPixels.height;
        return image;
    }
    static const rapidjson::Value& reference(const Picture& picture) { return (*sReference)[picture.name]; }

    static rapidjson::Document* sReference;
    test::RgbPicture mPixels;
};

rapidjson::Document* KyvFaceNetReferenceTest::sReference = nullptr;

void expectBox(const KyvFaceNetBox& box, const rapidjson::Value& expected, float tolerance) {
    EXPECT_NEAR(box.x, expected[0].GetFloat(), tolerance);
    EXPECT_NEAR(box.y, expected[1].GetFloat(), tolerance);
    EXPECT_NEAR(box.w, expected[2].GetFloat(), tolerance);
    EXPECT_NEAR(box.h, expected[3].GetFloat(), tolerance);
}

// The detector costs seconds per picture under the sanitizers: its
// detections are made once per process and checked in every repeat.
struct SsdRun {
    int32_t loaded = KYV_FAILED;
    int32_t detected[2] = {KYV_FAILED, KYV_FAILED};
    std::vector<KyvSsdFaceDetector::Detection> faces[2];
};

TEST_F(KyvFaceNetReferenceTest, SsdDetector_FindsTheReferenceFaces) {
    // The full pictures: the crops only move the same face (and cost as much).
    static const SsdRun run = [this] {
        SsdRun r;
        KyvSsdFaceDetector detector;
        r.loaded = detector.load(KyvFaceNetFiles::defaultFolder());
        for (size_t i = 0; i < 2 && r.loaded == KYV_OK; ++i) {
            r.detected[i] = detector.detect(load(kPictures[i]), 0.1f, KyvSsdFaceDetector::kDefaultMaxResults,
                                            r.faces[i]);
        }
        return r;
    }();
    ASSERT_EQ(run.loaded, KYV_OK);
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(kPictures[p].name);
        ASSERT_EQ(run.detected[p], KYV_OK);
        const std::vector<KyvSsdFaceDetector::Detection>& faces = run.faces[p];
        const rapidjson::Value& expected = reference(kPictures[p])["ssd"];
        ASSERT_EQ(faces.size(), expected.Size());
        for (size_t i = 0; i < faces.size(); ++i) {
            EXPECT_NEAR(faces[i].score, expected[static_cast<rapidjson::SizeType>(i)]["score"].GetFloat(),
                        kProbabilityTolerance);
            expectBox(faces[i].box, expected[static_cast<rapidjson::SizeType>(i)]["box"], kPixelTolerance);
        }
    }
}

// A cancel is taken at a layer boundary: the check asked there ends the run
// with KYV_CANCELED and no faces, and no layer after it runs (nor any check).
// A run that is never cancelled asks at every boundary and finds its faces.
TEST_F(KyvFaceNetReferenceTest, SsdDetector_CancelledAtALayerBoundary_EndsThereWithoutFaces) {
    KyvSsdFaceDetector detector;
    ASSERT_EQ(detector.load(KyvFaceNetFiles::defaultFolder()), KYV_OK);
    const KyvFaceNetImage image = load(kPictures[0]);
    constexpr int32_t kNever = 0;
    for (const int32_t at : {1, 9, KyvSsdFaceDetector::kCancelPoints, kNever}) {
        SCOPED_TRACE(at);
        int32_t asked = 0;
        std::vector<KyvSsdFaceDetector::Detection> faces(1);
        const int32_t status = detector.detect(image, 0.1f, KyvSsdFaceDetector::kDefaultMaxResults, faces,
                                               [&asked, at] { return ++asked == at; });
        if (at == kNever) {
            EXPECT_EQ(status, KYV_OK);
            EXPECT_EQ(asked, KyvSsdFaceDetector::kCancelPoints);
            EXPECT_EQ(faces.size(), reference(kPictures[0])["ssd"].Size());
        } else {
            EXPECT_EQ(status, KYV_CANCELED);
            EXPECT_EQ(asked, at);
            EXPECT_TRUE(faces.empty());
        }
    }
}

TEST_F(KyvFaceNetReferenceTest, Analyzer_ReproducesLandmarksAgeGenderAndExpressions) {
    KyvFaceAnalyzer analyzer;
    ASSERT_EQ(analyzer.load(KyvFaceNetFiles::defaultFolder(), KyvFaceAnalyzer::AGE_GENDER | KyvFaceAnalyzer::EXPRESSIONS),
              KYV_OK);
    for (const Picture& picture : kPictures) {
        SCOPED_TRACE(picture.name);
        const KyvFaceNetImage image = load(picture);
        const rapidjson::Value& face = reference(picture)["face"];
        const rapidjson::Value& box = face["box"];
        const KyvFaceNetBox detection{box[0].GetFloat(), box[1].GetFloat(), box[2].GetFloat(), box[3].GetFloat()};
        KyvFaceAnalysis analysis;
        ASSERT_EQ(analyzer.analyse(image, detection, analysis), KYV_OK);

        const rapidjson::Value& landmarks = face["landmarks"];
        ASSERT_EQ(landmarks.Size(), 68u);
        for (rapidjson::SizeType i = 0; i < 68; ++i) {
            // The reference holds three decimals.
            EXPECT_NEAR(analysis.landmarks[i].x, landmarks[i][0].GetFloat(), kPixelTolerance + 0.0005f) << i;
            EXPECT_NEAR(analysis.landmarks[i].y, landmarks[i][1].GetFloat(), kPixelTolerance + 0.0005f) << i;
        }
        expectBox(analysis.alignedBox, face["alignedRect"], kPixelTolerance);
        ASSERT_TRUE(analysis.hasAgeGender);
        EXPECT_NEAR(analysis.ageGender.age, face["age"].GetFloat(), kAgeTolerance);
        const float male = face["genderProbability"].GetFloat();
        const bool isMale = std::string(face["gender"].GetString()) == "male";
        EXPECT_NEAR(analysis.ageGender.maleProbability, isMale ? male : 1.0f - male, kProbabilityTolerance);
        ASSERT_TRUE(analysis.hasExpressions);
        for (rapidjson::SizeType i = 0; i < 7; ++i) {
            EXPECT_NEAR(analysis.expressions[i], face["expressions"][i].GetFloat(), kProbabilityTolerance) << i;
        }
    }
}

TEST_F(KyvFaceNetReferenceTest, Analyzer_RefusesBoxesOutsideTheImageAndUnloadedUse) {
    const KyvFaceNetImage image = load(kPictures[0]);
    KyvFaceAnalysis analysis;
    KyvFaceAnalyzer unloaded;
    EXPECT_EQ(unloaded.analyse(image, KyvFaceNetBox{10, 10, 50, 50}, analysis), KYV_NOT_READY);
    KyvFaceAnalyzer analyzer;
    ASSERT_EQ(analyzer.load(KyvFaceNetFiles::defaultFolder(), 0), KYV_OK);
    const KyvFaceNetBox outside[] = {{600, 10, 50, 50}, {10, -80, 50, 50}, {10, 10, 0.5f, 50}, {NAN, 0, 10, 10}};
    for (const KyvFaceNetBox& box : outside) {
        EXPECT_EQ(analyzer.analyse(image, box, analysis), KYV_INVALID_OPERATION) << box.x << "," << box.y;
    }
    // A box reaching past the edges is clipped: the landmarks are still found.
    EXPECT_EQ(analyzer.analyse(image, KyvFaceNetBox{-20, -20, 200, 200}, analysis), KYV_OK);
    EXPECT_FALSE(analysis.hasAgeGender);
}

TEST_F(KyvFaceNetReferenceTest, Analyse_WhenTheBoxReachesPastTheLeftOrTopEdge_GivesTheLandmarksOfItsClippedBox) {
    const KyvFaceNetImage image = load(kPictures[3]);  // the face near the left edge
    KyvFaceAnalyzer analyzer;
    ASSERT_EQ(analyzer.load(KyvFaceNetFiles::defaultFolder(), 0), KYV_OK);
    struct Case {
        const char* name;
        KyvFaceNetBox box;
        KyvFaceNetBox clipped;
    };
    const Case cases[] = {
            {"left", {-30.0f, 60.0f, 200.0f, 130.0f}, {0.0f, 60.0f, 170.0f, 130.0f}},
            {"top", {70.0f, -25.0f, 100.0f, 210.0f}, {70.0f, 0.0f, 100.0f, 185.0f}},
            {"both", {-12.5f, -9.5f, 190.0f, 200.0f}, {0.0f, 0.0f, 177.5f, 190.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvFaceAnalysis past, inside;
        ASSERT_EQ(analyzer.analyse(image, c.box, past), KYV_OK);
        ASSERT_EQ(analyzer.analyse(image, c.clipped, inside), KYV_OK);
        for (int32_t i = 0; i < KyvFaceAnalysis::kLandmarks; ++i) {
            EXPECT_FLOAT_EQ(past.landmarks[i].x, inside.landmarks[i].x) << i;
            EXPECT_FLOAT_EQ(past.landmarks[i].y, inside.landmarks[i].y) << i;
        }
        EXPECT_FLOAT_EQ(past.alignedBox.x, inside.alignedBox.x);
        EXPECT_FLOAT_EQ(past.alignedBox.y, inside.alignedBox.y);
    }
}

}  // namespace
}  // namespace kyv::facenet
