// Tests of KyvFaceFinder on the astronaut portrait and a face-free picture.
#include "KyvFaceFinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "KyvStatus.h"
#include "KyvTestPgm.h"

namespace kyv {
namespace {

using test::PgmPlane;
using test::readPgm;

const std::string kPortrait = KYV_FACEFIND_TEST_DATA "/astronaut-luma-256.pgm";
const std::string kBricks = KYV_FACEFIND_TEST_DATA "/brick-luma-128.pgm";

// The face of the 256 x 256 portrait: forehead to chin, ear to ear, measured
// by eye on the fixture.
constexpr int32_t kFaceCentreX = 112;
constexpr int32_t kFaceCentreY = 62;

// plane scaled by an integer factor (nearest), rows padded to stride with 0xEE.
std::vector<uint8_t> enlarge(const PgmPlane& plane, int32_t factor, int32_t stride) {
    std::vector<uint8_t> out(static_cast<size_t>(stride) * plane.height * factor, 0xEE);
    for (int32_t y = 0; y < plane.height * factor; ++y) {
        for (int32_t x = 0; x < plane.width * factor; ++x) {
            out[static_cast<size_t>(y) * stride + x] =
                plane.pixels[static_cast<size_t>(y / factor) * plane.width + x / factor];
        }
    }
    return out;
}

bool contains(const Kyv_Rect_t& box, int32_t x, int32_t y) {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

class KyvFaceFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mFinder.loadDefault(), KYV_OK);
        mPortrait = readPgm(kPortrait);
        ASSERT_GT(mPortrait.width, 0);
    }

    KyvFaceFinder mFinder;
    PgmPlane mPortrait;
    std::vector<Kyv_Rect_t> mFaces;
};

TEST_F(KyvFaceFinderTest, Find_WhenPortrait_FindsTheOneFace) {
    ASSERT_EQ(mFinder.find(mPortrait.pixels.data(), mPortrait.width, mPortrait.width, mPortrait.height, 10, &mFaces),
              KYV_OK);
    ASSERT_EQ(mFaces.size(), 1u);
    const Kyv_Rect_t& face = mFaces[0];
    EXPECT_TRUE(contains(face, kFaceCentreX, kFaceCentreY))
        << face.left << "," << face.top << " " << face.width << "x" << face.height;
    EXPECT_EQ(face.right - face.left, face.width);
    EXPECT_EQ(face.bottom - face.top, face.height);
    // A face, not the whole picture or a patch of it.
    EXPECT_GT(face.width, 30);
    EXPECT_LT(face.width, 120);
}

TEST_F(KyvFaceFinderTest, Find_WhenNoFaceInPicture_ReturnsEmptyList) {
    const PgmPlane bricks = readPgm(kBricks);
    ASSERT_GT(bricks.width, 0);
    mFaces.resize(3);
    EXPECT_EQ(mFinder.find(bricks.pixels.data(), bricks.width, bricks.width, bricks.height, 10, &mFaces), KYV_OK);
    EXPECT_TRUE(mFaces.empty());
}

// A plane above the working side is searched downscaled; the box comes back
// in the plane's coordinates, and the row padding is not read as picture.
TEST_F(KyvFaceFinderTest, Find_WhenPlaneLargerThanWorkingSide_ReturnsBoxInPlaneCoordinates) {
    std::vector<Kyv_Rect_t> small;
    ASSERT_EQ(mFinder.find(mPortrait.pixels.data(), mPortrait.width, mPortrait.width, mPortrait.height, 1, &small),
              KYV_OK);
    ASSERT_EQ(small.size(), 1u);

    constexpr int32_t kFactor = 5;  // 1280 x 1280
    const int32_t stride = mPortrait.width * kFactor + 37;
    const std::vector<uint8_t> big = enlarge(mPortrait, kFactor, stride);
    ASSERT_EQ(mFinder.find(big.data(), stride, mPortrait.width * kFactor, mPortrait.height * kFactor, 10, &mFaces),
              KYV_OK);
    // Searched finer than the 256 original, the classifier may also take a
    // patch of the suit for a small face; the largest box is the face.
    ASSERT_GE(mFaces.size(), 1u);
    EXPECT_TRUE(contains(mFaces[0], kFaceCentreX * kFactor, kFaceCentreY * kFactor));
    EXPECT_NEAR(mFaces[0].width, small[0].width * kFactor, small[0].width * kFactor / 5);
    EXPECT_LE(mFaces[0].right, mPortrait.width * kFactor);
    EXPECT_LE(mFaces[0].bottom, mPortrait.height * kFactor);
}

