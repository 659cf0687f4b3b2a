// Tests of the simulated camera host: pictures, capture results, full-frame requests, reprocess buffers and file placeholders.
#include "KyvSimulatedHost.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "KyvAdvBuffer.h"
#include "KyvAlgParametersBase.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvCameraTags.h"
#include "KyvScopedManualClock.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvTime.h"
#include "KyvUtils.h"
#include "KyvEngine.h"
#include "KyvFocusScene.h"
#include "KyvFrameSource.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFocusScene.h"
#include "KyvOtpCalibrationTags.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "KyvVendorTagId.h"
#include "android/log.h"

namespace kyv {
namespace {

// Copies the whole luma plane, stride times height bytes, so padding at the row ends would be
// included. Being a copy, it still holds the old picture after a test overwrites the frame's own
// pixels. Callers index it as y * width + x, which is right only for frames whose stride equals
// their width.
std::vector<uint8_t> lumaOf(const sp<KyvPixelFrameData>& frame) {
    sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const uint8_t* data = luma->getData();
    return std::vector<uint8_t>(data, data + frame->getStride() * frame->getHeight());
}

// The picture has to depend on the index alone: index 5 differs from index 0, and asking index 0 a
// second time gives back exactly the first picture, even though another index was rendered in
// between.
TEST(KyvFrameSourceTest, Render_WhenIndexAdvances_MovesTheContentAndKeepsGeometry) {
    KyvFrameSource chart;
    ASSERT_TRUE(chart.isValid());
    sp<KyvPixelFrameData> first = chart.render(160, 120, 0);
    sp<KyvPixelFrameData> second = chart.render(160, 120, 5);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getColorSpace(), KYV_COLOR_SPACE_NV12);
    EXPECT_EQ(first->getWidth(), 160);
    EXPECT_NE(lumaOf(first), lumaOf(second));
    EXPECT_EQ(lumaOf(first), lumaOf(chart.render(160, 120, 0)));
    // No width, an odd width and a height of one row. NV12 keeps one chroma pair for each 2x2
    // block of luma, so a size has to be even and at least 2 each way; the answer to any of these
    // is a null frame, while the source itself stays usable.
    const int badSizes[][2] = {{0, 120}, {161, 120}, {160, 1}};
    for (const auto& size : badSizes) EXPECT_EQ(chart.render(size[0], size[1], 0), nullptr) << size[0] << "x" << size[1];
}

// The chart pixel by pixel: eight bars over the top three quarters, a grey
// ramp from 16 to 235 below; chroma of the bars above, neutral below.
TEST(KyvFrameSourceTest, RenderStill_DrawsTheChartPixelByPixel) {
    // The three tables are read together by bar number: entry 4, for example, makes the fifth bar
    // from Y 106, U 202 and V 222. Chart and test must change together, as the comparison below is
    // exact.
    constexpr uint8_t kBarY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
    constexpr uint8_t kBarU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
    constexpr uint8_t kBarV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
    KyvFrameSource chart;
    // 2x2 is the smallest frame that can be drawn. 18 does not divide by 8, so x * 8 / 18 gives
    // bars of 3, 2, 2, 2, 3, 2, 2 and 2 columns; of its 6 rows, 6 * 3 / 4 = 4 show bars.
    const int sizes[][2] = {{2, 2}, {18, 6}, {160, 120}, {1280, 960}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        sp<KyvPixelFrameData> frame = chart.renderStill(width, height);
        ASSERT_NE(frame, nullptr) << width << "x" << height;
        // The loops below step from row to row by width, so a padded frame would be read at the
        // wrong places. Stop here instead.
        ASSERT_EQ(frame->getStride(), width);
        const uint8_t* luma = frame->getLumaBuffer()->getData();
        const uint8_t* chroma = frame->getChromaBuffer()->getData();
        // Mismatches are counted and checked once per size: the largest chart has more than 1.2
        // million luma pixels, and a wrong formula would otherwise print a failure for each.
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The ramp spans the full width: at width 160, column 0 wants 16 and column 159
                // wants 16 + 159 * 219 / 159 = 235. Bars are picked by x * 8 / width, so at width
                // 160 each is 20 columns wide.
                const int want = y < height * 3 / 4 ? kBarY[x * 8 / width] : 16 + x * 219 / std::max(width - 1, 1);
                wrong += luma[y * width + x] != want;
            }
        }
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width; ++x) {
                // One chroma row covers two luma rows, hence y * 2. In the 18x6 chart, chroma rows
                // 0 and 1 belong to the four bar rows and row 2 is neutral.
                const bool bars = y * 2 < height * 3 / 4;
                // U and V alternate along the row, and both bytes of a pair take the bar under the
                // pair's left pixel, found by clearing the lowest bit. At width 18, bytes 4 and 5
                // both use column 4, so bar 1, although luma column 5 is already in bar 2.
                const int bar = (x & ~1) * 8 / width;
                const int want = !bars ? 128 : (x & 1) == 0 ? kBarU[bar] : kBarV[bar];
                wrong += chroma[y * width + x] != want;
            }
        }
        EXPECT_EQ(wrong, 0) << width << "x" << height;
    }
}

TEST(KyvFrameSourceTest, Construct_WhenGivenAJpeg_DecodesItAndRejectsABadFile) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    // A 64x32 JPEG: left half black, right half white.
    std::vector<uint8_t> rgb(64 * 32 * 3);
    // All three channels of a pixel get the same value, so the picture has no colour and its luma
    // alone tells the halves apart.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            for (int c = 0; c < 3; ++c) rgb[(y * 64 + x) * 3 + c] = x < 32 ? 0 : 255;
        }
    }
    // With a null pointer and a size of zero, tjCompress2 allocates the output itself. That memory
    // must go back through tjFree, and only after the bytes have been written to the file.
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    ASSERT_EQ(tjCompress2(handle, rgb.data(), 64, 64 * 3, 32, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 95, 0), 0);
    const std::string good = dir.file("good.jpg");
    const std::string bad = dir.file("bad.jpg");
    FILE* out = std::fopen(good.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(jpeg, 1, jpegSize, out);
    std::fclose(out);
    tjFree(jpeg);
    tjDestroy(handle);
    // This file exists and can be read but holds no JPEG data. Together with the missing file
    // below it covers both ways of failing: at decoding and at opening.
    out = std::fopen(bad.c_str(), "wb");
    std::fputs("not a picture", out);
    std::fclose(out);

    KyvFrameSource picture(good);
    ASSERT_TRUE(picture.isValid());
    // 128x64 has the same 2:1 shape as the 64x32 JPEG, so the whole picture is shown at twice its
    // size. Pixel (2, 2) then lies well inside the black half and (125, 2) well inside the white
    // one.
    sp<KyvPixelFrameData> frame = picture.render(128, 64, 0);
    ASSERT_NE(frame, nullptr);
    const std::vector<uint8_t> luma = lumaOf(frame);
    // The limits are loose because JPEG compression, scaling and the conversion to YUV all move
    // the values a little away from pure black and white.
    EXPECT_LT(luma[2 * 128 + 2], 40);      // dark left, above the square
    EXPECT_GT(luma[2 * 128 + 125], 200);   // bright right

    // A source that could not load its picture stays constructed but invalid, and even a proper
    // size such as 64x32 gives null from it. It does not fall back to the chart.
    for (const std::string& path : {bad, dir.file("missing.jpg")}) {
        KyvFrameSource broken(path);
        EXPECT_FALSE(broken.isValid()) << path;
        EXPECT_EQ(broken.render(64, 32, 0), nullptr) << path;
    }
    // The host takes over the verdict of its picture: a host given a file that cannot be decoded
    // reports itself invalid.
    KyvSimulatedHost::Options options;
    options.jpegPath = bad;
    EXPECT_FALSE(KyvSimulatedHost(options).isValid());
}

// Writes rgb (width x height, 3 bytes a pixel) as a JPEG at path; its bytes.
std::vector<uint8_t> writeRgbJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    // An empty result means failure, either of the compression or of opening the file, so callers
    // assert that it is not empty before they use the path. The bytes returned are the ones
    // written, which lets a test alter them and write a damaged variant.
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    std::vector<uint8_t> bytes;
    // On failure bytes stays empty. The quality of 95 keeps flat areas close to their source
    // values, which the luma limits in the tests depend on.
    if (tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 95, 0) == 0) {
        bytes.assign(jpeg, jpeg + jpegSize);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return {};
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return bytes;
}

// A grey picture of width x height whose outer band (band pixels on each
// side across the longer dimension) is black.
std::vector<uint8_t> greyWithBlackEnds(int width, int height, int band) {
    // The product is formed in size_t, so large sizes do not overflow int. Filling all three
    // channels with 128 makes the picture grey before the bands are drawn.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 128);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The bands sit at the two ends of the longer side: left and right for a wide picture,
            // top and bottom for a tall one. A square counts as tall. 64x32 with a band of 4 gets
            // black columns 0 to 3 and 60 to 63.
            const int along = width > height ? x : y;
            const int length = width > height ? width : height;
            if (along < band || along >= length - band) {
                for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = 0;
            }
        }
    }
    return rgb;
}

TEST(KyvFrameSourceTest, Render_WhenThePictureHasAnotherShape_ShowsItsCentreUnstretchedWithNothingOverIt) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The black ends lie outside the central part of the frame's shape: a
    // stretched picture would show them, a drawn square would be bright.
    struct Case {
        int width, height, band;
    };
    // The frame is 4:3. Of 200x200 its central part is 200x150, which cuts 25 rows at each end,
    // more than the band of 20. Of 400x200 it is about 267 columns, cutting some 66 a side against
    // 50. Of 120x320 it is 120x90, cutting 115 rows an end against 60. A change of band must keep
    // it below these cuts.
    for (const Case& c : {Case{200, 200, 20}, Case{400, 200, 50}, Case{120, 320, 60}}) {
        const std::string path = dir.file("picture-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
        ASSERT_FALSE(writeRgbJpeg(path, greyWithBlackEnds(c.width, c.height, c.band), c.width, c.height).empty());
        KyvFrameSource picture(path);
        ASSERT_TRUE(picture.isValid()) << path;
        // Several indices are tried because the chart moves with the index: anything drawn over a
        // picture might be missed at one instant and show at another.
        for (int64_t index : {0, 30, 60}) {
            const sp<KyvPixelFrameData> frame = picture.render(320, 240, index);
            ASSERT_NE(frame, nullptr);
            const std::vector<uint8_t> luma = lumaOf(frame);
            // Checking the darkest and the brightest byte covers the whole plane. Grey 128 lands
            // between 100 and 160, while black from the ends would fall below and a bright drawing
            // would rise above.
            const auto [low, high] = std::minmax_element(luma.begin(), luma.end());
            EXPECT_GT(*low, 100) << path << " frame " << index;
            EXPECT_LT(*high, 160) << path << " frame " << index;
        }
    }
}

// A JPEG of a few bytes can claim any size in its header. The claim has to be checked before the
// pixels are decoded, since the memory needed follows from the header and not from the length of
// the file.
TEST(KyvFrameSourceTest, Construct_WhenTheHeaderClaimsTooManyPixels_RefusesTheJpegWithItsSize) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<uint8_t> bytes = writeRgbJpeg(dir.file("small.jpg"), greyWithBlackEnds(64, 32, 4), 64, 32);
    // The frame header (SOF0: FF C0, length, precision, height, width) made
    // to claim 16384 x 16384 pixels.
    size_t sof = 2;
    while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
    // The search starts behind the two-byte start marker and ends either at the frame header or
    // near the end of the data. This tells the two apart, and also guarantees that the bytes
    // changed below exist.
    ASSERT_LT(sof + 9, bytes.size());
    // Counted from the marker, height is at offsets 5 and 6 and width at 7 and 8, high byte first.
    // 0x40 0x00 is 16384, and 16384 * 16384 = 268435456 pixels, more than five times the limit of
    // 48000000.
    bytes[sof + 5] = 0x40;
    bytes[sof + 6] = 0x00;
    bytes[sof + 7] = 0x40;
    bytes[sof + 8] = 0x00;
    const std::string huge = dir.file("huge.jpg");
    FILE* out = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    KyvFrameSource picture(huge);
    EXPECT_FALSE(picture.isValid());
    // checkJpeg gives the bare reason, while error() of a constructed source puts the path and a
    // colon before it. Both texts are compared in full, so a change of wording or of the limit has
    // to be made here too.
    EXPECT_EQ(KyvFrameSource::checkJpeg(huge), "16384x16384 pixels, over the limit of 48000000");
    EXPECT_EQ(picture.error(), huge + ": 16384x16384 pixels, over the limit of 48000000");
    // The unchanged file is accepted, and acceptance is the empty string. That shows it is the
    // claimed size that was refused and not the way the file was written.
    EXPECT_EQ(KyvFrameSource::checkJpeg(dir.file("small.jpg")), "");
    KyvSimulatedHost::Options options;
    options.jpegPath = huge;
    const KyvSimulatedHost host(options);
    EXPECT_FALSE(host.isValid());
    // The host hands on the source's message as it is, path included, so whoever reports it need
    // not add the file name again.
    EXPECT_EQ(host.pictureError(), picture.error());
}

