// Tests of the file outputs: frame and data dumps, the host's placeholder files, JPEG files and the watermark stamp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "ImagingTestUtils.h"
#include "KyvLogCollector.h"
#include "KyvUtils.h"
#include "sys/system_properties.h"

namespace kyv {
namespace {

using namespace imaging_test;

// Checks what the dump, placeholder, JPEG and watermark functions leave on disk or in a frame.
// SetUp() creates a directory and points the dump property at it, so functions given only a name
// write there; TearDown() resets the properties for the next test. smallFrame() and packed()
// belong together: one builds a frame with padded rows, the other lists the same pixels without
// padding, so comparing them shows how a writer treats the stride. Status 0 means success, 2
// refused arguments and 7 a file that cannot be opened.
class ImagingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = testDirectory() + "/files";
        ::mkdir(mDir.c_str(), 0700);
        ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", mDir.c_str()), 0);
    }
    void TearDown() override { kyv::android::resetSystemProperties(); }

    // A 6 x 4 NV12 frame, stride 8, luma 10 y + x, chroma 100 + byte index.
    sp<KyvPixelFrameData> smallFrame() {
        sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 6, 4, 8);
        // 0xEE marks the two padding bytes of each row; no pixel has that value, so padding in a
        // file is easy to spot.
        std::memset(lumaOf(f), 0xEE, 8 * 4);
        std::memset(chromaOf(f), 0xEE, 8 * 2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) lumaOf(f)[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 6; ++i) chromaOf(f)[r * 8 + i] = static_cast<uint8_t>(100 + r * 6 + i);
        return f;
    }

    // Must follow the same formulas as smallFrame(). The result is 24 luma and 12 chroma bytes,
    // with pixel (1, 1), value 11, at index 7 instead of 9 in the padded frame.
    static std::vector<uint8_t> packed() {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) bytes.push_back(static_cast<uint8_t>(10 * y + x));
        for (int i = 0; i < 12; ++i) bytes.push_back(static_cast<uint8_t>(100 + i));
        return bytes;
    }

    std::string mDir;
};

TEST_F(ImagingFiles, DumpPixelFrameDataToFile_WritesPackedPlanesUnderANameWithIndexAndSize) {
    ASSERT_TRUE(KyvUtils::dumpPixelFrameDataToFile("frame", smallFrame(), 3));
    EXPECT_EQ(readFile(mDir + "/frame_3_6x4.nv12"), packed());
    // The null entry is skipped without failing the call, but it still uses up index 1, so the
    // third frame is written as list_2.
    std::vector<sp<KyvPixelFrameData>> frames{smallFrame(), nullptr, smallFrame()};
    ASSERT_TRUE(KyvUtils::dumpPixelFrameDataToFile("list", frames));
    EXPECT_EQ(readFile(mDir + "/list_0_6x4.nv12"), packed());
    EXPECT_EQ(readFile(mDir + "/list_2_6x4.nv12"), packed());
    EXPECT_TRUE(readFile(mDir + "/list_1_6x4.nv12").empty());
    EXPECT_FALSE(KyvUtils::dumpPixelFrameDataToFile("frame", nullptr, 0));
}