// Two portraits side by side, the right one twice as large: maxFaces keeps
// the largest.
TEST_F(KyvFaceFinderTest, Find_WhenMoreFacesThanMax_KeepsTheLargest) {
    const int32_t w = mPortrait.width, h = mPortrait.height;
    const int32_t stride = w + 2 * w;
    std::vector<uint8_t> pair(static_cast<size_t>(stride) * 2 * h, 0x80);
    const std::vector<uint8_t> doubled = enlarge(mPortrait, 2, 2 * w);
    for (int32_t y = 0; y < 2 * h; ++y) {
        if (y < h) std::memcpy(&pair[static_cast<size_t>(y) * stride], &mPortrait.pixels[static_cast<size_t>(y) * w], w);
        std::memcpy(&pair[static_cast<size_t>(y) * stride + w], &doubled[static_cast<size_t>(y) * 2 * w], 2 * w);
    }
    ASSERT_EQ(mFinder.find(pair.data(), stride, stride, 2 * h, 10, &mFaces), KYV_OK);
    ASSERT_EQ(mFaces.size(), 2u);
    EXPECT_GT(mFaces[0].width, mFaces[1].width);

    ASSERT_EQ(mFinder.find(pair.data(), stride, stride, 2 * h, 1, &mFaces), KYV_OK);
    ASSERT_EQ(mFaces.size(), 1u);
    EXPECT_TRUE(contains(mFaces[0], w + 2 * kFaceCentreX, 2 * kFaceCentreY));
}

TEST_F(KyvFaceFinderTest, Find_WhenArgumentsBad_ReturnsInvalid) {
    const uint8_t* p = mPortrait.pixels.data();
    struct Case {
        const char* what;
        const uint8_t* luma;
        int32_t stride, width, height, maxFaces;
        bool list;
    } cases[] = {
        {"null plane", nullptr, 256, 256, 256, 10, true},
        {"null list", p, 256, 256, 256, 10, false},
        {"zero width", p, 256, 0, 256, 10, true},
        {"zero height", p, 256, 256, 0, 10, true},
        {"stride below width", p, 255, 256, 256, 10, true},
        {"no face wanted", p, 256, 256, 256, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mFinder.find(c.luma, c.stride, c.width, c.height, c.maxFaces, c.list ? &mFaces : nullptr),
                  KYV_ERR_INVALID)
            << c.what;
    }
}

// The eye cascade on the portrait's face box: two eyes, inside the face's
// upper half, left one first; at five times the size the same eyes scaled.
TEST_F(KyvFaceFinderTest, FindEyes_WhenPortraitFace_FindsBothEyesLeftToRight) {
    std::vector<Kyv_Rect_t> eyes;
    ASSERT_EQ(mFinder.find(mPortrait.pixels.data(), 256, 256, 256, 1, &mFaces), KYV_OK);
    ASSERT_EQ(mFaces.size(), 1u);
    EXPECT_EQ(mFinder.findEyes(mPortrait.pixels.data(), 256, 256, 256, mFaces[0], &eyes), KYV_NOT_READY);
    ASSERT_EQ(mFinder.loadEyesDefault(), KYV_OK);
    EXPECT_TRUE(mFinder.hasEyes());

    ASSERT_EQ(mFinder.findEyes(mPortrait.pixels.data(), 256, 256, 256, mFaces[0], &eyes), KYV_OK);
    ASSERT_EQ(eyes.size(), 2u);
    const Kyv_Rect_t& face = mFaces[0];
    EXPECT_LT(eyes[0].left, eyes[1].left);
    for (const Kyv_Rect_t& eye : eyes) {
        const int32_t cx = (eye.left + eye.right) / 2, cy = (eye.top + eye.bottom) / 2;
        EXPECT_TRUE(contains(face, cx, cy)) << cx << "," << cy;
        EXPECT_LT(cy, (face.top + face.bottom) / 2);
    }

    constexpr int32_t kFactor = 5;
    const std::vector<uint8_t> big = enlarge(mPortrait, kFactor, 256 * kFactor);
    Kyv_Rect_t bigFace = face;
    bigFace.left *= kFactor, bigFace.top *= kFactor, bigFace.right *= kFactor, bigFace.bottom *= kFactor;
    bigFace.width *= kFactor, bigFace.height *= kFactor;
    std::vector<Kyv_Rect_t> bigEyes;
    ASSERT_EQ(mFinder.findEyes(big.data(), 256 * kFactor, 256 * kFactor, 256 * kFactor, bigFace, &bigEyes), KYV_OK);
    ASSERT_EQ(bigEyes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR((bigEyes[i].left + bigEyes[i].right) / 2, (eyes[i].left + eyes[i].right) / 2 * kFactor, 4 * kFactor);
        EXPECT_NEAR((bigEyes[i].top + bigEyes[i].bottom) / 2, (eyes[i].top + eyes[i].bottom) / 2 * kFactor, 4 * kFactor);
    }

    Kyv_Rect_t outside = face;
    outside.right = 257;
    EXPECT_EQ(mFinder.findEyes(mPortrait.pixels.data(), 256, 256, 256, outside, &eyes), KYV_ERR_INVALID);
}