// A picture the camera could not show is refused before the session, in
// one line, as the constructor would refuse it.
TEST(KyvFrameSourceTest, CheckJpeg_WhenThePictureCannotBeShown_SaysWhyInOneLine) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::vector<uint8_t> whole = writeRgbJpeg(dir.file("whole.jpg"), greyWithBlackEnds(64, 32, 4), 64, 32);
    ASSERT_FALSE(whole.empty());
    // Returns the full path of the new file, or an empty string when it cannot be opened.
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        FILE* out = std::fopen(dir.file(name).c_str(), "wb");
        if (out == nullptr) return std::string();
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return dir.file(name);
    };
    // The entropy-coded data cut short, the end marker gone.
    const std::string truncated = write("truncated.jpg", std::vector<uint8_t>(whole.begin(), whole.end() - 40));
    const std::string tiny = dir.file("tiny.jpg");
    // A single pixel is a correct JPEG that decodes without error, so only the check of the
    // smallest size can refuse it.
    ASSERT_FALSE(writeRgbJpeg(tiny, std::vector<uint8_t>(3, 90), 1, 1).empty());
    // A CMYK picture (stored as YCCK).
    std::vector<uint8_t> cmyk(16 * 16 * 4, 60);
    // CMYK has four bytes a pixel, hence the buffer of 16 * 16 * 4 and the row length of 16 * 4.
    // The file is whole and decodable; it is refused for its colour space.
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, cmyk.data(), 16, 16 * 4, 16, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 90, 0), 0);
    const std::string cmykPath = write("cmyk.jpg", std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(handle);
    // An empty reason marks a picture that must be accepted. The others hold only the beginning of
    // the message, so the text after it may change without touching the test.
    struct Case {
        std::string path;
        std::string reason;  // from its start
    };
    // Each bad file fails a different check: the directory is no regular file, the truncated one
    // has a good header but incomplete data, the tiny one is below the size limit and the last has
    // the wrong colour space.
    const Case cases[] = {
            {dir.file("whole.jpg"), ""},
            {dir.path(), "not a regular file"},
            {truncated, "could not be decoded"},
            {tiny, "1x1 pixels, below the smallest picture of 2x2"},
            {cmykPath, "a CMYK picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string reason = KyvFrameSource::checkJpeg(c.path);
        if (c.reason.empty()) {
            EXPECT_EQ(reason, "");
        } else {
            // With a start position of 0, rfind can match only at the very beginning, so a result
            // of 0 means the message starts with the expected reason. A match further in would
            // give npos.
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
        // The check before the session and the constructor must come to the same verdict for each
        // file, or a picture could pass the first and then leave the camera without one.
        EXPECT_EQ(KyvFrameSource(c.path).isValid(), c.reason.empty());
    }
}

// A frame dump a document switches on is written below the host's own
// folder and goes with it; the next host names its own folder, and a folder
// the environment names is kept.
TEST(KyvSimulatedHostTest, DumpDirectory_WhileAHostLives_IsBelowTheHostsOwnFolder) {
    // Kept outside the block so that the path is still known after the host has gone and its
    // removal can be checked.
    std::string folder;
    {
        const KyvSimulatedHost host(KyvSimulatedHost::Options{});
        folder = host.getWorkDir();
        ASSERT_FALSE(folder.empty());
        // The dump directory is asked from KyvUtils without naming a host: it is process-wide
        // state that follows the host now alive. The hosts in this test therefore live one after
        // the other, each in its own block.
        EXPECT_EQ(KyvUtils::getDumpDirectory(), folder + "/dumps");
        EXPECT_TRUE(KyvUtils::dumpStringData("frame.txt", "dump"));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/dumps/frame.txt"));
    }
    // The folder goes although a dump was written into it, so the removal has to take the contents
    // along.
    EXPECT_FALSE(std::filesystem::exists(folder));
    {
        const KyvSimulatedHost next(KyvSimulatedHost::Options{});
        EXPECT_EQ(KyvUtils::getDumpDirectory(), next.getWorkDir() + "/dumps");
    }
    // A folder the environment names is kept (nothing is dumped into it
    // here); a property holds at most 91 characters, so the name is short.
    const std::string named = "/kyv-named-dumps";
    // Set before the host is constructed, so that the host finds the name already there. The last
    // argument makes setenv replace a value left from outside the test.
    ASSERT_EQ(setenv("KYV_PROP_debug_kyv_dump_dir", named.c_str(), 1), 0);
    {
        const KyvSimulatedHost host(KyvSimulatedHost::Options{});
        EXPECT_EQ(KyvUtils::getDumpDirectory(), named);
    }
    // Still the named folder after the host has gone: neither its construction nor its destruction
    // may replace or clear a name that came from the environment.
    EXPECT_EQ(KyvUtils::getDumpDirectory(), named);
    // The environment belongs to the process. Left set, the name would be used by the tests that
    // run after this one.
    unsetenv("KYV_PROP_debug_kyv_dump_dir");
}

// The camera lists its post-processing tables as a device does, so the
// records that override their sharpening and noise reduction find their
// table ids instead of warning at every session start that there are none.
TEST(KyvSimulatedHostTest, MakeCharacteristics_ListsTheCppTablesTheRecordsLookFor) {
    const KyvSimulatedHost host(KyvSimulatedHost::Options{});
    const auto characteristics = host.makeCharacteristics();
    std::vector<uint8_t> bytes;
    // Two conventions meet in these tests: reading a vendor tag gives true on success, reading a
    // platform tag gives 0. Mixing them up turns a check into its opposite.
    ASSERT_TRUE(characteristics->getVector(KYV_VENDOR_TAG_CPP_CAPABILITY, bytes));
    uint8_t supported = 0;
    ASSERT_TRUE(characteristics->get(KYV_VENDOR_TAG_CPP_SUPPORT, supported));
    // The tag holds bytes with the text ended by a zero. The text is cut at the first zero, or
    // taken whole if there is none, so that no padding gets into the string.
    const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
    // Each row pairs a library and the table it asks for with the id expected from the text the
    // simulated camera reports.
    const struct {
        const char* library;
        const char* table;
        uint64_t id;
    } cases[] = {{"libkyvalg-morphodis4.so", "mPS-V04:", 4}, {"libkyvalg-morphodis.so", "mPS-V05:", 5},
                 {"libclearsight.so", "qCS-V01:", 1}};
    for (const auto& c : cases) {
        // A new collector for each row, made before the record is used, catches warnings from that
        // row alone. The id could be right and a warning still be logged, so both are checked.
        test::LogCollector log(ANDROID_LOG_WARN);
        KyvAlgParametersBase record;
        record.libName = c.library;
        record.setCppCapability({{c.library, c.table}}, text, supported);
        EXPECT_EQ(record.cppTableId, c.id) << c.table;
        EXPECT_TRUE(log.lines().empty()) << c.table;
    }
}

// The record of calls is bounded, while the counters are not. Tests of long sessions may therefore
// rely on countCalls for totals but must not expect the first calls to be in calls().
TEST(KyvSimulatedHostTest, Record_WhenTheSessionRunsLong_KeepsTheNewestAndCountsEveryCall) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    // Ten calls more than are kept: modes 0 to 9 are pushed out, so the oldest one left has the
    // detail \"10\" and the newest is calls - 1.
    const int32_t calls = static_cast<int32_t>(KyvSimulatedHost::kKeptCalls) + 10;
    for (int32_t mode = 0; mode < calls; ++mode) host.onSceneMode(mode);
    const std::vector<KyvSimulatedHost::Call> kept = host.calls();
    ASSERT_EQ(kept.size(), KyvSimulatedHost::kKeptCalls);
    EXPECT_EQ(kept.front().detail, "10");
    EXPECT_EQ(kept.back().detail, std::to_string(calls - 1));
    EXPECT_EQ(host.droppedCalls(), 10u);
    EXPECT_EQ(host.countCalls("onSceneMode"), static_cast<size_t>(calls));
    EXPECT_EQ(host.callCounts().at("onSceneMode"), static_cast<size_t>(calls));
    // The list of scene modes keeps to the same bound and also drops from its old end.
    const std::vector<int32_t> modes = host.sceneModes();
    ASSERT_EQ(modes.size(), KyvSimulatedHost::kKeptCalls);
    EXPECT_EQ(modes.front(), 10);
    EXPECT_EQ(modes.back(), calls - 1);

    // Auxiliary items have a limit and a drop counter of their own. Four too many push out item-0
    // to item-3, which leaves item-4 at the front.
    const size_t items = KyvSimulatedHost::kKeptAuxiliaryItems + 4;
    for (size_t i = 0; i < items; ++i) {
        auto item = std::make_shared<KyvAuxiliaryDataDepthRender>();
        item->setName("item-" + std::to_string(i));
        std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> batch{item};
        host.onAuxiliaryData(batch, 1);
    }
    const auto auxiliary = host.auxiliaryItems();
    ASSERT_EQ(auxiliary.size(), KyvSimulatedHost::kKeptAuxiliaryItems);
    EXPECT_EQ(auxiliary.front()->getName(), "item-4");
    EXPECT_EQ(auxiliary.back()->getName(), "item-" + std::to_string(items - 1));
    EXPECT_EQ(host.droppedAuxiliaryItems(), 4u);
    // Each call handed over one item, so the count of calls equals the number of items, those
    // dropped included.
    EXPECT_EQ(host.countCalls("onAuxiliaryData"), items);
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenThePictureIsAJpeg_ReportsTheFaceTheFinderSeesOrNone) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    KyvSimulatedHost::Options options;
    options.jpegPath = KYV_PORTRAIT_JPEG;
    KyvSimulatedHost portrait(options);
    ASSERT_TRUE(portrait.isValid());
    EXPECT_TRUE(portrait.hasFace());
    std::vector<int32_t> rect, landmarks;
    const auto result = portrait.makeCaptureResult(1000, 5, -1);
    ASSERT_EQ(result->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rect), 0);
    ASSERT_EQ(result->getVector(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks), 0);
    // One face gives four rectangle values, left, top, right and bottom, and six landmark values:
    // x and y of the left eye, the right eye and the mouth, in that order.
    ASSERT_EQ(rect.size(), 4u);
    ASSERT_EQ(landmarks.size(), 6u);
    // The same face every frame, in the upper half of the portrait, its two
    // eyes inside it with the subject's left eye on the picture's right.
    std::vector<int32_t> later;
    // Another time and a much later frame number must not move the face: it was found in a still
    // picture, unlike the chart's face, which moves with the frames.
    ASSERT_EQ(portrait.makeCaptureResult(2000, 60, -1)->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, later), 0);
    EXPECT_EQ(later, rect);
    EXPECT_LT(rect[1], options.fullHeight / 2);
    EXPECT_GT(rect[2] - rect[0], options.fullWidth / 16);
    // The step of two visits the pairs at 0 and 2, the two eyes; the mouth at 4 and 5 is left out,
    // because the last check asks for the upper half of the box.
    for (size_t eye = 0; eye < 4; eye += 2) {
        EXPECT_GT(landmarks[eye], rect[0]);
        EXPECT_LT(landmarks[eye], rect[2]);
        EXPECT_GT(landmarks[eye + 1], rect[1]);
        EXPECT_LT(landmarks[eye + 1], (rect[1] + rect[3]) / 2);
    }
    // Left and right are the subject's own, so in a portrait seen from the front the left eye has
    // the larger x.
    EXPECT_GT(landmarks[0], landmarks[2]);

    options.jpegPath = dir.file("grey.jpg");
    ASSERT_FALSE(writeRgbJpeg(options.jpegPath, greyWithBlackEnds(160, 120, 10), 160, 120).empty());
    KyvSimulatedHost faceless(options);
    ASSERT_TRUE(faceless.isValid());
    EXPECT_FALSE(faceless.hasFace());
    // rect still holds the portrait's values from above, so the failing status is what tells that
    // a picture without a face gets no rectangle entry at all.
    EXPECT_NE(faceless.makeCaptureResult(1000, 5, -1)->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rect), 0);
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenFramesAdvance_CarriesTheCameraValues) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    struct Case {
        int64_t frameNumber;
        uint8_t aeState;
        uint8_t afState;
    };
    // Exposure and focus both search (state 1) up to frame 10 and have settled (state 2) from
    // frame 11. Tests that need a converged camera use a frame number above 10, such as 12 or 40.
    const Case cases[] = {{1, 1, 1}, {10, 1, 1}, {11, 2, 2}};
    for (const Case& c : cases) {
        // The time is made different from the frame number, so a result that mixed up the two
        // would be noticed. The request tag has to come back unchanged.
        auto result = host.makeCaptureResult(5000 + c.frameNumber, c.frameNumber, 0x10002);
        int64_t ts = 0, number = 0, exposure = 0;
        int32_t iso = 0;
        uint8_t ae = 0, af = 0;
        float lux = 0;
        EXPECT_EQ(result->get(ANDROID_SENSOR_TIMESTAMP, ts), 0);
        EXPECT_EQ(ts, 5000 + c.frameNumber);
        EXPECT_EQ(result->get(ANDROID_SYNC_FRAME_NUMBER, number), 0);
        EXPECT_EQ(number, c.frameNumber);
        EXPECT_EQ(result->get(ANDROID_SENSOR_EXPOSURE_TIME, exposure), 0);
        EXPECT_GT(exposure, 0);
        EXPECT_EQ(result->get(ANDROID_SENSOR_SENSITIVITY, iso), 0);
        EXPECT_GE(iso, 100);
        EXPECT_EQ(result->get(ANDROID_CONTROL_AE_STATE, ae), 0);
        EXPECT_EQ(ae, c.aeState) << c.frameNumber;
        EXPECT_EQ(result->get(ANDROID_CONTROL_AF_STATE, af), 0);
        EXPECT_EQ(af, c.afState) << c.frameNumber;
        EXPECT_TRUE(result->getLux(lux));
        EXPECT_GT(lux, 0.0f);
        EXPECT_TRUE(result->hasFaces());
        EXPECT_EQ(result->getRequestTag(), 0x10002);
    }
    // Four numbers describe the active array, the coordinate space in which the camera reports its
    // regions.
    EXPECT_EQ(host.makeCharacteristics()->getEntryCount(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE), 4u);
}