TEST_F(ImagingFiles, DumpsOfBytesTextsAndStoredFrames_WriteExactlyTheBytes) {
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(KyvUtils::dumpBinaryData("data.bin", data, sizeof(data)));
    EXPECT_EQ(readFile(mDir + "/data.bin"), std::vector<uint8_t>(data, data + 5));
    ASSERT_TRUE(KyvUtils::dumpStringData("text.txt", "{model=4}"));
    const std::vector<uint8_t> text = readFile(mDir + "/text.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), "{model=4}");
    ASSERT_TRUE(KyvUtils::DumpFrameToFile("raw.nv21", smallFrame()));
    // This dump keeps the padding: 32 + 16 = 48 bytes, against 36 when packed.
    EXPECT_EQ(readFile(mDir + "/raw.nv21").size(), 8u * 4 + 8u * 2);
    EXPECT_FALSE(KyvUtils::dumpBinaryData("", data, 5));
}

TEST_F(ImagingFiles, WriteDataToPlaceholder_CreatesOrReplacesTheFile) {
    const std::string path = mDir + "/placeholder.bin";
    const uint8_t longer[6] = {9, 9, 9, 9, 9, 9};
    const uint8_t shorter[2] = {1, 2};
    for (bool sync : {false, true}) {
        ASSERT_EQ(KyvUtils::writeDataToPlaceholder(path, longer, 6, sync), 0);
        // The second write is shorter on purpose: if the file were not cut to its new length, four
        // old bytes of 9 would remain behind the 1 and 2.
        ASSERT_EQ(KyvUtils::writeDataToPlaceholder(path, shorter, 2, sync), 0);
        EXPECT_EQ(readFile(path), std::vector<uint8_t>(shorter, shorter + 2));
    }
    // Missing parent directories are not created, so this is a file error, while null data and an
    // empty path are refused as arguments.
    EXPECT_EQ(KyvUtils::writeDataToPlaceholder(mDir + "/missing/dir/file", shorter, 2, false), 7);
    EXPECT_EQ(KyvUtils::writeDataToPlaceholder(path, nullptr, 2, false), 2);
    EXPECT_EQ(KyvUtils::writeDataToPlaceholder("", shorter, 2, false), 2);
}

// A placeholder the host names that is a FIFO no one reads (which an open
// for writing waits on for good) or a device is refused at once with the
// writer's line; the device is left untouched.
TEST_F(ImagingFiles, WriteDataToPlaceholder_WhenThePathIsNoRegularFile_RefusesItAtOnce) {
    // A FIFO left by an interrupted run would make mkfifo fail, so the name is cleared first.
    const std::string fifo = mDir + "/placeholder.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const uint8_t bytes[2] = {1, 2};
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        // A new collector for each path keeps the count of one line from including the other
        // path's message.
        test::LogCollector log;
        EXPECT_EQ(KyvUtils::writeDataToPlaceholder(path, bytes, 2, false), 7) << path;
        EXPECT_EQ(log.countContaining("writeDataToPlaceholder: cannot write " + path + ": "), 1u) << path;
    }
    ::unlink(fifo.c_str());
}

TEST_F(ImagingFiles, WritePixelFrameDataToPlaceholderNV21_WritesStoredOrPackedPlanes) {
    const std::string path = mDir + "/frame.nv12";
    // The last argument picks the layout: 1 writes rows with their stride, 0 packs them. In both
    // cases the chroma bytes keep the frame's own order.
    ASSERT_EQ(KyvUtils::writePixelFrameDataToPlaceholderNV21(path, smallFrame(), 1), 0);
    const std::vector<uint8_t> stored = readFile(path);
    ASSERT_EQ(stored.size(), 8u * 4 + 8u * 2);
    // Byte 9 is row 1, column 1, so it holds 11; byte 6 is the first padding byte of row 0.
    EXPECT_EQ(stored[8 + 1], 11);
    EXPECT_EQ(stored[6], 0xEE);
    ASSERT_EQ(KyvUtils::writePixelFrameDataToPlaceholderNV21(path, smallFrame(), 0), 0);
    EXPECT_EQ(readFile(path), packed());
    // A layout other than the two tried above, here 5, is refused.
    EXPECT_EQ(KyvUtils::writePixelFrameDataToPlaceholderNV21(path, smallFrame(), 5), 2);
    EXPECT_EQ(KyvUtils::writePixelFrameDataToPlaceholderNV21(path, nullptr, 1), 2);
}

TEST_F(ImagingFiles, JpegEncodeToFile_WritesDecodableFilesUnderTheirNames) {
    sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 64, 48);
    fillChart(f);
    f->setTimestamp(55);
    // A null directory means the dump directory. The name gets .jpg added here, while one that
    // already ends in it is kept as it is.
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("Depthmap", nullptr, f, 0));
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("named.jpg", mDir.c_str(), f, 0));
    // Both entries are the same frame with the same timestamp, so only the index in the name keeps
    // the second file from replacing the first.
    std::vector<sp<KyvPixelFrameData>> frames{f, f};
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("set", mDir.c_str(), frames, true, true));
    for (const char* name : {"Depthmap.jpg", "named.jpg", "set_0_55.jpg", "set_1_55.jpg"}) {
        const std::vector<uint8_t> bytes = readFile(mDir + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        tjhandle h = tjInitDecompress();
        int w = 0, hgt = 0, subsamp = 0, cs = 0;
        // Reading the header proves the file is a JPEG of the frame's width without depending on
        // lossy pixel values.
        EXPECT_EQ(tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &hgt, &subsamp, &cs), 0) << name;
        tjDestroy(h);
        EXPECT_EQ(w, 64) << name;
    }
    EXPECT_FALSE(KyvUtils::jpegEncodeToFile("x", "/nonexistent/dir", f, 0));
}

