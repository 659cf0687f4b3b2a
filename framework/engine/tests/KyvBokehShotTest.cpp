// End-to-end single-frame bokeh shot: the simulated host plays the portrait, the app switches the single-frame bokeh on through setEvents and takes a shot; the bokeh picture is compared with a plain one in and beside the face, and the depth capture's items are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvCaptureFeatures.h"
#include "KyvFaceFinder.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvScopedTestDir.h"
#include "KyvShotFixture.h"
#include "KyvShotInputs.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvStatus.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

constexpr int32_t kSide = 512;  // full frames; the portrait is square

class KyvBokehShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvBokehShotTest() {
        playPicture(test::writeGreyJpeg(KYV_PORTRAIT_LUMA, mDir.file("portrait.jpg")), kSide);
        mConfig = test::normalShotDocument(mConfig);
    }
    void SetUp() override {
        ASSERT_FALSE(mHost->getOptions().jpegPath.empty());
        ASSERT_FALSE(mConfig.empty());
        ASSERT_NO_FATAL_FAILURE(openShotSession());
    }
    void TearDown() override { closeShotSession(); }
    // The pictures of a shot of job jobId in scene, decoded; notes, when
    // given, receives each picture's state-machine name and status note, and
    // made the identifier each came with.
    std::vector<imaging_test::Decoded> shoot(
            uint32_t jobId, const std::string& scene, std::vector<std::string>* notes = nullptr,
            std::vector<std::shared_ptr<const KyvInstanceIdentifierBase>>* made = nullptr) {
        const size_t before = mHost->jpegFiles().size();
        const int64_t shot = frames(18).back();
        send("DoSnapshot", test::snapshotRequest(jobId, shot, scene));
        frames(12);
        std::vector<imaging_test::Decoded> pictures;
        const std::vector<std::string> files = mHost->jpegFiles();
        for (size_t i = before; i < files.size(); ++i) {
            const std::vector<uint8_t> jpeg = imaging_test::readFile(files[i]);
            imaging_test::Decoded picture;
            if (!imaging_test::decode(jpeg.data(), jpeg.size(), picture)) continue;
            pictures.push_back(picture);
            if (notes != nullptr) notes->push_back(nameAndStatus(jpeg));
            if (made != nullptr) made->push_back(mHost->pictureIdentifier(files[i]));
        }
        return pictures;
    }
    // "NAME STATUS" of the maker notes 0x64D0 and 0x6420 of a JPEG.
    static std::string nameAndStatus(const std::vector<uint8_t>& jpeg) {
        test::JpegHeaderParts parts;
        if (!test::jpegHeaderParts(jpeg, parts)) return "unreadable";
        std::string name;
        std::string status;
        for (const auto& note : test::jpegMakerNotes(parts.exif)) {
            if (note.id != 0x64D0 && note.id != 0x6420) continue;
            std::string text(note.payload.begin(), note.payload.end());
            while (!text.empty() && text.back() == '\0') text.pop_back();
            (note.id == 0x64D0 ? name : status) = text;
        }
        return name + " " + status;
    }
    static double detail(const imaging_test::Decoded& p, const Kyv_Rect_t& r) {
        return test::laplacianEnergy(p.y.data(), p.width, r.left, r.top, r.left + r.width, r.top + r.height);
    }

    test::ScopedTestDir mDir;
};