// A face placed by the options stays there frame after frame, its eyes and
// mouth inside it; without one it follows the picture.
TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenFacePlaced_ReportsThatBoxEveryFrame) {
    KyvSimulatedHost::Options options;
    options.face.left = 300;
    options.face.top = 120;
    options.face.width = 200;
    options.face.height = 240;
    // The second host has no face placed and serves as the contrast: its face must move over the
    // same frames in which the first one's stays.
    KyvSimulatedHost placed(options), moving(KyvSimulatedHost::Options{});
    std::vector<int32_t> movingLefts;
    for (int64_t frame : {3, 40, 77}) {
        std::vector<int32_t> rect, landmarks;
        ASSERT_EQ(placed.makeCaptureResult(1000 + frame, frame, -1)->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rect),
                  0);
        // The options give a width and a height, the metadata gives edges: 300 + 200 = 500 is the
        // right edge and 120 + 240 = 360 the bottom.
        EXPECT_EQ(rect, (std::vector<int32_t>{300, 120, 500, 360})) << frame;
        ASSERT_EQ(placed.makeCaptureResult(1000 + frame, frame, -1)->getVector(ANDROID_STATISTICS_FACE_LANDMARKS,
                                                                               landmarks),
                  0);
        for (size_t i = 0; i < landmarks.size(); i += 2) {
            EXPECT_GT(landmarks[i], 300);
            EXPECT_LT(landmarks[i], 500);
            EXPECT_GT(landmarks[i + 1], 120);
            EXPECT_LT(landmarks[i + 1], 360);
        }
        ASSERT_EQ(moving.makeCaptureResult(1000 + frame, frame, -1)->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rect),
                  0);
        movingLefts.push_back(rect[0]);
    }
    // Only the first and last positions are compared, frames 3 and 77, as the test needs to know
    // that the face moves and not by how much.
    EXPECT_NE(movingLefts.front(), movingLefts.back());
}

// Several placed faces: each entry of the capture result holds every face's
// values in order, the ids and scores apart, the landmarks in each box; the
// camera reports no more than its maximum face count.
TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenMoreFacesPlaced_CarriesEachFaceInOrder) {
    struct Case {
        size_t moreFaces;
        size_t reported;
    };
    // The face in options.face counts too: with 2 more there are 3, all reported. With 12 more
    // there are 13, and the result is cut to kMaxFaces.
    for (const Case& c : {Case{2, 3}, Case{12, KyvSimulatedHost::kMaxFaces}}) {
        SCOPED_TRACE(c.moreFaces);
        KyvSimulatedHost::Options options;
        options.face = Kyv_Rect_t{100, 100, 200, 240};
        for (size_t i = 0; i < c.moreFaces; ++i) {
            // Each further box starts 60 to the right of the one before and is 50 wide, so none
            // touch: 400 to 450, then 460 to 510. A landmark given to the wrong face would fall
            // outside its box.
            options.moreFaces.push_back(Kyv_Rect_t{static_cast<int32_t>(400 + 60 * i), 500, 50, 60});
        }
        KyvSimulatedHost host(options);
        const std::shared_ptr<KyvCameraMetadata> result = host.makeCaptureResult(1040, 40, -1);
        std::vector<int32_t> rects, ids, landmarks, gaze;
        std::vector<uint8_t> scores, smiles, blinks;
        ASSERT_EQ(result->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rects), 0);
        ASSERT_EQ(result->getVector(ANDROID_STATISTICS_FACE_IDS, ids), 0);
        ASSERT_EQ(result->getVector(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks), 0);
        ASSERT_EQ(result->getVector(ANDROID_STATISTICS_FACE_SCORES, scores), 0);
        ASSERT_TRUE(result->getVector(KYV_VENDOR_TAG_SMILE_DEGREE, smiles));
        ASSERT_TRUE(result->getVector(KYV_VENDOR_TAG_BLINK_DEGREE, blinks));
        ASSERT_TRUE(result->getVector(KYV_VENDOR_TAG_GAZE_DIRECTION, gaze));
        // The values of all faces lie one after the other in each entry, so face f begins at f
        // times the values per face: 4 for rectangles, 6 for landmarks, 2 for blinks, 3 for gaze
        // and 1 for smiles.
        ASSERT_EQ(rects.size(), 4 * c.reported);
        ASSERT_EQ(landmarks.size(), 6 * c.reported);
        EXPECT_EQ(smiles.size(), c.reported);
        EXPECT_EQ(blinks.size(), 2 * c.reported);
        EXPECT_EQ(gaze.size(), 3 * c.reported);
        EXPECT_EQ(std::vector<int32_t>(rects.begin(), rects.begin() + 8),
                  (std::vector<int32_t>{100, 100, 300, 340, 400, 500, 450, 560}));
        // Ids count from 1, not 0, and the scores rise from 90 by one for each face, which makes a
        // swapped order visible.
        for (size_t f = 0; f < c.reported; ++f) {
            EXPECT_EQ(ids[f], static_cast<int32_t>(f + 1));
            EXPECT_EQ(scores[f], 90 + f);
            // The same pairs as for a single face, here offset by 6 * f, each compared with the
            // edges at 4 * f. The order of the rectangle values is left, top, right, bottom.
            for (size_t i = 0; i < 6; i += 2) {
                EXPECT_GT(landmarks[6 * f + i], rects[4 * f]);
                EXPECT_LT(landmarks[6 * f + i], rects[4 * f + 2]);
                EXPECT_GT(landmarks[6 * f + i + 1], rects[4 * f + 1]);
                EXPECT_LT(landmarks[6 * f + i + 1], rects[4 * f + 3]);
            }
        }
    }
}

// A face placed anywhere in 32 bits: the far edges and the landmarks are
// held at the int32 limit, the rest as in the frame; the eyes drawn for the
// flash shot leave such a face off the frame.
TEST(KyvSimulatedHostTest, FaceOf_WhenThePlacedBoxReachesTheInt32Limit_HoldsEdgesAndLandmarksThere) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        int32_t box[4];        // left, top, width, height
        int32_t rect[4];       // left, top, right, bottom
        int32_t landmarks[6];  // left eye, right eye, mouth
    };
    // The eyes are at three quarters and one quarter of the width, a third down, and the mouth at
    // half the width, three quarters down: 300 + 150 = 450 and 120 + 80 = 200. In the second case
    // 3 * 715827883 = 2147483649 passes int32, though its quarter, 536870912, fits, so the product
    // has to be formed in 64 bits. In the last, 2 below the limit plus a pupil's size would pass
    // it.
    const Case cases[] = {
            {"inside the frame", {300, 120, 200, 240}, {300, 120, 500, 360}, {450, 200, 350, 200, 400, 300}},
            {"three quarters of the side beyond int32",
             {0, 0, 715827883, 715827883},
             {0, 0, 715827883, 715827883},
             {536870912, 238609294, 178956970, 238609294, 357913941, 536870912}},
            {"far edges beyond int32",
             {2147483000, 2147483000, kMax, kMax},
             {2147483000, 2147483000, kMax, kMax},
             {kMax, kMax, kMax, kMax, kMax, kMax}},
            {"eyes a pupil from the limit",
             {100, kMax - 3, 40, 3},
             {100, kMax - 3, 140, kMax},
             {130, kMax - 2, 110, kMax - 2, 120, kMax - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvSimulatedHost::Options options;
        options.fullWidth = 320;
        options.fullHeight = 240;
        // With red eyes asked for, rendering a frame works out the pixels around both eyes, so the
        // extreme positions reach the drawing code as well as the metadata.
        options.redEye = true;
        options.face.left = c.box[0];
        options.face.top = c.box[1];
        options.face.width = c.box[2];
        options.face.height = c.box[3];
        KyvSimulatedHost host(options);
        // faceOf gives the camera's native face record, before it is packed into metadata. Its
        // edges and landmarks are the values the expected rows list.
        const camera_face_t face = host.faceOf(5);
        EXPECT_EQ(std::vector<int32_t>(std::begin(face.rect), std::end(face.rect)),
                  std::vector<int32_t>(std::begin(c.rect), std::end(c.rect)));
        EXPECT_EQ((std::vector<int32_t>{face.left_eye[0], face.left_eye[1], face.right_eye[0], face.right_eye[1],
                                        face.mouth[0], face.mouth[1]}),
                  std::vector<int32_t>(std::begin(c.landmarks), std::end(c.landmarks)));
        KyvEngine engine(&host);  // not started: the frame is rendered, its delivery refused
        EXPECT_EQ(host.stepFrame(&engine).resultStatus, KYV_ERR_NOT_STARTED);
    }
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_ByZoom_CarriesTheSnapshotCropAndActiveArrayRegions) {
    struct Case {
        float zoom;
        bool regions;
        std::vector<int32_t> crop;
    };
    // At zoom 2 the crop is 1280 / 2 = 640 wide and starts at (1280 - 640) / 2 = 320. At zoom 3 it
    // is 426 wide; (1280 - 426) / 2 is 427, and the even number below it, 426, is expected. The
    // values are left, top, width and height.
    const Case cases[] = {{1.0f, false, {}}, {2.0f, true, {320, 240, 640, 480}}, {3.0f, true, {426, 320, 426, 320}}};
    for (const Case& c : cases) {
        KyvSimulatedHost::Options options;
        options.zoomRatio = c.zoom;
        KyvSimulatedHost host(options);
        uint8_t level = 0;
        EXPECT_TRUE(host.makeCharacteristics()->get(KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL, level));
        EXPECT_EQ(level, 2);
        const auto result = host.makeCaptureResult(5000, 20, -1);
        std::vector<int32_t> crop, active;
        // The read itself is compared with the flag: at zoom 1 both entries have to be absent, not
        // merely filled with the whole array.
        EXPECT_EQ(result->getVector(KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION, crop), c.regions) << c.zoom;
        EXPECT_EQ(result->getVector(KYV_VENDOR_TAG_ACTIVE_ARRAY_REGION, active), c.regions) << c.zoom;
        if (!c.regions) continue;
        EXPECT_EQ(crop, c.crop) << c.zoom;
        EXPECT_EQ(active, (std::vector<int32_t>{0, 0, 1280, 960})) << c.zoom;
    }
    // The hand's sub-pixel steps: within 1.5 pixels, and no two frames alike.
    std::vector<std::pair<double, double>> shifts;
    // The shift depends on the frame number alone and needs no host. Each new pair is looked up
    // among the earlier ones by exact comparison, so even one repeat within the 12 frames fails.
    for (int64_t n = 1; n <= 12; ++n) {
        const auto shift = KyvSimulatedHost::subPixelShiftOf(n);
        EXPECT_LE(std::abs(shift.first), 1.5);
        EXPECT_LE(std::abs(shift.second), 1.5);
        EXPECT_EQ(std::count(shifts.begin(), shifts.end(), shift), 0) << n;
        shifts.push_back(shift);
    }
}

// A caller may hold locks of its own while it makes a request, and a frame delivered from inside
// that call would come back to it too early. The request is therefore only queued, and stepFrame
// serves it.
TEST(KyvSimulatedHostTest, OnFullFrameRequest_WhenMade_IsServedByLaterFrameInstantsNeverInsideTheCall) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    std::vector<Kyv_CaptureRequest_t> requests(2);
    host.onFullFrameRequest("0", std::make_shared<KyvInstanceIdentifierBase>(3, 1, 4), KYV_SKIP_PATTERN_NO_SKIP, requests);
    EXPECT_EQ(host.pendingFullFrameRequests(), 2u);
    EXPECT_EQ(host.fullFrameRequestSettings().size(), 2u);
    // No frame instant has been made yet, although both requests have been taken in and their
    // settings recorded.
    EXPECT_TRUE(host.frameResults().empty());
    EXPECT_EQ(host.countCalls("onFullFrameRequest"), 1u);
    EXPECT_EQ(host.calls().back().slot, 3);

    KyvEngine engine(&host);  // not started: every delivery is refused, the requests are still served
    // Each instant serves one request, so two waiting requests take two instants: one left after
    // the first, none after the second.
    for (size_t pending : {1u, 0u}) {
        const KyvSimulatedHost::FrameResult served = host.stepFrame(&engine);
        EXPECT_EQ(served.requestedFrames, 1);
        EXPECT_EQ(served.resultStatus, KYV_ERR_NOT_STARTED);
        EXPECT_EQ(host.pendingFullFrameRequests(), pending);
    }
    // With the queue empty a further instant still makes its streamed frame but counts no
    // requested one.
    EXPECT_EQ(host.stepFrame(&engine).requestedFrames, 0);
}

