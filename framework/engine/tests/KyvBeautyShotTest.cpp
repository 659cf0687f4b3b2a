// End-to-end beauty and relighting shots: the simulated host plays the portrait, the app switches beauty or relighting on through setEvents and takes NORMAL shots; the pictures are compared in and away from the face an independent finder sees.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvFaceFinder.h"
#include "KyvScopedTestDir.h"
#include "KyvShotFixture.h"
#include "KyvShotInputs.h"
#include "KyvStatus.h"
#include "KyvTestPortrait.h"
#include "RelightTestModels.h"

namespace kyv {
namespace {

constexpr int32_t kSide = 512;  // full frames; the portrait is square
constexpr uint32_t kSequenceDone = 0x2;

// The product document for these shots: seven FotoNation capture level rows
// for every region (the product ships three), each a copy of the third, so
// that level 7 retouches as level 3 does; and the enhance-normal, best-shot
// and blink-avoidance state machines off, so that the normal one, whose chain
// holds relighting, makes the picture.
void adaptDocument(rapidjson::Value& node, rapidjson::Document::AllocatorType& allocator) {
    if (node.IsArray()) {
        for (auto& item : node.GetArray()) adaptDocument(item, allocator);
        return;
    }
    if (!node.IsObject()) return;
    for (auto& member : node.GetObject()) {
        const std::string name = member.name.GetString();
        if (name.rfind("beauty-level-", 0) == 0 && name.find("-pre-") == std::string::npos &&
            member.value.IsArray() && member.value.Size() == 3) {
            while (member.value.Size() < 7) {
                rapidjson::Value copy(member.value[2], allocator);
                member.value.PushBack(copy, allocator);
            }
        } else if (test::isNormalShotRival(name, member.value) && member.value.IsObject() &&
                   member.value.HasMember("enable")) {
            member.value["enable"].SetBool(false);
        } else {
            adaptDocument(member.value, allocator);
        }
    }
}

std::string shotDocument(const std::string& product) {
    return test::editedDocument(product, [](rapidjson::Document& doc) { adaptDocument(doc, doc.GetAllocator()); });
}

struct Picture {
    imaging_test::Decoded decoded;
    uint8_t at(int32_t x, int32_t y) const { return decoded.y[static_cast<size_t>(y) * decoded.width + x]; }
};

class KyvBeautyShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvBeautyShotTest() {
        playPicture(test::writeGreyJpeg(KYV_PORTRAIT_LUMA, mDir.file("portrait.jpg")), kSide);
        mConfig = shotDocument(mConfig);
    }
    void SetUp() override {
        ASSERT_FALSE(mHost->getOptions().jpegPath.empty());
        ASSERT_FALSE(mConfig.empty());
        ASSERT_NO_FATAL_FAILURE(openShotSession());
    }
    void TearDown() override { closeShotSession(); }
    // A NORMAL shot of job jobId; its picture, decoded (empty without one).
    Picture shoot(uint32_t jobId) {
        const size_t before = mHost->jpegFiles().size();
        const int64_t touchUp = frames(18).back();
        touchAndSnapshot(touchUp, test::snapshotRequest(jobId, touchUp));
        frames(12);
        Picture picture;
        const std::vector<std::string> files = mHost->jpegFiles();
        if (files.size() != before + 1) return picture;
        const std::vector<uint8_t> jpeg = imaging_test::readFile(files.back());
        if (!imaging_test::decode(jpeg.data(), jpeg.size(), picture.decoded)) picture.decoded = {};
        return picture;
    }
    uint32_t lastEvent(uint32_t jobId) const {
        uint32_t event = 0;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.type == -1) event = response.event;
        }
        return event;
    }
    // The face an independent finder sees in a picture.
    static Kyv_Rect_t faceOf(const Picture& picture) {
        KyvFaceFinder finder;
        std::vector<Kyv_Rect_t> found;
        if (picture.decoded.width == 0 || finder.loadDefault() != KYV_OK ||
            finder.find(picture.decoded.y.data(), picture.decoded.width, picture.decoded.width,
                        picture.decoded.height, 10, &found) != KYV_OK ||
            found.size() != 1) {
            return Kyv_Rect_t{};
        }
        return found[0];
    }
    static double detail(const Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return test::laplacianEnergy(p.decoded.y.data(), p.decoded.width, x0, y0, x1, y1);
    }

    test::ScopedTestDir mDir;
};