// SFBokehParams On: the shot's bokeh picture keeps the face's fine detail
// and blurs the flag beside the head; the depth capture hands over one depth
// map (a JPEG) and one render item.
TEST_F(KyvBokehShotTest, DoSnapshot_WhenSingleFrameBokehIsOn_BlursBesideTheFaceAndHandsOverTheDepthMap) {
    const std::vector<imaging_test::Decoded> plain = shoot(0x70000, "NORMAL");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(plain[0].width, kSide);
    KyvFaceFinder finder;
    ASSERT_EQ(finder.loadDefault(), KYV_OK);
    std::vector<Kyv_Rect_t> faces;
    ASSERT_EQ(finder.find(plain[0].y.data(), kSide, kSide, kSide, 1, &faces), KYV_OK);
    ASSERT_EQ(faces.size(), 1u);
    const Kyv_Rect_t f = faces[0];
    Kyv_Rect_t face{f.left + f.width / 4, f.top + f.height / 4, f.width / 2, f.height / 2, 0, 0};
    // Beside the head at the height of the eyes, on the wider side.
    const bool right = f.left + f.width / 2 < kSide / 2;
    const int32_t bx = right ? std::min(kSide - 2 - f.width / 2, f.left + 2 * f.width) : std::max(1, f.left - 3 * f.width / 2);
    Kyv_Rect_t beside{bx, face.top, f.width / 2, face.height, 0, 0};
    ASSERT_GT(detail(plain[0], beside), 0.0);

    send("SFBokehParams", R"({"mode":"On","level":6})");
    const size_t itemsBefore = mHost->auxiliaryItems().size();
    std::vector<std::string> notes;
    std::vector<std::shared_ptr<const KyvInstanceIdentifierBase>> made;
    const std::vector<imaging_test::Decoded> shots = shoot(0x70001, "SF_BOKEH", &notes, &made);
    ASSERT_EQ(shots.size(), 3u);
    // The bokeh capture's picture and the depth capture's two carry their
    // capture's notes as they stand.
    std::vector<std::string> sorted = notes;
    std::sort(sorted.begin(), sorted.end());
    const std::string status = "Scene: SF_BOKEH|MorphoBokehCapture: AlgResult: OK, 1/1";
    EXPECT_EQ(sorted, (std::vector<std::string>{"SF-Bokeh-State-Machine " + status,
                                                "SF-Depth-State-Machine " + status,
                                                "SF-Depth-State-Machine " + status}));
    const auto blursBeside = [&](const imaging_test::Decoded& p) {
        return p.width == kSide && detail(p, face) >= 0.8 * detail(plain[0], face) &&
               detail(p, beside) <= 0.5 * detail(plain[0], beside);
    };
    EXPECT_TRUE(std::any_of(shots.begin(), shots.end(), blursBeside));
    int maps = 0, renders = 0;
    const auto items = mHost->auxiliaryItems();
    // The depth capture's render item names the buffer of its rendered
    // picture: the host tells its two pictures apart by the identifier each
    // came with, the rendered one blurred, the other as captured.
    std::shared_ptr<KyvInstanceIdentifierBase> named;
    for (size_t i = itemsBefore; i < items.size(); ++i) {
        if (items[i] != nullptr && items[i]->getLabel() == "DDM:DepthRender") named = items[i]->getInstance();
    }
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getType(), KYV_CAPTURE_SF_DEPTH);
    int rendered = 0, original = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_NE(made[i], nullptr) << i;
        if (made[i]->getJobId() != named->getJobId() || made[i]->getType() != named->getType() ||
            made[i]->getInstance() != named->getInstance()) {
            continue;
        }
        EXPECT_EQ(notes[i].rfind("SF-Depth-State-Machine ", 0), 0u) << notes[i];
        const bool isRendered = made[i]->getSubInstance() == named->getSubInstance();
        (isRendered ? rendered : original) += 1;
        EXPECT_EQ(blursBeside(shots[i]), isRendered) << i;
    }
    EXPECT_EQ(rendered, 1);
    EXPECT_EQ(original, 1);
    for (size_t i = itemsBefore; i < items.size(); ++i) {
        if (auto map = std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(items[i]); map && map->getLabel() == "DDM:DepthMap") {
            ++maps;
            const std::vector<uint8_t> jpeg = map->getLuma();
            ASSERT_GT(jpeg.size(), 2u);
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            EXPECT_EQ(map->getFormat(), "JPEG");
        }
        if (auto render = std::dynamic_pointer_cast<KyvAuxiliaryDataDepthRender>(items[i]);
            render && render->getLabel() == "DDM:DepthRender") {
            ++renders;
        }
    }
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(renders, 1);
}

}  // namespace
}  // namespace kyv