// A camera that drops frames: the first requests, across full-frame requests
// and jobs, are recorded but never served; those after them are.
TEST(KyvSimulatedHostTest, OnFullFrameRequest_WhenTheCameraDropsTheFirstRequests_ServesOnlyTheRest) {
    // The drops are counted over both calls. With 4 dropped, the first call loses its 2 frames and
    // the second loses 2 of its 3, leaving 1. With 1000 all 5 are lost.
    struct Case {
        int32_t dropped;
        size_t pendingAfterFirst;   // of a request of 2 frames
        size_t pendingAfterSecond;  // and one of 3 of another job
    } cases[] = {{0, 2, 5}, {1, 1, 4}, {2, 0, 3}, {4, 0, 1}, {1000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        KyvSimulatedHost::Options options;
        options.fullWidth = 128;
        options.fullHeight = 96;
        options.droppedRequests = c.dropped;
        KyvSimulatedHost host(options);
        ASSERT_TRUE(host.isValid());
        std::vector<Kyv_CaptureRequest_t> two(2);
        host.onFullFrameRequest("0", std::make_shared<KyvInstanceIdentifierBase>(3, 1, 4), KYV_SKIP_PATTERN_NO_SKIP,
                                two);
        EXPECT_EQ(host.pendingFullFrameRequests(), c.pendingAfterFirst);
        std::vector<Kyv_CaptureRequest_t> three(3);
        host.onFullFrameRequest("0", std::make_shared<KyvInstanceIdentifierBase>(3, 2, 4), KYV_SKIP_PATTERN_NO_SKIP,
                                three);
        EXPECT_EQ(host.pendingFullFrameRequests(), c.pendingAfterSecond);
        // Dropped requests are recorded with their settings like the others: the engine did ask,
        // only the camera does not answer.
        EXPECT_EQ(host.fullFrameRequestSettings().size(), 5u);
        // Counts the requests lost so far and not the number configured: with 1000 allowed and 5
        // made, it is 5.
        EXPECT_EQ(host.droppedRequests(), static_cast<int32_t>(5 - c.pendingAfterSecond));

        // What is pending is served, one request a frame instant; nothing of the dropped ones comes.
        KyvEngine engine(&host);  // not started: deliveries are refused, the requests are still served
        int served = 0;
        // Eight instants are more than the five requests there can be, so anything served beyond
        // the pending ones would show in the sum.
        for (size_t i = 0; i < 8; ++i) served += host.stepFrame(&engine).requestedFrames;
        EXPECT_EQ(served, static_cast<int>(c.pendingAfterSecond));
    }
}

// A manual capture longer than the frame interval holds the camera for its
// exposure time (within the sensor's limits); anything else, one interval.
TEST(KyvSimulatedHostTest, StepFrame_WhenAManualCaptureOutlastsTheFrameInterval_TakesItsExposureTime) {
    KyvSimulatedHost::Options options;
    options.fullWidth = 128;
    options.fullHeight = 96;
    KyvSimulatedHost host(options);
    KyvEngine engine(&host);  // not started: deliveries are refused, the requests are still served
    // The sensor's limits are 100 microseconds to one second. 10 ms fits into a frame interval, so
    // the interval counts; 400 ms outlasts it and is taken as it is; 2 s is held at 1 s. With
    // aeMode 1 the exposure is automatic and the time asked has no effect.
    struct Case {
        const char* title;
        bool request;
        uint8_t aeMode;
        int64_t exposureTime;
        int64_t duration;
    } cases[] = {
            {"streamed", false, 1, 0, options.frameIntervalNs},
            {"manual, shorter", true, 0, 10000000, options.frameIntervalNs},
            {"manual, longer", true, 0, 400000000, 400000000},
            {"manual, beyond the sensor's longest", true, 0, 2000000000, 1000000000},
            {"auto exposure asked with a time", true, 1, 400000000, options.frameIntervalNs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The streamed case makes no request, so its instant shows the plain frame interval the
        // others are measured against.
        if (c.request) {
            std::vector<Kyv_CaptureRequest_t> requests(1);
            requests[0].aeModeSet = 1;
            requests[0].aeMode = c.aeMode;
            requests[0].exposureTimeSet = 1;
            requests[0].exposureTime = c.exposureTime;
            host.onFullFrameRequest("0", std::make_shared<KyvInstanceIdentifierBase>(3, 1, 4),
                                    KYV_SKIP_PATTERN_NO_SKIP, requests);
        }
        const KyvSimulatedHost::FrameResult result = host.stepFrame(&engine);
        EXPECT_EQ(result.requestedFrames, c.request ? 1 : 0);
        // The duration is what the streaming thread has to wait before the next instant, so a
        // value too short here would let frames overlap a long exposure.
        EXPECT_EQ(result.durationNs, c.duration);
    }
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenSettingsAreGiven_CarriesTheirModesAndManualExposure) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    Kyv_CaptureRequest_t highQuality;
    // Each setting has a flag of its own that says whether it was asked for; a value without its
    // flag does not count as a request.
    highQuality.edgeModeSet = highQuality.noiseReductionModeSet = 1;
    highQuality.edgeMode = ANDROID_EDGE_MODE_HIGH_QUALITY;
    highQuality.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
    Kyv_CaptureRequest_t manual;
    manual.aeModeSet = manual.afModeSet = 1;
    manual.aeMode = 0;
    manual.afMode = 0;
    manual.exposureTimeSet = manual.sensitivitySet = 1;
    manual.exposureTime = 40000000;
    manual.sensitivity = 800;
    // The same time and sensitivity with automatic exposure on: the camera's own values have to
    // win, and only the modes are echoed.
    Kyv_CaptureRequest_t exposureWithoutManual = manual;
    exposureWithoutManual.aeMode = 1;
    struct Case {
        const char* name;
        Kyv_CaptureRequest_t settings;
        int64_t frameNumber;
        uint8_t aeMode, afMode, edge, nr, lens;
        int64_t exposure;  // 0: the camera's own
        int32_t iso;       // 0: the camera's own
    };
    // The columns after the frame number are the exposure, focus, edge, noise reduction and lens
    // values. At frame 3 the lens still moves (1), at 12 it rests (0). Without settings the camera
    // runs automatic exposure (1), continuous focus (4) and the fast filters (1).
    const Case cases[] = {
            {"no settings, lens still moving", {}, 3, 1, 4, 1, 1, 1, 0, 0},
            {"no settings, settled", {}, 12, 1, 4, 1, 1, 0, 0, 0},
            {"high-quality edge and noise reduction", highQuality, 12, 1, 4, 2, 2, 0, 0, 0},
            {"manual exposure", manual, 12, 0, 0, 1, 1, 0, 40000000, 800},
            {"exposure set while AE runs", exposureWithoutManual, 12, 1, 0, 1, 1, 0, 0, 0},
    };
    // The camera's own exposure is read from a result made without settings and not written down
    // here, so the test survives a change of the default scene.
    const auto camera = host.makeCaptureResult(1, 12, -1);
    int64_t ownExposure = 0;
    int32_t ownIso = 0;
    ASSERT_EQ(camera->get(ANDROID_SENSOR_EXPOSURE_TIME, ownExposure), 0);
    ASSERT_EQ(camera->get(ANDROID_SENSOR_SENSITIVITY, ownIso), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = host.makeCaptureResult(1, c.frameNumber, -1, c.settings);
        // 9 is a value no case expects, so an entry left unread cannot pass for a right one, as 0
        // could for a mode that is off.
        uint8_t aeMode = 9, afMode = 9, edge = 9, nr = 9, lens = 9;
        int64_t exposure = 0;
        int32_t iso = 0;
        EXPECT_EQ(result->get(ANDROID_CONTROL_AE_MODE, aeMode), 0);
        EXPECT_EQ(result->get(ANDROID_CONTROL_AF_MODE, afMode), 0);
        EXPECT_EQ(result->get(ANDROID_EDGE_MODE, edge), 0);
        EXPECT_EQ(result->get(ANDROID_NOISE_REDUCTION_MODE, nr), 0);
        EXPECT_EQ(result->get(ANDROID_LENS_STATE, lens), 0);
        EXPECT_EQ(result->get(ANDROID_SENSOR_EXPOSURE_TIME, exposure), 0);
        EXPECT_EQ(result->get(ANDROID_SENSOR_SENSITIVITY, iso), 0);
        EXPECT_EQ(aeMode, c.aeMode);
        EXPECT_EQ(afMode, c.afMode);
        EXPECT_EQ(edge, c.edge);
        EXPECT_EQ(nr, c.nr);
        EXPECT_EQ(lens, c.lens);
        // The camera's own exposure was read at frame 12 and may differ at another frame number,
        // so only results of that frame are compared with it.
        if (c.frameNumber == 12) {
            EXPECT_EQ(exposure, c.exposure != 0 ? c.exposure : ownExposure);
            EXPECT_EQ(iso, c.iso != 0 ? c.iso : ownIso);
        }
    }
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenTheRequestLocksTheExposure_ReportsItLockedOnceConverged) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    Kyv_CaptureRequest_t locking;
    locking.aeLockSet = locking.aeLock = 1;
    // Expected states are the platform's: exposure 1 searching, 2 converged, 3 locked; focus 1
    // scanning, 2 focused, 4 focused and locked. A lock asked too early is echoed as asked, yet
    // the state goes on searching until the exposure has converged.
    struct Case {
        const char* name;
        Kyv_CaptureRequest_t settings;
        int64_t frameNumber;
        uint8_t aeState, aeLock, afState;
    } cases[] = {
        {"no lock asked", {}, 12, 2, 0, 2},
        {"lock asked while the exposure searches", locking, 3, 1, 1, 1},
        {"lock asked once converged: locked, focus locked", locking, 12, 3, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = host.makeCaptureResult(1, c.frameNumber, -1, c.settings);
        uint8_t aeState = 9, aeLock = 9, afState = 9;
        EXPECT_EQ(result->get(ANDROID_CONTROL_AE_STATE, aeState), 0);
        EXPECT_EQ(result->get(ANDROID_CONTROL_AE_LOCK, aeLock), 0);
        EXPECT_EQ(result->get(ANDROID_CONTROL_AF_STATE, afState), 0);
        EXPECT_EQ(aeState, c.aeState);
        EXPECT_EQ(aeLock, c.aeLock);
        EXPECT_EQ(afState, c.afState);
    }
}

// Reference form of the focus blur: the whole picture blurred for each plane
// (three box passes of radius r each way, edges repeated), then that plane's
// columns kept.
void focusBlurReference(std::vector<uint8_t>& data, int32_t stride, int32_t columns, int32_t rows, int32_t interleave,
                        float focus, double scale) {
    // Every plane is blurred from the untouched picture. data is overwritten plane by plane, so
    // blurring it directly would mix columns already blurred into the next plane's margin.
    const std::vector<uint8_t> sharp = data;
    for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
        std::vector<uint8_t> blurred = sharp;
        // The blur grows with the distance in diopters between the plane and the focus, so a plane
        // exactly in focus gets a sigma of 0 and keeps its pixels.
        const double sigma = scale * KyvFocusScene::kBlurPerDiopter * std::fabs(KyvFocusScene::kPlaneDiopters[p] - focus);
        // Three box passes of radius r have together the variance r * (r + 1). Setting that equal
        // to sigma squared and solving for r gives this formula: sigma 2 leads to (sqrt(17) - 1) /
        // 2 = 1.56, so radius 2. Below 0.3 nothing is blurred, and from there on the radius is at
        // least 1.
        const int32_t r = sigma < 0.3 ? 0 : std::max(1, int32_t(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
        // With radius 0 the loop is skipped and blurred stays the plain copy. Interleaved channels
        // are blurred one by one, so U does not run into V.
        for (int32_t c = 0; r > 0 && c < interleave; ++c) {
            // Six passes, across and down in turn, make the three each way. Every pass rounds to
            // bytes, so another order of passes could give other values.
            for (int pass = 0; pass < 6; ++pass) {
                const bool across = pass % 2 == 0;
                const int32_t n = across ? columns : rows, lines = across ? rows : columns;
                for (int32_t l = 0; l < lines; ++l) {
                    // Gives the sample at position i along the current line. Positions outside are
                    // moved to the nearest end, which repeats the edge. It returns a reference, so
                    // the same helper reads and writes.
                    auto at = [&](int32_t i) -> uint8_t& {
                        i = std::clamp(i, 0, n - 1);
                        return across ? blurred[size_t(l) * stride + size_t(i) * interleave + c]
                                      : blurred[size_t(i) * stride + size_t(l) * interleave + c];
                    };
                    // The line is copied out with r extra samples on both sides before anything is
                    // written back. Summing in place would mix results of this pass into its own
                    // input.
                    std::vector<int32_t> line(size_t(n) + 2 * size_t(r));
                    for (int32_t i = -r; i < n + r; ++i) line[size_t(i + r)] = at(i);
                    for (int32_t i = 0; i < n; ++i) {
                        int32_t sum = 0;
                        for (int32_t k = -r; k <= r; ++k) sum += line[size_t(i + k + r)];
                        // Adding r, half of the divisor 2r + 1, rounds to the nearest value: with
                        // r = 1 a sum of 5 gives 6 / 3 = 2 and a sum of 4 gives 5 / 3 = 1.
                        at(i) = uint8_t((sum + r) / (2 * r + 1));
                    }
                }
            }
        }
        // Only the columns that belong to this plane are taken from its blurred picture. Padding
        // at the row ends lies beyond columns * interleave and is not touched.
        for (int32_t x = 0; x < columns; ++x) {
            if (KyvFocusScene::planeOf(x, columns) != p) continue;
            for (int32_t y = 0; y < rows; ++y) {
                for (int32_t c = 0; c < interleave; ++c) {
                    const size_t i = size_t(y) * stride + size_t(x) * interleave + c;
                    data[i] = blurred[i];
                }
            }
        }
    }
}

// Each plane is blurred over its own columns and a margin, not the whole
// picture: the result is the same, with radii wider than a plane and planes
// at the picture's edges.
TEST(KyvFocusSceneTest, BlurPlanes_WhenEachPlaneIsBlurredOverItsColumns_MatchesBlurringTheWholePicture) {
    // The sizes are chosen so that the columns mostly do not divide evenly, and 2 or 7 rows are
    // fewer than a wide radius reaches, which puts the repeated edges to the test.
    struct Case {
        int32_t columns, rows, interleave;
        float focus;
        double scale;
    } cases[] = {
            {97, 31, 1, 0.0f, 1.0},   // near planes blurred, radius wider than a plane
            {160, 9, 2, 10.0f, 0.5},  // far planes blurred, interleaved chroma
            {40, 7, 1, 3.3f, 4.0},    // every plane blurred, radius beyond the picture
            {333, 2, 2, 5.0f, 1.0},   // one plane sharp
    };
    // A fixed seed gives the same noise on each run. Noise is a hard input for this comparison,
    // since a margin one column too narrow changes some pixel, where a flat picture would hide it.
    std::mt19937 rng(5);
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.columns << "x" << k.rows << " interleave " << k.interleave);
        // The 3 extra bytes a row get noise too, and the vectors are compared whole, so writing
        // into the padding would be found.
        const int32_t stride = k.columns * k.interleave + 3;  // padding left alone
        std::vector<uint8_t> picture(size_t(stride) * k.rows);
        for (uint8_t& v : picture) v = uint8_t(rng());
        std::vector<uint8_t> expected = picture;
        focusBlurReference(expected, stride, k.columns, k.rows, k.interleave, k.focus, k.scale);
        KyvFocusScene::blurPlanes(picture.data(), stride, k.columns, k.rows, k.interleave, k.focus, k.scale);
        EXPECT_EQ(expected, picture);
    }
}