// Beauty On at level 7: the face loses fine detail, the rest keeps most of
// it; the ArcSoft plug-in, which has no faces to work on, passes the
// picture to the FotoNation one, and the job completes.
TEST_F(KyvBeautyShotTest, DoSnapshot_WhenBeautyIsOnAtLevel7_SoftensTheFaceOnly) {
    const Picture plain = shoot(0x70000);
    ASSERT_EQ(plain.decoded.width, kSide);
    const Kyv_Rect_t f = faceOf(plain);
    ASSERT_GT(f.width, 0);

    send("BeautificationParams", R"({"beauty-mode":"On","beauty-level":7})");
    const Picture beautified = shoot(0x70001);
    ASSERT_EQ(beautified.decoded.width, kSide);
    EXPECT_EQ(lastEvent(0x70001), kSequenceDone);

    const int32_t x0 = f.left + 1, y0 = f.top + 1, x1 = f.left + f.width - 1, y1 = f.top + f.height - 1;
    EXPECT_LE(detail(beautified, x0, y0, x1, y1), 0.75 * detail(plain, x0, y0, x1, y1));
    // Away from the face: the picture's upper band above it, when there is
    // one, else the band below it.
    const bool above = f.top > 40;
    const int32_t ay0 = above ? 1 : f.top + f.height + 8, ay1 = above ? f.top - 8 : kSide - 1;
    ASSERT_GT(ay1 - ay0, 16);
    EXPECT_GE(detail(beautified, 1, ay0, kSide - 1, ay1), 0.5 * detail(plain, 1, ay0, kSide - 1, ay1));
}

// Relighting On with the substitute's models: the face's luma rises by the
// model's gain, pixels beyond the light's reach stay as they were.
TEST_F(KyvBeautyShotTest, DoSnapshot_WhenRelightingIsOn_LightsTheFaceByTheModelsGain) {
    const Picture plain = shoot(0x70000);
    ASSERT_EQ(plain.decoded.width, kSide);
    const Kyv_Rect_t f = faceOf(plain);
    ASSERT_GT(f.width, 0);

    const std::string model = test::writeRelightModel(mDir.file("relight.model"));
    const std::string cascade = KyvFaceFinder::defaultCascadePath();
    send("RelightingFilesParams", "{\"captureModelPath\":\"" + cascade + "\",\"previewModelPath\":\"" + cascade +
                                          "\",\"relightModelPath\":\"" + model + "\",\"cachePath\":\"" +
                                          mDir.path() + "\"}");
    send("RelightingType", R"({"relighting-light-mode":"soft"})");
    send("RelightingMode", R"({"relighting-mode":"On"})");
    const Picture relit = shoot(0x70001);
    ASSERT_EQ(relit.decoded.width, kSide);
    EXPECT_EQ(lastEvent(0x70001), kSequenceDone);

    // Near the face's centre, where the gain field is still nearly whole,
    // every pixel the gain does not clip rises by the model's gain.
    const int32_t cx = f.left + f.width / 2, cy = f.top + f.height / 2;
    const int32_t near = f.width / 5;
    double before = 0, after = 0;
    int lit = 0;
    for (int32_t y = cy - near; y <= cy + near; ++y) {
        for (int32_t x = cx - near; x <= cx + near; ++x) {
            if (plain.at(x, y) * test::kSoftGain >= 240) continue;
            before += plain.at(x, y);
            after += relit.at(x, y);
            ++lit;
        }
    }
    ASSERT_GT(lit, 20);
    EXPECT_NEAR(after / before, test::kSoftGain, 0.1);
    // Beyond the light's reach (twice the model's, for any smaller face the
    // engine lights besides, and the JPEG's blocks) the pictures agree
    // within 1.
    const double reach = 2 * test::kSoftSpread * std::max(f.width, f.height) + 16;
    int far = 0;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            if (std::hypot(x - cx, y - cy) <= reach) continue;
            ++far;
            ASSERT_NEAR(relit.at(x, y), plain.at(x, y), 1) << x << "," << y;
        }
    }
    EXPECT_GT(far, 1000);
}

}  // namespace
}  // namespace kyv
