// End-to-end selective-colour shot: the simulated host plays a coloured picture, the app switches selective colour on before any preview frame and takes a NORMAL shot.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvScopedTestDir.h"
#include "KyvShotFixture.h"
#include "KyvShotInputs.h"

namespace kyv {
namespace {

constexpr int32_t kSide = 256;

// Four upright bands (red, green, blue, yellow) under a luma ramp from top
// to bottom, as an RGB JPEG: the picture the host plays.
std::string writeColourJpeg(const std::string& path) {
    const uint8_t bands[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 220}, {230, 220, 40}};
    std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
    for (int32_t y = 0; y < kSide; ++y) {
        const int shade = 60 + (y * 195) / kSide;
        for (int32_t x = 0; x < kSide; ++x) {
            const uint8_t* band = bands[x * 4 / kSide];
            for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * kSide + x) * 3 + c] = band[c] * shade / 255;
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc =
            tjCompress2(handle, rgb.data(), kSide, kSide * 3, kSide, TJPF_RGB, &jpeg, &size, TJSAMP_420, 95, 0);
    if (rc == 0) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return rc == 0 ? path : "";
}

class KyvSelectiveColorShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    // The product document with only the normal state machine on: its
    // chain holds selective colour.
    KyvSelectiveColorShotTest() {
        playPicture(writeColourJpeg(mDir.file("bands.jpg")), kSide);
        mConfig = test::normalShotDocument(mConfig);
    }
    void SetUp() override {
        ASSERT_FALSE(mHost->getOptions().jpegPath.empty());
        ASSERT_FALSE(mConfig.empty());
        ASSERT_NO_FATAL_FAILURE(openShotSession());
    }
    void TearDown() override { closeShotSession(); }
    // A NORMAL shot of job jobId, decoded (empty without a picture).
    imaging_test::Decoded shoot(uint32_t jobId) {
        const size_t before = mHost->jpegFiles().size();
        const int64_t shot = frames(18).back();
        send("DoSnapshot", test::snapshotRequest(jobId, shot));
        frames(12);
        imaging_test::Decoded picture;
        const std::vector<std::string> files = mHost->jpegFiles();
        if (files.size() != before + 1) return picture;
        const std::vector<uint8_t> jpeg = imaging_test::readFile(files.back());
        if (!imaging_test::decode(jpeg.data(), jpeg.size(), picture)) picture = {};
        return picture;
    }
    // The largest distance of a chroma sample from neutral.
    static int chromaReach(const imaging_test::Decoded& picture) {
        int reach = 0;
        for (const std::vector<uint8_t>* plane : {&picture.u, &picture.v}) {
            for (uint8_t sample : *plane) reach = std::max(reach, std::abs(static_cast<int>(sample) - 128));
        }
        return reach;
    }

    test::ScopedTestDir mDir;
};

// Selective colour On before the first preview frame: the user has chosen
// no threshold yet (0) and no preview has sampled a colour, so nothing keeps
// its colour; the picture is grey, its luma that of a plain shot.
TEST_F(KyvSelectiveColorShotTest, DoSnapshot_WhenSelectiveColourIsOnBeforeAnyPreview_IsGreyWithThePlainLuma) {
    send("SelectiveColorParams", R"({"selective-color-mode":"On"})");
    const imaging_test::Decoded grey = shoot(0x70000);
    ASSERT_EQ(grey.width, kSide);
    send("SelectiveColorParams", R"({"selective-color-mode":"Off"})");
    const imaging_test::Decoded plain = shoot(0x70001);
    ASSERT_EQ(plain.width, kSide);

    EXPECT_GT(chromaReach(plain), 40);
    EXPECT_LE(chromaReach(grey), 3);
    // The host draws a white square that moves from frame to frame; elsewhere
    // the two pictures' luma agree within the JPEG's rounding.
    ASSERT_EQ(grey.y.size(), plain.y.size());
    size_t agreeing = 0;
    double greySum = 0, plainSum = 0;
    for (size_t i = 0; i < grey.y.size(); ++i) {
        agreeing += std::abs(grey.y[i] - plain.y[i]) <= 3 ? 1 : 0;
        greySum += grey.y[i];
        plainSum += plain.y[i];
    }
    EXPECT_GE(static_cast<double>(agreeing), 0.9 * static_cast<double>(grey.y.size()));
    EXPECT_NEAR(greySum / static_cast<double>(grey.y.size()), plainSum / static_cast<double>(plain.y.size()), 1.0);
}

}  // namespace
}  // namespace kyv