// A distance the lens cannot reach is focused at the nearer of its ends:
// infinity (0 diopters) or its nearest focus.
TEST(KyvFocusSceneTest, BlurPlanes_WhenTheDistanceIsBeyondTheLens_FocusesAtItsNearerEnd) {
    // Each distance asked is paired with the reachable one it should count as. Not a number has no
    // nearer end and is taken as 0, that is infinity.
    struct Case {
        float asked;
        float focused;
    } cases[] = {
            {1e18f, KyvFocusScene::kNearestDiopters},
            {std::numeric_limits<float>::infinity(), KyvFocusScene::kNearestDiopters},
            {-3.0f, 0.0f},
            {-std::numeric_limits<float>::infinity(), 0.0f},
            {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    constexpr int32_t kColumns = 64, kRows = 9;
    std::mt19937 rng(11);
    std::vector<uint8_t> picture(size_t(kColumns) * kRows);
    for (uint8_t& v : picture) v = uint8_t(rng());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::vector<uint8_t> expected = picture;
        // Both sides go through the same function, once with the distance within reach and once
        // with the one asked, so the test does not depend on how strong the blur is.
        KyvFocusScene::blurPlanes(expected.data(), kColumns, kColumns, kRows, 1, c.focused, 1.0);
        std::vector<uint8_t> blurred = picture;
        KyvFocusScene::blurPlanes(blurred.data(), kColumns, kColumns, kRows, 1, c.asked, 1.0);
        EXPECT_EQ(blurred, expected);
        // Without this, a function that left the picture alone for every distance would pass the
        // comparison above.
        EXPECT_NE(blurred, picture);
    }
}

// A bracket asks several frames at each distance: each is a frame of its own
// (its number, its pixels, which the engine may change) showing the same
// picture, also after another distance was asked meanwhile.
TEST(KyvSimulatedHostTest, RenderFullFrame_WhenADistanceIsAskedAgain_GivesAFrameOfItsOwnWithTheSamePicture) {
    KyvSimulatedHost::Options options;
    options.fullWidth = 320;
    options.fullHeight = 240;
    KyvSimulatedHost host(options);
    // Settings as a focus bracket sends them: the focus mode is off and a distance is given. Both
    // flags are needed for the distance to be applied.
    auto at = [](float diopters) {
        Kyv_CaptureRequest_t settings;
        settings.afModeSet = settings.focusDistanceSet = 1;
        settings.afMode = 0;
        settings.focusDistance = diopters;
        return settings;
    };
    const sp<KyvPixelFrameData> first = host.renderFullFrame(at(5.0f), 40);
    ASSERT_NE(first, nullptr);
    // The reference is copied out before the frame is wiped on the next line.
    const std::vector<uint8_t> picture = lumaOf(first);
    // Stands for an engine that changes the pixels it was given. If the host handed out a picture
    // it also keeps for later, the third render would come out black.
    std::memset(first->getLumaBuffer()->getData(), 0, first->getLumaBuffer()->getSize());
    // A different distance asked in between: the picture of the first must come back afterwards
    // all the same.
    const sp<KyvPixelFrameData> other = host.renderFullFrame(at(0.5f), 41);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(lumaOf(other), picture);
    const sp<KyvPixelFrameData> again = host.renderFullFrame(at(5.0f), 42);
    ASSERT_NE(again, nullptr);
    // The number is the one passed in for this render and not that of the earlier frame with the
    // same picture.
    EXPECT_EQ(again->getFrameNumber(), 42);
    EXPECT_EQ(lumaOf(again), picture);
    // first is still held here, so its memory cannot have been given out again; equal addresses
    // would mean that the two frames share one buffer.
    EXPECT_NE(again->getLumaBuffer()->getData(), first->getLumaBuffer()->getData());
}

TEST(KyvSimulatedHostTest, RenderFullFrame_WhenAskedWithoutAutofocusAtADistance_BlursEachPlaneByItsDistance) {
    KyvSimulatedHost::Options options;
    options.fullWidth = 320;
    options.fullHeight = 240;
    KyvSimulatedHost host(options);
    const int w = options.fullWidth, h = options.fullHeight;
    auto bracket = [](float diopters) {
        Kyv_CaptureRequest_t settings;
        settings.afModeSet = settings.focusDistanceSet = 1;
        settings.afMode = 0;
        settings.focusDistance = diopters;
        return settings;
    };
    // The still chart is the yardstick: a bracket shows the same scene in each of its frames, so
    // its pixels must not depend on the frame number as the streamed ones do.
    const sp<KyvPixelFrameData> still = KyvFrameSource().renderStill(w, h);
    ASSERT_NE(still, nullptr);
    std::vector<sp<KyvPixelFrameData>> renders;
    // One render for each plane, focused exactly at that plane, so renders[p] is the one in which
    // plane p must be sharp.
    for (float f : KyvFocusScene::kPlaneDiopters) {
        renders.push_back(host.renderFullFrame(bracket(f), 40));
        ASSERT_NE(renders.back(), nullptr);
        float echoed = 0.0f;
        EXPECT_EQ(host.makeCaptureResult(1, 40, -1, bracket(f))->get(ANDROID_LENS_FOCUS_DISTANCE, echoed), 0);
        // Compared exactly: the distance is passed through without arithmetic, and a rounded value
        // would no longer equal the one that was asked.
        EXPECT_EQ(echoed, f);
    }
    // The planes are vertical bands of equal width, plane p covering the columns from p * band up
    // to (p + 1) * band.
    const int band = w / KyvFocusScene::kPlaneCount;
    for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
        SCOPED_TRACE(p);
        // The plane at the focus distance is the picture itself (no moving
        // square); every other render shows it softer.
        const std::vector<uint8_t> sharp = lumaOf(still);
        const std::vector<uint8_t> focused = lumaOf(renders[p]);
        // Steps of 7 rows and 3 columns give a sample spread over the band at a fraction of the
        // cost, and ASSERT ends the test at the first pixel that differs.
        for (int y = 0; y < h; y += 7) {
            for (int x = p * band; x < (p + 1) * band; x += 3) {
                ASSERT_EQ(focused[static_cast<size_t>(y) * w + x], sharp[static_cast<size_t>(y) * w + x]) << x << "," << y;
            }
        }
        // Four pixels are left out at each side, so that the border to the next plane, and the
        // frame's edge, do not count towards the sharpness of this one.
        const int x0 = p * band + 4, x1 = (p + 1) * band - 4;
        const double inFocus = focus_test::sharpnessOf(focused.data(), w, x0, 4, x1, h - 4);
        for (int other = 0; other < KyvFocusScene::kPlaneCount; ++other) {
            if (other == p) continue;
            const std::vector<uint8_t> luma = lumaOf(renders[other]);
            // The plane must lose at least a fifth of its sharpness in every render focused
            // elsewhere; a bare less-than would pass on a difference too small to use.
            EXPECT_LT(focus_test::sharpnessOf(luma.data(), w, x0, 4, x1, h - 4), 0.8 * inFocus) << "focus " << other;
        }
    }
    // With the autofocus on, the distance is the camera's: the streamed
    // picture, and no distance echoed.
    Kyv_CaptureRequest_t autofocus = bracket(2.0f);
    // The distance of 2 diopters is still set with its flag, but focus mode 4 is continuous
    // autofocus. The frame has to equal the one rendered with no settings at all.
    autofocus.afMode = 4;
    EXPECT_EQ(lumaOf(host.renderFullFrame(autofocus, 40)), lumaOf(host.renderFullFrame({}, 40)));
    float none = 0.0f;
    EXPECT_NE(host.makeCaptureResult(1, 40, -1, autofocus)->get(ANDROID_LENS_FOCUS_DISTANCE, none), 0);
}

// The preview of a bracket frame comes from the same exposure: each plane
// is sharpest in the preview focused at its distance, as in the full frame,
// and the request metadata carries the distance asked, which the bracket's
// matching reads.
TEST(KyvSimulatedHostTest, RenderPreview_WhenAskedWithoutAutofocusAtADistance_BlursThePlanesAsTheFullFrame) {
    // The preview is half the full frame each way, so the two paths render different sizes and the
    // blur has to fit the preview's own.
    KyvSimulatedHost::Options options;
    options.fullWidth = 640;
    options.fullHeight = 480;
    options.previewWidth = 320;
    options.previewHeight = 240;
    KyvSimulatedHost host(options);
    const int w = options.previewWidth, h = options.previewHeight;
    std::vector<std::vector<uint8_t>> previews;
    for (float f : KyvFocusScene::kPlaneDiopters) {
        Kyv_CaptureRequest_t settings;
        settings.afModeSet = settings.focusDistanceSet = 1;
        settings.afMode = 0;
        settings.focusDistance = f;
        const sp<KyvPixelFrameData> preview = host.renderPreview(settings, 40);
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(preview->getWidth(), w);
        // sharpnessOf below is given w as the row length, which holds only for a frame without
        // padding.
        ASSERT_EQ(preview->getStride(), w);
        previews.push_back(lumaOf(preview));
        float asked = 0.0f;
        // This reads the metadata of the request, not of the result: the two are made separately,
        // and both have to carry the distance.
        EXPECT_EQ(host.makeRequestMetadata(5, settings, false)->get(ANDROID_LENS_FOCUS_DISTANCE, asked), 0);
        EXPECT_EQ(asked, f);
    }
    const int band = w / KyvFocusScene::kPlaneCount;
    for (int p = 0; p < KyvFocusScene::kPlaneCount; ++p) {
        SCOPED_TRACE(p);
        const int x0 = p * band + 4, x1 = (p + 1) * band - 4;
        const double inFocus = focus_test::sharpnessOf(previews[p].data(), w, x0, 4, x1, h - 4);
        for (int other = 0; other < KyvFocusScene::kPlaneCount; ++other) {
            if (other == p) continue;
            // The same measure and the same limit of 0.8 as for the full frame, so that preview
            // and full frame agree on which plane is in focus.
            EXPECT_LT(focus_test::sharpnessOf(previews[other].data(), w, x0, 4, x1, h - 4), 0.8 * inFocus)
                    << "focus " << other;
        }
    }
    // A streamed frame's preview shows the moving picture; its request asks no distance.
    EXPECT_EQ(lumaOf(host.renderPreview({}, 40)), lumaOf(KyvFrameSource().render(w, h, 40)));
    // The read has to fail, since an entry holding 0 would mean focus at infinity and not that no
    // distance was asked.
    float none = 0.0f;
    EXPECT_NE(host.makeRequestMetadata(-1, {}, false)->get(ANDROID_LENS_FOCUS_DISTANCE, none), 0);
}