TEST(KyvFaceFinderLoadTest, Load_WhenSourceGoodOrBad_ReportsStatus) {
    const std::string path = KyvFaceFinder::defaultCascadePath();
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string garbage = "<?xml version=\"1.0\"?><opencv_storage><x>1</x></opencv_storage>";
    const std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));

    KyvFaceFinder finder;
    std::vector<Kyv_Rect_t> faces;
    const PgmPlane portrait = readPgm(kPortrait);
    EXPECT_EQ(finder.find(portrait.pixels.data(), 256, 256, 256, 10, &faces), KYV_NOT_READY);

    EXPECT_EQ(finder.loadFile(""), KYV_ERR_INVALID);
    EXPECT_EQ(finder.loadFile(KYV_FACEFIND_TEST_DATA "/missing.xml"), KYV_CONFIG_FAILURE);
    EXPECT_EQ(finder.loadFile(kPortrait), KYV_CONFIG_FAILURE);
    EXPECT_EQ(finder.loadBytes(nullptr, 10), KYV_ERR_INVALID);
    EXPECT_EQ(finder.loadBytes(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()),
              KYV_CONFIG_FAILURE);
    EXPECT_EQ(finder.loadBytes(truncated.data(), truncated.size()), KYV_CONFIG_FAILURE);
    EXPECT_FALSE(finder.isLoaded());

    ASSERT_EQ(finder.loadBytes(bytes.data(), bytes.size()), KYV_OK);
    EXPECT_TRUE(finder.isLoaded());
    ASSERT_EQ(finder.find(portrait.pixels.data(), 256, 256, 256, 10, &faces), KYV_OK);
    EXPECT_EQ(faces.size(), 1u);

    // A failed load leaves the finder unloaded rather than with the old cascade.
    EXPECT_EQ(finder.loadFile(kPortrait), KYV_CONFIG_FAILURE);
    EXPECT_EQ(finder.find(portrait.pixels.data(), 256, 256, 256, 10, &faces), KYV_NOT_READY);
}

// One finder shared by two threads, and a second one beside it: each call
// sees the face (and the thread sanitizer sees no race).
TEST_F(KyvFaceFinderTest, Find_WhenCalledFromSeveralThreads_EachFindsTheFace) {
    KyvFaceFinder other;
    ASSERT_EQ(other.loadDefault(), KYV_OK);
    size_t counts[3] = {0, 0, 0};
    auto run = [this](KyvFaceFinder* finder, size_t* count) {
        std::vector<Kyv_Rect_t> faces;
        for (int i = 0; i < 3; ++i) {
            if (finder->find(mPortrait.pixels.data(), 256, 256, 256, 10, &faces) == KYV_OK) *count += faces.size();
        }
    };
    std::thread a(run, &mFinder, &counts[0]);
    std::thread b(run, &mFinder, &counts[1]);
    std::thread c(run, &other, &counts[2]);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 3u);
    EXPECT_EQ(counts[2], 3u);
}

}  // namespace
}  // namespace kyv
