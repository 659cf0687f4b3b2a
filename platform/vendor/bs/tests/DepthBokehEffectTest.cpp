// DepthBokehEffectTest: tuning files, disparity data and f-number-dependent bokeh of the dbe2 calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DepthBokehEffect.h"
#include "KyvAdvBuffer.h"
#include "KyvScopedTestDir.h"
#include "KyvStereoPairSource.h"

namespace {

using kyv::KyvPixelFrameData;
using kyv::sp;

// Drives the dbe2 calls through their public interface: which tuning file wins, which start
// records are refused, and how blur changes with the f-number on a real stereo pair. Packed turns
// frames into image records and startRecord supplies a valid start record that single tests then
// spoil. All images share one even size, which the helpers use as their stride as well.
constexpr int32_t kW = 740;
constexpr int32_t kH = 500;

// Owns the pixels that image.data points to, so it must outlive each call given the record; a
// copied Packed would still point at the first one's bytes.
struct Packed {
    std::vector<uint8_t> bytes;
    tagdbeImage image{};
    // A null frame leaves the buffer zeroed, which makes a blank render target. Each plane is
    // copied in one block, so the frame's rows must have no padding.
    explicit Packed(const sp<KyvPixelFrameData>& f) : bytes(static_cast<size_t>(kW) * kH * 3 / 2, 0) {
        if (f != nullptr) {
            std::memcpy(bytes.data(), f->getLumaBuffer()->getData(), static_cast<size_t>(kW) * kH);
            std::memcpy(bytes.data() + kW * kH, f->getChromaBuffer()->getData(), static_cast<size_t>(kW) * kH / 2);
        }
        image.data = bytes.data();
        image.length = static_cast<int32_t>(bytes.size());
        image.width = kW;
        image.height = kH;
        image.format = 1;
        image.stride = kW;
        image.lumaRows = kH;
    }
};

// Stores the pointer, not the text, so the string must live until dbe2Init returns. The zeroed
// rest means no calibration data is passed.
tagdbeInitParam startRecord(const char* paths) {
    tagdbeInitParam p{};
    p.configPath = paths;
    p.mode = 1;
    p.one = 1;
    p.primaryWidth = p.auxWidth = kW;
    p.primaryHeight = p.auxHeight = kH;
    p.primaryDistortion = p.auxDistortion = 2;
    return p;
}

// Mean absolute horizontal difference of the luma over a band of rows.
double texture(const uint8_t* y, int32_t row0, int32_t row1, int32_t x0, int32_t x1) {
    double sum = 0.0;
    for (int32_t r = row0; r < row1; ++r) {
        // Reads column c + 1, so x1 may be at most kW - 1. A row 10, 20, 10 over columns 0 to 2
        // gives a mean of 10; a flat area gives 0.
        for (int32_t c = x0; c < x1; ++c) sum += std::abs(y[r * kW + c + 1] - y[r * kW + c]);
    }
    return sum / ((row1 - row0) * (x1 - x0));
}

// Each file carries its own version number, so the version read back tells which one was taken.
TEST(DepthBokehEffectTest, Init_WhenTuningPathsGiven_TakesFirstReadableRegularFile) {
    kyv::test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    { std::ofstream(dir.file("night.cfg")) << "version = 7\nstrength-f1 = 0.8\n"; }
    { std::ofstream(dir.file("macro.cfg")) << "version = 9\n"; }
    { std::ofstream(dir.file("bad.cfg")) << "version = 3\nlevels = 500\n"; }
    {
        // About 70 KB, over the 64 KB bound. Its first line is valid, so reading just the start
        // would show up as version 5. The block closes the file before dbe2Init reads it.
        std::ofstream big(dir.file("big.cfg"));
        big << "version = 5\n" << std::string(70000, '#');
    }
    const std::string missing = dir.file("missing.cfg");
    struct Case {
        const char* what;
        std::string paths;
        int32_t version;
    } cases[] = {
        {"first missing, second read", missing + ";" + dir.file("night.cfg") + ";" + dir.file("macro.cfg"), 7},
        {"a folder is no file", dir.path() + ";" + dir.file("macro.cfg"), 9},
        {"too large", dir.file("big.cfg") + ";" + dir.file("macro.cfg"), 9},
        {"values out of range", dir.file("bad.cfg") + ";" + dir.file("night.cfg"), 7},
        {"none readable: built-in", missing, 0},
        {"empty list: built-in", "", 0},
    };
    for (const Case& c : cases) {
        tagdbeInitParam p = startRecord(c.paths.c_str());
        int32_t handle = -1;
        ASSERT_EQ(0, dbe2Init(&p, &handle)) << c.what;
        EXPECT_EQ(c.version, dbe2GetCfgVersion(handle)) << c.what;
        EXPECT_EQ(0, dbe2Release(handle)) << c.what;
    }
}

TEST(DepthBokehEffectTest, Init_WhenRecordBad_Refuses) {
    int32_t handle = -1;
    tagdbeInitParam p = startRecord("");
    p.mode = 2;
    EXPECT_EQ(-1, dbe2Init(&p, &handle));
    p = startRecord("");
    // A length without a pointer must be refused before the bytes are read.
    p.otpLength = 5;
    EXPECT_EQ(-1, dbe2Init(&p, &handle));
    EXPECT_EQ(-1, dbe2Init(nullptr, &handle));
    EXPECT_EQ(-1, dbe2Release(123456));
}

// The focus lies on the motorcycle, so the wall behind it should blur most at the widest aperture.
TEST(DepthBokehEffectTest, Bokeh_WhenMotorcyclePair_BlurFallsAsFNumberRises) {
    auto source = kyv::KyvStereoPairSource::motorcycle();
    ASSERT_TRUE(source->isValid());
    Packed main(source->renderLeft(kW, kH)), aux(source->renderRight(kW, kH));
    tagdbeInitParam p = startRecord("");
    int32_t handle = -1;
    ASSERT_EQ(0, dbe2Init(&p, &handle));
    tagdbeDisparityInfo info{};
    EXPECT_EQ(-2, dbe2GetDisparityData(handle, &info, nullptr)) << "nothing computed yet";
    ASSERT_EQ(0, dbe2PrepareComputation(handle, &main.image, &aux.image, 300, 1, 1, 1.0f));
    ASSERT_EQ(0, dbe2GetDisparityData(handle, &info, nullptr));
    EXPECT_EQ(dbe2GetVersion(), info.nLibVersion);
    EXPECT_EQ(kW, info.nWidth);
    EXPECT_EQ(kH, info.nHeight);
    // The built-in level count, as the empty path list brings no tuning file.
    EXPECT_EQ(64, info.nMatchLevel);
    std::vector<uint8_t> data(static_cast<size_t>(3) * kW * kH);
    ASSERT_EQ(0, dbe2GetDisparityData(handle, &info, data.data()));
    // The wall behind the motorcycle (top rows) is farther than the bike.
    const size_t wall = static_cast<size_t>(20) * kW + 100, bike = static_cast<size_t>(260) * kW + 380;
    // The depth plane follows the two-byte disparities, so it starts at 2 * 740 * 500 = 740000;
    // smaller values are farther.
    EXPECT_LT(data[2 * kW * kH + wall], data[2 * kW * kH + bike]);

    std::vector<double> wallTexture;
    // With the built-in strength these give about 0.36, 0.125 and 0.03 blur per pixel of
    // disparity, so wall texture should rise from one to the next.
    for (float f : {1.4f, 4.0f, 16.0f}) {
        Packed render(nullptr);
        ASSERT_EQ(0, dbe2BokehImage(handle, 380, 260, 128, &render.image, f));
        wallTexture.push_back(texture(render.bytes.data(), 10, 60, 50, 300));
    }
    const double original = texture(main.bytes.data(), 10, 60, 50, 300);
    EXPECT_LT(wallTexture[0], wallTexture[1]);
    EXPECT_LT(wallTexture[1], wallTexture[2]);
    EXPECT_LT(wallTexture[0], 0.5 * original);
    Packed render(nullptr);
    EXPECT_EQ(-1, dbe2BokehImage(handle, kW, 10, 128, &render.image, 2.0f)) << "focus outside";
    EXPECT_EQ(-1, dbe2BokehImage(handle, 10, 10, 128, &render.image, 0.0f)) << "f-number 0";
    // Far below the 555000 bytes this size needs. Done last because it spoils the record for
    // further renders.
    render.image.length = 100;
    EXPECT_EQ(-1, dbe2BokehImage(handle, 10, 10, 128, &render.image, 2.0f)) << "short buffer";
    EXPECT_EQ(0, dbe2Release(handle));
}

}  // namespace