TEST(KyvSimulatedHostTest, StreamedSettings_PerCamera_FollowItsConfigurationAndTheAppsLocks) {
    // The second camera exists only with a stereo pair, so the test needs one although it looks at
    // settings alone.
    KyvSimulatedHost::Options options;
    options.stereo = "synthetic";
    KyvSimulatedHost host(options);
    ASSERT_TRUE(host.isValid());
    Kyv_CaptureRequest_t zsl;
    zsl.edgeModeSet = zsl.noiseReductionModeSet = 1;
    zsl.edgeMode = ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG;
    zsl.noiseReductionMode = ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG;
    constexpr uint8_t kFast = 1;  // edge and noise-reduction mode FAST
    Kyv_CaptureRequest_t fast;
    fast.edgeModeSet = fast.noiseReductionModeSet = 1;
    fast.edgeMode = fast.noiseReductionMode = kFast;
    // The second camera's configuration does not replace the first's.
    host.onFullFrameConfig("0", KYV_SKIP_PATTERN_NO_SKIP, zsl);
    // Configured after the first camera and with other modes: if the host kept a single
    // configuration, camera \"0\" would now report the fast modes.
    host.onFullFrameConfig(KyvSimulatedHost::kAltCameraId, KYV_SKIP_PATTERN_NO_SKIP, fast);
    struct Case {
        bool locks;
        const char* camera;
        uint8_t edge;
        uint8_t aeLock;
        uint8_t awbLock;
    } cases[] = {
        {false, "0", ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG, 0, 0},
        {false, KyvSimulatedHost::kAltCameraId, kFast, 0, 0},
        {true, "0", ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG, 1, 1},
        {true, KyvSimulatedHost::kAltCameraId, kFast, 1, 1},
    };
    for (const Case& c : cases) {
        // The locks are switched once for the host and have to show in the settings of both
        // cameras, while the edge mode of each stays its own.
        host.setStreamedLocks(c.locks);
        const Kyv_CaptureRequest_t settings = host.streamedSettings(c.camera);
        EXPECT_EQ(settings.edgeMode, c.edge) << c.camera << " locks=" << c.locks;
        // A lock counts only with its flag set and its value non-zero. Both sides are reduced to
        // true or false, so the numbers behind them do not matter.
        EXPECT_EQ(settings.aeLockSet != 0 && settings.aeLock != 0, c.aeLock != 0) << c.camera << " locks=" << c.locks;
        EXPECT_EQ(settings.awbLockSet != 0 && settings.awbLock != 0, c.awbLock != 0)
                << c.camera << " locks=" << c.locks;
    }
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenManualValuesLeaveTheLimits_EchoesTheAppliedValuesAndIso100Gain) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    const auto characteristics = host.makeCharacteristics();
    // The limits are first checked as the characteristics declare them; the cases below then show
    // that the same numbers are applied to a request.
    std::vector<int32_t> isoRange, boostRange;
    std::vector<int64_t> timeRange;
    ASSERT_EQ(characteristics->getVector(ANDROID_SENSOR_INFO_SENSITIVITY_RANGE, isoRange), 0);
    ASSERT_EQ(characteristics->getVector(ANDROID_SENSOR_INFO_EXPOSURE_TIME_RANGE, timeRange), 0);
    ASSERT_EQ(characteristics->getVector(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST_RANGE, boostRange), 0);
    EXPECT_EQ(isoRange, (std::vector<int32_t>{50, 3200}));
    EXPECT_EQ(timeRange, (std::vector<int64_t>{100000, 1000000000}));
    EXPECT_EQ(boostRange, (std::vector<int32_t>{100, 800}));
    EXPECT_EQ(characteristics->getUnitGainISO(), 100);

    // Values outside are moved to the nearest limit and not refused: 5 s becomes 1 s, sensitivity
    // 6400 becomes 3200 and boost 1600 becomes 800, and 10 becomes 100000 ns, 50 and 100.
    struct Case {
        const char* name;
        int64_t time;
        int32_t iso;
        int32_t boost;
        int64_t appliedTime;
        int32_t appliedIso;
        int32_t appliedBoost;
    } cases[] = {
            {"within the limits", 40000000, 800, 200, 40000000, 800, 200},
            {"above every limit", 5000000000, 6400, 1600, 1000000000, 3200, 800},
            {"below every limit", 10, 10, 10, 100000, 50, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kyv_CaptureRequest_t manual;
        manual.aeModeSet = manual.exposureTimeSet = manual.sensitivitySet = manual.postRawSensitivityBoostSet = 1;
        manual.aeMode = 0;
        manual.exposureTime = c.time;
        manual.sensitivity = c.iso;
        manual.postRawSensitivityBoost = c.boost;
        auto result = host.makeCaptureResult(1, 12, -1, manual);
        int64_t time = 0;
        int32_t iso = 0, boost = 0;
        float iso100Gain = 0.0f;
        EXPECT_EQ(result->get(ANDROID_SENSOR_EXPOSURE_TIME, time), 0);
        EXPECT_EQ(result->get(ANDROID_SENSOR_SENSITIVITY, iso), 0);
        EXPECT_EQ(result->get(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, boost), 0);
        EXPECT_TRUE(result->get(KYV_VENDOR_TAG_ISO100_GAIN, iso100Gain));
        EXPECT_EQ(time, c.appliedTime);
        EXPECT_EQ(iso, c.appliedIso);
        EXPECT_EQ(boost, c.appliedBoost);
        // The gain at ISO 100 is a property of the sensor: it stays 1 whatever sensitivity was
        // applied, matching the unit gain of ISO 100 above.
        EXPECT_FLOAT_EQ(iso100Gain, 1.0f);
    }
}

// Each vendor tag lives at a platform tag of its own: a stereo entry written
// over the sensor gain's would make every read of the gain fail on its type.
TEST(KyvSimulatedHostTest, VendorTags_WhenStereo_GiveEachTagAPlatformTagOfItsOwn) {
    KyvSimulatedHost::Options options;
    options.stereo = "synthetic";
    const KyvSimulatedHost host(options);
    ASSERT_TRUE(host.isValid());
    const std::shared_ptr<const KyvVendorTagTable> table = host.makeCharacteristics()->getVendorTagTable();
    ASSERT_NE(table, nullptr);
    // Both tags have to be in the table first. The uniqueness check below would also pass if one
    // of them were simply absent.
    EXPECT_EQ(table->count(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB), 1u);
    EXPECT_EQ(table->count(KYV_VENDOR_TAG_ISO100_GAIN), 1u);
    std::map<uint32_t, int32_t> owners;
    for (const auto& [id, platformTag] : *table) {
        // emplace does not overwrite: for a platform tag already taken it returns the first owner
        // and false, so the message can name both ids that clash.
        const auto [owner, added] = owners.emplace(platformTag, id);
        EXPECT_TRUE(added) << std::hex << platformTag << std::dec << " of tags " << owner->second << " and " << id;
    }
}

TEST(KyvSimulatedHostTest, MakeCaptureResult_WhenTheSceneIsDarker_ReportsItsLuxAndALongerAutoExposure) {
    KyvSimulatedHost::Options dark;
    dark.lux = 5.0f;
    int64_t brightTime = 0, darkTime = 0;
    int32_t brightIso = 0, darkIso = 0;
    float lux = 0.0f;
    // The hosts are temporaries that are gone at the end of the statement, while the results are
    // read afterwards; a result owns its metadata.
    auto bright = KyvSimulatedHost(KyvSimulatedHost::Options{}).makeCaptureResult(1, 16, -1);
    auto night = KyvSimulatedHost(dark).makeCaptureResult(1, 16, -1);
    ASSERT_EQ(bright->get(ANDROID_SENSOR_EXPOSURE_TIME, brightTime), 0);
    ASSERT_EQ(bright->get(ANDROID_SENSOR_SENSITIVITY, brightIso), 0);
    ASSERT_EQ(night->get(ANDROID_SENSOR_EXPOSURE_TIME, darkTime), 0);
    ASSERT_EQ(night->get(ANDROID_SENSOR_SENSITIVITY, darkIso), 0);
    ASSERT_TRUE(night->getLux(lux));
    // Reported with some tolerance, as the light reading need not be the configured value to the
    // last digit. The exposure is judged below by time times sensitivity, the total the camera
    // makes up for the missing light, within a tenth.
    EXPECT_NEAR(lux, 5.0f, 0.5f);
    // 50 times less light (frame 16 carries no wobble): the time grows to a
    // frame interval, the gain makes up the rest.
    EXPECT_NEAR(static_cast<double>(darkTime) * darkIso / (static_cast<double>(brightTime) * brightIso), 50.0, 5.0);
}

TEST(KyvSimulatedHostTest, RequestTagOf_WhenJobIdsAndInstancesVary_KeepsJobBitsInPlaceAndInstanceBelow) {
    struct Case {
        int32_t jobId;
        int32_t instance;
        int32_t tag;
    };
    // The tag is the job id masked with 0x7FFF0000, joined with the low 16 bits of the instance.
    // 0x12345 gives 0x10000, and with instance 2 the tag 0x10002; instance 0x10005 gives 5 and so
    // cannot spill into the job bits.
    const Case cases[] = {
            {0x70000, 3, 0x70003},
            {0x7FFF0000, 0xFFFF, 0x7FFFFFFF},
            {0x12345, 2, 0x10002},                             // low job bits are not the tag's
            {static_cast<int32_t>(0x80010000u), 1, 0x10001},   // bit 31 stays clear
            {0x20000, 0x10005, 0x20005},                       // the instance keeps 16 bits
    };
    for (const Case& c : cases) {
        KyvInstanceIdentifierBase identifier(c.jobId, 1, c.instance);
        EXPECT_EQ(KyvSimulatedHost::requestTagOf(&identifier), c.tag) << std::hex << c.jobId;
    }
    // Without an identifier the tag is -1. Bit 31 is clear in all other tags, so none of them can
    // be negative and be taken for it.
    EXPECT_EQ(KyvSimulatedHost::requestTagOf(nullptr), -1);
}

TEST(KyvSimulatedHostTest, StepFrame_WhenEveryStreamBufferIsHeld_WritesNoFullFrameUntilOneIsLetGo) {
    KyvSimulatedHost::Options options;
    options.fullFrameBuffers = 2;
    KyvSimulatedHost host(options);
    // The painter stands for an engine keeping full frames: a holder copy
    // shares the pixels, so it keeps the buffer as the frame itself does.
    std::vector<sp<KyvPixelFrameData>> kept;
    // The painter sees each frame before the engine gets it, previews included; the width picks
    // out the full frames, as only those use up the limited buffers.
    host.setFramePainter([&](const sp<KyvPixelFrameData>& frame) {
        if (frame->getWidth() == options.fullWidth) {
            kept.push_back(KyvPixelFrameData::createHolderCopyOfPixelFrameData(frame));
        }
    });
    KyvEngine engine(&host);  // not started: it refuses every frame, the painter's copies keep them
    struct Step {
        const char* what;
        bool letFirstGo;
        bool written;
    };
    // Held buffers go 0, 1, 2 over the first two steps, and the third finds none free. Letting the
    // first go leaves one held, so the fourth step writes again and the fifth stalls. That makes
    // two stalls in all.
    const Step steps[] = {
            {"both buffers free", false, true},
            {"one buffer held", false, true},
            {"both buffers held", false, false},
            {"the first frame let go of", true, true},
            {"both buffers held again", false, false},
    };
    int64_t stalls = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Done before the instant, so that the buffer is free when the camera looks for one. It is
        // the oldest copy that goes.
        if (step.letFirstGo) kept.erase(kept.begin());
        const KyvSimulatedHost::FrameResult result = host.stepFrame(&engine);
        // A stall is reported as KYV_NO_MEMORY for the full frame. Other statuses are not stalls:
        // the engine, which is not started, refuses the frames that were written.
        EXPECT_EQ(result.fullFrameStatus == KYV_NO_MEMORY, !step.written);
        if (!step.written) ++stalls;
        EXPECT_EQ(host.fullFrameStalls(), stalls);
        // A frame the camera could not write holds no buffer.
        if (!step.written) kept.pop_back();
    }
    // The peak stays at the two buffers configured, although five frames were attempted.
    EXPECT_EQ(host.peakFullFrameBuffersHeld(), 2);
}