// A JPEG of width x height whose left coverLeft columns are white, the rest black.
std::string writeWatermark(const std::string& dir, int width, int height, int coverLeft) {
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < coverLeft; ++x) grey[y * width + x] = 255;
    tjhandle h = tjInitCompress();
    // With a null buffer tjCompress2 allocates the output itself, and it has to be released with
    // tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Quality 100 keeps the white and black areas close to 255 and 0, which the exact checks on
    // untouched pixels rely on.
    const int rc = tjCompress2(h, grey.data(), width, width, height, TJPF_GRAY, &jpeg, &size,
                               TJSAMP_GRAY, 100, 0);
    // The covered width is part of the name, so the full and the half mark do not overwrite each
    // other.
    const std::string path = dir + "/mark" + std::to_string(coverLeft) + ".jpg";
    if (rc == 0) KyvUtils::writeDataToPlaceholder(path, jpeg, size, false);
    tjFree(jpeg);
    tjDestroy(h);
    return path;
}

TEST_F(ImagingFiles, AddWaterMark_StampsTheBottomCornerOfTheUprightPicture) {
    const std::string full = writeWatermark(mDir, 40, 20, 40);
    const std::string half = writeWatermark(mDir, 40, 20, 20);
    const Kyv_Rect_t picture{0, 0, 320, 240, 320, 240};
    // Each case names one pixel inside the white area and one outside it, so a stamp at the wrong
    // end fails both checks. With the 10-pixel margin, the unturned left stamp covers x 10 to 49
    // and y 210 to 229, which holds (20, 220). The half mark is white only up to x 29, or from x
    // 30 on when mirrored.
    struct Case {
        int32_t orientation;
        bool rtl, mirror;
        const std::string* file;
        int bx, by;  // a frame pixel that must turn white
        int dx, dy;  // a frame pixel that must stay
    } cases[] = {
            // Stamp 40 x 20, 10 in from the left and bottom edges.
            {0, false, false, &full, 20, 220, 200, 220},
            {0, true, false, &full, 280, 220, 20, 220},
            // Turned by 90: the upright bottom-left corner is the frame's right side.
            {90, false, false, &full, 300, 220, 20, 220},
            // Half-covered stamp: the white half moves to the other end when mirrored.
            {0, false, false, &half, 15, 220, 45, 220},
            {0, false, true, &half, 45, 220, 15, 220},
    };
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 320, 240);
        // Luma 50 and chroma 200 are far from the stamp's white and from neutral 128, so a change
        // in either plane shows.
        std::memset(lumaOf(f), 50, 320 * 240);
        std::memset(chromaOf(f), 200, 320 * 120);
        const int status = c.rtl ? KyvUtils::addWaterMarkRtl("0", f, 0, c.orientation, picture, c.mirror, 40, 20, 0, 0, *c.file)
                                 : KyvUtils::addWaterMark("0", f, 0, c.orientation, picture, c.mirror, 40, 20, 0, 0, *c.file);
        ASSERT_EQ(status, 0);
        // JPEG loss and blending may take white slightly below 255, but an uncovered pixel must
        // keep exactly 50. In the half mark this also shows that black parts leave the frame
        // alone.
        EXPECT_GE(lumaAt(f, c.bx, c.by), 250) << c.orientation << " " << c.rtl << " " << c.mirror;
        EXPECT_EQ(lumaAt(f, c.dx, c.dy), 50) << c.orientation << " " << c.rtl << " " << c.mirror;
        if (c.file == &full && !c.rtl && c.orientation == 0) {
            uint8_t u, v;
            // Chroma has half the resolution, so pair (10, 110) belongs to pixel (20, 220), inside
            // the unturned left stamp; the other cases do not all cover it.
            chromaAt(f, 10, 110, u, v);  // under the stamp: neutral
            EXPECT_NEAR(u, 128, 2);
        }
    }
    sp<KyvPixelFrameData> f = makeFrame(KYV_COLOR_SPACE_NV12, 320, 240);
    // A mark file that cannot be read is a file error; an orientation of 45, which is no quarter
    // turn, and a null frame are refused as arguments.
    EXPECT_EQ(KyvUtils::addWaterMark("0", f, 0, 0, picture, false, 40, 20, 0, 0, mDir + "/none.jpg"), 7);
    EXPECT_EQ(KyvUtils::addWaterMark("0", f, 0, 45, picture, false, 40, 20, 0, 0, full), 2);
    EXPECT_EQ(KyvUtils::addWaterMark("0", nullptr, 0, 0, picture, false, 40, 20, 0, 0, full), 2);
}

}  // namespace
}  // namespace kyv