// What must reach the engine before a frame (the phone's motion samples of
// the frame period) runs on the camera thread before each frame instant,
// however late another thread would have sent it.
TEST(KyvSimulatedHostTest, StartStreaming_WithAStepBeforeEachFrame_RunsItBeforeEveryFrameInstant) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    KyvEngine engine(&host);  // not started: it refuses every frame, the instants are still made
    std::mutex lock;
    std::condition_variable called;
    std::vector<size_t> framesBefore;  // frame instants made before each call
    host.startStreaming(&engine, [&] {
        // Asked before the test's own mutex is taken, so that no call into the host is made while
        // holding it.
        const size_t frames = host.frameResults().size();
        std::lock_guard<std::mutex> guard(lock);
        framesBefore.push_back(frames);
        called.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits for calls and not for a length of time, so the test neither fails on a slow
        // machine nor idles on a fast one.
        called.wait(guard, [&] { return framesBefore.size() >= 3; });
    }
    // Ends the camera thread's work before the two lists are compared; while it ran, a step could
    // have been recorded whose frame was still to come.
    host.stopStreaming();
    std::lock_guard<std::mutex> guard(lock);
    // Each step is followed by its frame, even the last one before the stop. The loop then checks
    // that call k found exactly k frames done, so no two steps ran for one frame.
    ASSERT_EQ(framesBefore.size(), host.frameResults().size());
    for (size_t k = 0; k < framesBefore.size(); ++k) EXPECT_EQ(framesBefore[k], k);
}

// The step before each frame runs once the instant's time is taken: what it
// sends (the phone's motion samples up to its own time) covers the frame's
// time however long the camera thread was held up before it.
TEST(KyvSimulatedHostTest, StartStreaming_WhenTheStepBeforeAFrameIsHeldUp_TheFrameKeepsTheTimeTakenBeforeIt) {
    // A clock moved by hand makes the delay exact: time passes only where the step advances it,
    // and the comparison below can be for equality.
    test::ScopedManualClock clock(ms2ns(5000));
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    KyvEngine engine(&host);  // not started: it refuses every frame, the instants are still made
    std::mutex lock;
    std::condition_variable called;
    std::vector<int64_t> stepTimes;  // the time each step saw, before it was held up 25 ms
    host.startStreaming(&engine, [&] {
        // Read first, then the clock is moved 25 ms on, as if the thread had been held up inside
        // the step. A frame stamped after the step would be 25 ms later than this value.
        const int64_t now = systemTime(SYSTEM_TIME_BOOTTIME);
        clock.advanceMs(25);
        std::lock_guard<std::mutex> guard(lock);
        stepTimes.push_back(now);
        called.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        called.wait(guard, [&] { return stepTimes.size() >= 3; });
    }
    host.stopStreaming();
    const std::vector<KyvSimulatedHost::FrameResult> frames = host.frameResults();
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(frames.size(), stepTimes.size());
    // Frame k carries the time that step k saw on entry. Had the time been taken after the step,
    // each pair would differ by the 25 ms.
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k].timestamp, stepTimes[k]) << k;
}

// The camera thread keeps the sensor's pace: woken a little late it stays on
// it; come later than that (a busy machine), it loses the instants it missed
// instead of making them up back to back, so that no two frames are ever
// much closer than a frame duration.
TEST(KyvSimulatedHostTest, NextStreamInstant_WhenTheCameraThreadComesLate_LosesMissedInstantsInsteadOfBunchingFrames) {
    // About 30 frames a second, so a tenth of a frame is 3333333 ns. That is the lateness up to
    // which the pace is kept.
    constexpr int64_t kFrame = 33333333;
    constexpr int64_t kDue = 1000000000;
    struct Case {
        const char* name;
        int64_t startedLateNs;
        int64_t durationNs;
        int64_t nextNs;
    };
    // Within the tolerance the next instant counts from when this one was due, beyond it from when
    // it really started. The tolerance follows the duration: for 200 ms it is 20 ms, so 15 ms late
    // keeps the pace and 30 ms does not. 3 ms and 4 ms lie on either side of it for a normal
    // frame.
    const Case cases[] = {
            {"on time", 0, kFrame, kDue + kFrame},
            {"woken 3 ms late: the pace holds", 3000000, kFrame, kDue + kFrame},
            {"a tenth of a frame late: the pace holds", kFrame / 10, kFrame, kDue + kFrame},
            {"4 ms late: the next one a frame after this one", 4000000, kFrame, kDue + 4000000 + kFrame},
            {"2.5 frames late: the missed ones are lost", 5 * kFrame / 2, kFrame, kDue + 5 * kFrame / 2 + kFrame},
            {"a long exposure 15 ms late keeps its pace", 15000000, ms2ns(200), kDue + ms2ns(200)},
            {"a long exposure 30 ms late", 30000000, ms2ns(200), kDue + 30000000 + ms2ns(200)},
    };
    for (const Case& c : cases) {
        const int64_t started = kDue + c.startedLateNs;
        // Takes the instant that was due, the time it really started and its duration, and needs
        // no running host, so the rule can be checked without threads or waiting.
        const int64_t next = KyvSimulatedHost::nextStreamInstantNs(kDue, started, c.durationNs);
        EXPECT_EQ(next, c.nextNs) << c.name;
        // Never a burst: the next instant is at least nine tenths of a frame after this one started.
        EXPECT_GE(next - started, c.durationNs - c.durationNs / 10) << c.name;
    }
}

TEST(KyvSimulatedHostTest, StepFrame_WhenTheClockRuns_StampsFramesOnTheClockTheCharacteristicsDeclare) {
    test::ScopedManualClock clock(ms2ns(5000));
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    uint8_t source = 0;
    ASSERT_EQ(host.makeCharacteristics()->get(ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE, source), 0);
    EXPECT_EQ(source, 1);  // realtime: boot time, as the configuration reads it
    KyvEngine engine(&host);
    clock.advanceMs(40);
    const int64_t first = host.stepFrame(&engine).timestamp;
    // The hand-moved clock stands still between the step and this line, so the stamp can be
    // compared exactly with boot time read now.
    EXPECT_EQ(first, elapsedRealtimeNano());
    clock.advanceMs(33);
    // The 33 ms the clock was moved, to the nanosecond: stamps come from the clock and not from
    // counting frame intervals.
    EXPECT_EQ(host.stepFrame(&engine).timestamp - first, ms2ns(33));
}

TEST(KyvSimulatedHostTest, ReprocessBuffers_WhenLentAndReturned_AreCountedAndMisuseIsRefused) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    sp<KyvPixelFrameData> frame;
    // A call without a place for the frame is refused and lends nothing, so the count below starts
    // from zero.
    EXPECT_EQ(host.dequeueReprocessBuffer("0", nullptr), KYV_INVALID_OPERATION);
    ASSERT_EQ(host.dequeueReprocessBuffer("0", &frame), KYV_OK);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(host.lentReprocessBuffers(), 1);
    EXPECT_EQ(host.queueReprocessBuffer("0", nullptr), KYV_INVALID_OPERATION);
    EXPECT_EQ(host.queueReprocessBuffer("0", frame.get()), KYV_OK);
    EXPECT_EQ(host.lentReprocessBuffers(), 0);
    // The test still holds the frame, so the pointer is valid; the host refuses it because it is
    // no longer on its list of lent buffers.
    EXPECT_EQ(host.queueReprocessBuffer("0", frame.get()), KYV_FAILED);  // not lent any more
}

TEST(KyvSimulatedHostTest, QueueReprocessBuffer_TakesBackOnlyItsOwnBuffers) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    sp<KyvPixelFrameData> lent;
    ASSERT_EQ(host.dequeueReprocessBuffer("0", &lent), KYV_OK);
    EXPECT_NE(lent->getNativeImageHandle(), nullptr);
    // A frame from the heap that the host did not lend. It first has no native handle, then is
    // given that of the lent one.
    sp<KyvPixelFrameData> foreign =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 64, 48, 64);
    EXPECT_EQ(host.queueReprocessBuffer("0", foreign.get()), KYV_FAILED);  // no handle
    foreign->setNativeImageHandle(lent->getNativeImageHandle());
    // The handle alone is not enough to be taken back: the host has to recognise the frame itself,
    // otherwise a copy could be queued in place of the buffer it lent.
    EXPECT_EQ(host.queueReprocessBuffer("0", foreign.get()), KYV_FAILED);  // another frame with that handle
    // Neither refused attempt may change the count, and the lent buffer can still be returned
    // properly afterwards.
    EXPECT_EQ(host.lentReprocessBuffers(), 1);
    EXPECT_EQ(host.queueReprocessBuffer("0", lent.get()), KYV_OK);
    EXPECT_EQ(host.lentReprocessBuffers(), 0);
}

TEST(KyvSimulatedHostTest, ReprocessBuffer_WhenDroppedWithoutQueueing_GoesBackAndIsNoInput) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    sp<KyvPixelFrameData> dropped;
    ASSERT_EQ(host.dequeueReprocessBuffer("0", &dropped), KYV_OK);
    sp<KyvPixelFrameData> kept;
    ASSERT_EQ(host.dequeueReprocessBuffer("0", &kept), KYV_OK);
    EXPECT_EQ(host.lentReprocessBuffers(), 2);

    // Dropping the last reference is enough to give a buffer back; the host must not count it as
    // lent for ever when the engine gives up a shot without queueing. The second buffer stays
    // lent.
    dropped.clear();  // the engine's last reference
    EXPECT_EQ(host.lentReprocessBuffers(), 1);

    // A request finds no input: the dropped buffer never became one.
    auto result = host.makeCaptureResult(777, 1, -1);
    // Both buffers have been lent and neither queued, so a request made now has nothing to work
    // on, and the wait after it makes sure that it was handled before the files are counted.
    host.onReprocessRequest("0", nullptr, 0, KYV_REPROCESS_TARGET_APP, KYV_SHOT_SLOT_DFLT, result.get(), nullptr,
                            nullptr);
    host.waitForReprocessIdle();
    EXPECT_TRUE(host.jpegFiles().empty());
    EXPECT_EQ(host.queueReprocessBuffer("0", kept.get()), KYV_OK);
    EXPECT_EQ(host.lentReprocessBuffers(), 0);
}

// Lends a buffer, fills it with the chart and queues it back as camera "0"'s next input.
void queueInput(KyvSimulatedHost& host, int64_t timestamp) {
    // An ASSERT in this helper ends the helper and not the test that called it; the test then goes
    // on without an input and fails at its own checks.
    sp<KyvPixelFrameData> buffer;
    ASSERT_EQ(host.dequeueReprocessBuffer("0", &buffer), KYV_OK);
    KyvFrameSource chart;
    // Rendered at the size of the lent buffer, as the planes are copied over as they are, without
    // scaling.
    sp<KyvPixelFrameData> picture = chart.render(buffer->getWidth(), buffer->getHeight(), 3);
    ASSERT_EQ(buffer->copyBuffers(picture), 0);
    // Stamped before it is queued: from then on the buffer is the camera's input and no longer the
    // caller's to change.
    buffer->setTimestamp(timestamp);
    ASSERT_EQ(host.queueReprocessBuffer("0", buffer.get()), KYV_OK);
}

TEST(KyvSimulatedHostTest, OnReprocessRequest_ForTheApp_WritesTheCroppedScaledJpegAtTheRequestQuality) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    queueInput(host, 777);
    Kyv_CaptureRequest_t settings;
    settings.finalCropRegionSet = 1;
    // The rectangle holds left, top, width, height, right and bottom, and the last two must agree
    // with the others: 120 + 720 = 840. It cuts a 16:9 part out of the middle of the 1280x960
    // picture.
    settings.finalCropRegion = Kyv_Rect_t{0, 120, 1280, 720, 1280, 840};
    settings.scalerRegionSet = 1;
    // The size of the output, 640x360, is half the crop each way, so the picture is scaled without
    // changing its shape. These are the two numbers the JPEG header must show.
    settings.scalerRegion = Kyv_Rect_t{0, 0, 640, 360, 640, 360};
    settings.jpegQualitySet = 1;
    settings.jpegQuality = 80;
    auto result = host.makeCaptureResult(777, 1, -1);

    auto vendorData = std::make_shared<KyvVendorData>();
    auto note = std::make_shared<KyvTagBase>(0x6420);
    note->setString("Scene: NORMAL");
    vendorData->add(note);

    host.onReprocessRequest("0", nullptr, 0, KYV_REPROCESS_TARGET_APP, KYV_SHOT_SLOT_DFLT, result.get(), &settings,
                            vendorData);
    // The answer is made apart from the call, so the list of files is complete only after this
    // wait.
    host.waitForReprocessIdle();

    const auto files = host.jpegFiles();
    ASSERT_EQ(files.size(), 1u);
    // The file lies directly in the host's work folder, which is removed together with the host.
    EXPECT_EQ(std::filesystem::path(files[0]).parent_path(), std::filesystem::path(host.getWorkDir()));
    std::FILE* file = std::fopen(files[0].c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // One MiB is room enough for a picture of this size. The vector is then cut to the bytes
    // really read, so the search below does not run over the unused rest.
    std::vector<unsigned char> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace), 0);
    tjDestroy(handle);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    // The maker notes went in with the picture.
    const auto notes = vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    // The notes are rendered once more from the same data and looked for byte by byte in the file.
    // This works because rendering them twice gives the same bytes.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), notes.begin(), notes.end()), bytes.end());
    EXPECT_EQ(host.countCalls("reprocessAnswer"), 1u);
    // The order number grows from call to call, so what was asked can be told from what was
    // answered, even across threads.
    EXPECT_LT(host.calls().front().order, host.calls().back().order);
}

// Each picture keeps the identifier it came with (a copy): its job, state
// machine and the buffer it was made from; the engine's own may change
// after the call. A picture that came without one, or a path the host did
// not write, has none.
TEST(KyvSimulatedHostTest, PictureIdentifier_OfAPictureForTheApp_IsTheRequestsIdentifier) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    auto result = host.makeCaptureResult(777, 1, -1);
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(0x70000, 27, 2);
    identifier->setSubInstance(4);
    queueInput(host, 777);
    host.onReprocessRequest("0", identifier, 0, KYV_REPROCESS_TARGET_APP, KYV_SHOT_SLOT_DFLT, result.get(), nullptr,
                            nullptr);
    // Changed right after the call, while the picture may still be in the making: the value kept
    // must be the 4 from the time of the request and not this 5.
    identifier->setSubInstance(5);
    queueInput(host, 778);
    host.onReprocessRequest("0", nullptr, 0, KYV_REPROCESS_TARGET_APP, KYV_SHOT_SLOT_DFLT, result.get(), nullptr,
                            nullptr);
    host.waitForReprocessIdle();

    const auto files = host.jpegFiles();
    ASSERT_EQ(files.size(), 2u);
    const auto made = host.pictureIdentifier(files[0]);
    ASSERT_NE(made, nullptr);
    // Job, type, instance and sub-instance are read from the copy the host kept for the first
    // picture. Files are listed in the order in which they were requested.
    EXPECT_EQ((std::vector<int32_t>{made->getJobId(), made->getType(), made->getInstance(), made->getSubInstance()}),
              (std::vector<int32_t>{0x70000, 27, 2, 4}));
    EXPECT_EQ(host.pictureIdentifier(files[1]), nullptr);
    EXPECT_EQ(host.pictureIdentifier(host.getWorkDir() + "/elsewhere.jpg"), nullptr);
}

TEST(KyvSimulatedHostTest, OnReprocessRequest_ForTheFramework_ReturnsTheFrameAsAReprocessedCapture) {
    // With an identifier the tag is made from it, 0xA0000 joined with instance 2, and not taken
    // from the capture result. Without one, the result's own 0x30005 stays.
    struct Case {
        const char* name;
        std::shared_ptr<KyvInstanceIdentifierBase> identifier;
        int32_t tag;
    } cases[] = {
        {"no identifier: the capture's own tag", nullptr, 0x30005},
        // A reprocess made for a state machine is tagged for it, like a requested frame.
        {"for a state machine: its tag", std::make_shared<KyvInstanceIdentifierBase>(0xA0000, 9, 2), 0xA0002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyvSimulatedHost host(KyvSimulatedHost::Options{});
        KyvEngine engine(&host);  // not started: the deliveries are refused, but made
        // The return goes to the engine of the open session, so the session has to be opened
        // before the request and closed only after the wait, when the frame has been delivered.
        host.openSession(&engine);
        queueInput(host, 555);
        Kyv_CaptureRequest_t settings;
        settings.edgeModeSet = 1;
        settings.edgeMode = 2;
        settings.noiseReductionModeSet = 1;
        settings.noiseReductionMode = 2;
        auto result = host.makeCaptureResult(555, 1, 0x30005);

        host.onReprocessRequest("0", c.identifier, 0, KYV_REPROCESS_TARGET_KYV, KYV_SHOT_SLOT_DFLT, result.get(),
                                &settings, nullptr);
        host.waitForReprocessIdle();
        host.closeSession(&engine);

        const auto returns = host.reprocessReturns();
        ASSERT_EQ(returns.size(), 1u);
        EXPECT_EQ(returns[0].timestamp, 555);
        EXPECT_EQ(returns[0].tag, c.tag);
        // The flag tells a returned frame from one that came straight from the sensor. The edge
        // and noise reduction modes below come from the request's settings, as the capture result
        // was made without any.
        EXPECT_TRUE(returns[0].reprocessFlag);
        EXPECT_EQ(returns[0].edgeMode, 2);
        EXPECT_EQ(returns[0].noiseReductionMode, 2);
        EXPECT_NE(returns[0].fullFrameStatus, KYV_OK);  // the engine refused, so it was called
        EXPECT_EQ(returns[0].resultStatus, KYV_ERR_NOT_STARTED);
        // A frame returned to the engine is not a finished picture, so this target writes no file.
        EXPECT_TRUE(host.jpegFiles().empty());
    }
}

// A request that finds no input ends without a file and without a recorded answer; the wait has to
// come back all the same and not hang on it.
TEST(KyvSimulatedHostTest, OnReprocessRequest_WithoutQueuedInput_AnswersNothing) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    auto result = host.makeCaptureResult(1, 1, -1);
    host.onReprocessRequest("0", nullptr, 0, KYV_REPROCESS_TARGET_APP, KYV_SHOT_SLOT_DFLT, result.get(), nullptr,
                            nullptr);
    host.waitForReprocessIdle();
    EXPECT_TRUE(host.jpegFiles().empty());
    EXPECT_EQ(host.countCalls("reprocessAnswer"), 0u);
}

TEST(KyvSimulatedHostTest, OnOutputBuffer_WritesTheJpegBytesIntoItsDirectory) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    auto jpeg = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 16);
    ASSERT_NE(jpeg->getData(), nullptr);
    // Only the number of bytes is checked below; the content need not be a JPEG, since the host
    // writes out what it is given.
    for (size_t i = 0; i < 16; ++i) jpeg->getData()[i] = static_cast<uint8_t>(i);
    host.onOutputBuffer(nullptr, 5, jpeg, 10, nullptr, 0);
    // The length is checked against the 16 bytes of the buffer and the call is refused whole. The
    // file is not written short: the list below still has one entry, of the 10 bytes asked first.
    host.onOutputBuffer(nullptr, 5, jpeg, 17, nullptr, 0);  // more than the buffer holds: not written

    const auto files = host.jpegFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(files[0]), 10u);
}

TEST(KyvSimulatedHostTest, SaveToFile_WhenNamesAreHostile_CreatesPlaceholdersInsideItsOwnDirectory) {
    std::string workDir;
    std::vector<std::string> paths;
    {
        KyvSimulatedHost host(KyvSimulatedHost::Options{});
        workDir = host.getWorkDir();
        ASSERT_FALSE(workDir.empty());
        // A plain name, a name that climbs out with dots, an absolute path with a format that
        // climbs as well, and no name at all. Each must still yield a file of its own.
        const std::pair<const char*, const char*> names[] = {
                {"super-night", "nv12"}, {"../../etc/passwd", "app6"}, {"/abs/path", "../exif"}, {"", ""}};
        int64_t lastId = 0;
        for (const auto& [name, format] : names) {
            const Kyv_fileInfo_t info = host.saveToFile(name, format, nullptr, 0, 0, 0, 0, 7);
            // Ids start above 0 and keep growing, so each placeholder can be told from the others
            // even if the names were reduced to the same text.
            EXPECT_GT(info.id, lastId) << name;
            lastId = info.id;
            const std::filesystem::path path(info.path);
            // parent_path works on the text alone, so a separator or dots left over from the name
            // would make it differ from the work folder.
            EXPECT_EQ(path.parent_path().string(), workDir) << name;
            EXPECT_TRUE(std::filesystem::exists(path)) << name;
            paths.push_back(info.path);
        }
        EXPECT_EQ(host.countCalls("saveToFile"), 4u);
        EXPECT_EQ(host.getCacheDir(), workDir + "/cache");
        EXPECT_TRUE(std::filesystem::is_directory(workDir + "/cache"));
    }
    EXPECT_FALSE(std::filesystem::exists(workDir));  // removed with the host
}

TEST(KyvSimulatedHostTest, Stereo_WhenAPairIsChosen_GivesEachCameraItsLensAndRefusesAnUnknownPair) {
    KyvSimulatedHost::Options options;
    options.fullWidth = 128;
    options.fullHeight = 96;
    options.stereo = "synthetic";
    KyvSimulatedHost host(options);
    ASSERT_TRUE(host.isValid());
    ASSERT_TRUE(host.isStereo());
    // The hyperfocal distance serves as the mark of a lens: each camera of the pair has one, and
    // they differ, which shows that the second camera does not repeat the first one's
    // characteristics.
    float key = 0.0f;
    float alt = 0.0f;
    ASSERT_EQ(host.makeCharacteristics()->get(ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE, key), 0);
    ASSERT_EQ(host.makeCharacteristics(KyvSimulatedHost::kAltCameraId)->get(ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE, alt),
              0);
    EXPECT_GT(key, 0.0f);
    EXPECT_NE(key, alt);

    // An unknown pair makes the host invalid; it does not quietly become a single camera. Without
    // a pair, the host is valid for one camera and has no such lens entry at all.
    options.stereo = "nope";
    EXPECT_FALSE(KyvSimulatedHost(options).isValid());
    options.stereo.clear();
    KyvSimulatedHost single(options);
    EXPECT_FALSE(single.isStereo());
    EXPECT_FALSE(single.makeCharacteristics()->exists(ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE));
}

TEST(KyvSimulatedHostTest, StepFrame_WhenStereo_ServesEachCamerasRequestAtOneInstant) {
    KyvSimulatedHost::Options options;
    options.fullWidth = 128;
    options.fullHeight = 96;
    options.stereo = "synthetic";
    KyvSimulatedHost host(options);
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(3, 22, 4);
    // The same two requests go to both cameras, which makes four waiting in total, kept apart by
    // camera.
    std::vector<Kyv_CaptureRequest_t> requests(2);
    host.onFullFrameRequest("0", identifier, KYV_SKIP_PATTERN_NO_SKIP, requests);
    host.onFullFrameRequest(KyvSimulatedHost::kAltCameraId, identifier, KYV_SKIP_PATTERN_NO_SKIP, requests);
    EXPECT_EQ(host.pendingFullFrameRequests(), 4u);

    KyvEngine engine(&host);  // not started: deliveries are refused, the requests are still served
    // One instant serves one request of each camera, so the total falls by two, from 4 to 2 to 0.
    // requestedFrames still says 1, as it does not add up the two cameras.
    for (size_t pending : {2u, 0u}) {
        EXPECT_EQ(host.stepFrame(&engine).requestedFrames, 1);
        EXPECT_EQ(host.pendingFullFrameRequests(), pending);
    }
}

TEST(KyvSimulatedHostTest, StereoCalibrationText_WhenRead_GivesEveryCalibrationTag) {
    KyvVendorData tags;
    // The text goes the whole way a picture's notes do: read into tags, rendered as bytes and
    // parsed again. A line the reader did not understand would show up as a missing id at the end.
    kyvAddOtpCalibrationTags(KyvSimulatedHost::stereoCalibrationText(), tags);
    const std::vector<uint8_t> rendered = tags.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> parsed;
    ASSERT_EQ(KyvVendorDataReader::parseTiff(rendered.data(), rendered.size(), parsed), 0);
    std::vector<uint16_t> ids;
    for (const auto& tag : parsed) ids.push_back(tag.id);
    // Sorted so that the comparison does not depend on the order in which the tags were added or
    // written; a missing, additional or doubled id still fails.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x7120, 0x7121, 0x7122, 0x7123, 0x7124, 0x7125, 0x712C, 0x712D, 0x712E,
                                          0x712F, 0x7130, 0x7139}));
    // The raw block is the geometry part, small enough for the depth effect's 1 KiB.
    const std::string bytes = KyvSimulatedHost::stereoCalibrationBytes();
    // The two searches after this check that the small block still begins with real calibration
    // lines and has not been cut before the second camera's resolution.
    EXPECT_LE(bytes.size(), 1024u);
    EXPECT_NE(bytes.find("Relative position flag = 0\n"), std::string::npos);
    EXPECT_NE(bytes.find("Aux Calibration Resolution width = 1280"), std::string::npos);
}

}  // namespace
}  // namespace kyv
