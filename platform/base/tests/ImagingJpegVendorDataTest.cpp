// Tests of placing vendor data in a JPEG: segment layout, read-back with the vendor-data reader, decoding, an outside reader and refusals.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvMetablock.h"
#include "KyvScopedTestDir.h"
#include "KyvTagBase.h"
#include "KyvJpegVendorData.h"
#include "KyvTestBytesBlock.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"

namespace kyv {
namespace {

using test::BytesBlock;
using namespace imaging_test;
using Bytes = std::vector<uint8_t>;
using ParsedTag = KyvVendorDataReader::Kyv_tiffTag_t;
using ParsedBlock = KyvVendorDataReader::Kyv_metablock_t;
using Kind = KyvVendorData::VendorTag;

// A setString failure is recorded as a test failure, but the tag is still returned, so the test
// carries on. The read-back checks show that the stored payload includes a terminating zero:
// "AUTO" takes five bytes.
std::shared_ptr<KyvTagBase> textTag(uint16_t id, const std::string& text) {
    auto tag = std::make_shared<KyvTagBase>(id);
    EXPECT_EQ(tag->setString(text), 0);
    return tag;
}

// Type, count and payload are set separately with no check between them, so the caller has to keep
// them consistent and give the bytes in little-endian order. A LONG of count 1 needs four bytes,
// so {0x2A, 0, 0, 0} is 42; a RATIONAL of count 1 needs eight.
std::shared_ptr<KyvTagBase> rawTag(uint16_t id, uint8_t type, uint16_t count, Bytes payload) {
    auto tag = std::make_shared<KyvTagBase>(id);
    tag->setType(type);
    tag->setCount(count);
    tag->getPayload() = std::move(payload);
    return tag;
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // The i >> 8 term shifts each run of 256 bytes by one, because i * 13 alone repeats every 256
    // bytes. With seed 1, byte 0 is 1 and byte 256 is 2, so a lost or swapped 256-byte piece shows
    // up in a comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return bytes;
}

// One marker segment of a JPEG header: marker byte and the bytes after the
// length field.
struct Segment {
    uint8_t marker;
    Bytes body;
};

// The segments between SOI and SOS; false when the header is malformed.
bool headerSegments(const Bytes& jpeg, std::vector<Segment>& out) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    size_t pos = 2;
    // Four bytes must be left at pos, since the marker and its length are read below without
    // further checks.
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return false;
        const uint8_t marker = jpeg[pos + 1];
        // The scan header ends the walk before its length is read, because the entropy-coded data
        // after it is not split into segments with a length.
        if (marker == 0xDA) return true;  // start of scan
        // The length is big-endian and counts its own two bytes but not the marker. A length of 16
        // therefore means 14 body bytes and the next marker at pos + 18.
        const size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        // A length below 2 would put the end of the body before its start in the copy below.
        if (length < 2 || pos + 2 + length > jpeg.size()) return false;
        out.push_back({marker, Bytes(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length)});
        pos += 2 + length;
    }
    // The data ran out before a start of scan. The segments found so far stay in out.
    return false;
}

uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
    // shifted by 24 would reach the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The IFD at offset ifd of a TIFF stream, read with the vendor-data reader
// (which reads the IFD the header points to).
std::vector<ParsedTag> ifdAt(Bytes tiff, uint32_t ifd) {
    // Bytes 4 to 7 of a TIFF header hold the offset of the first IFD, here in little-endian order.
    // Overwriting them makes the reader start at another IFD, while value offsets still count from
    // the start of the stream. The stream is passed by value, so the caller's bytes keep their own
    // header.
    tiff[4] = static_cast<uint8_t>(ifd);
    tiff[5] = static_cast<uint8_t>(ifd >> 8);
    tiff[6] = static_cast<uint8_t>(ifd >> 16);
    tiff[7] = static_cast<uint8_t>(ifd >> 24);
    std::vector<ParsedTag> tags;
    EXPECT_EQ(KyvVendorDataReader::parseTiff(tiff.data(), tiff.size(), tags), 0);
    return tags;
}

// Gives the first match, or null when there is none. The pointer refers into tags, so it is valid
// only while that vector lives and is not changed.
const ParsedTag* findTag(const std::vector<ParsedTag>& tags, uint16_t id) {
    for (const auto& tag : tags) {
        if (tag.id == id) return &tag;
    }
    return nullptr;
}

// A small frame encoded with libjpeg-turbo and the vendor data of a capture:
// maker notes, EXIF tags of IFD0 and of the Exif IFD, and APP6 blocks that
// take three segments.
class JpegVendorDataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sp<KyvPixelFrameData> frame = makeFrame(KYV_COLOR_SPACE_NV12, 96, 64);
        ASSERT_NE(frame, nullptr);
        fillChart(frame);
        sp<KyvAdvBuffer> buffer;
        int32_t size = 0;
        ASSERT_TRUE(KyvUtils::jpegEncodeToBuffer(frame, 90, 0, buffer, size, false));
        // A copy of the size bytes reported by the encoder, so the tests do not depend on the
        // lifetime of the encoder's buffer.
        jpeg.assign(buffer->getData(), buffer->getData() + size);

        // Tags added without a kind end up in the maker note. They are added out of id order on
        // purpose of the read-back, which expects 0x5511, 0x6400, 0x7110.
        vendor.add(textTag(0x6400, "AUTO"));
        vendor.add(textTag(0x7110, "FOCUSED_LOCKED"));
        vendor.add(rawTag(0x5511, KYV_TIFF_TYPE_LONG, 1, {0x2A, 0, 0, 0}));
        vendor.add(textTag(0x0110, "kyv-test"), Kind::KYV_VENDOR_DATA_EXIF);                 // Model
        // Numerator 1 and denominator 50, each a little-endian 32-bit value, which exiftool prints
        // as 1/50.
        vendor.add(rawTag(0x829A, KYV_TIFF_TYPE_RATIONAL, 1, {1, 0, 0, 0, 50, 0, 0, 0}),     // ExposureTime
                   Kind::KYV_VENDOR_DATA_EXIF);
        vendor.add(rawTag(0x8827, KYV_TIFF_TYPE_SHORT, 1, {200, 0}), Kind::KYV_VENDOR_DATA_EXIF);  // ISO
        vendor.add(std::make_shared<BytesBlock>(0x8000002, pattern(300, 1)));
        // One segment holds at most 65533 bytes after its length field, so the 150000 bytes of
        // this block alone need three. The 300-byte block before it still fits into the same
        // three.
        vendor.add(std::make_shared<BytesBlock>(0x1001000, pattern(150000, 7)));
    }

    Bytes jpeg;
    KyvVendorData vendor;
};

TEST_F(JpegVendorDataFixture, Insert_WhenVendorDataIsFull_ExifThenApp6AfterSoiAndReadBack) {
    Bytes out;
    ASSERT_EQ(jpegInsertVendorData(jpeg.data(), jpeg.size(), vendor, out), 0);

    std::vector<Segment> segments;
    ASSERT_TRUE(headerSegments(out, segments));
    ASSERT_GE(segments.size(), 4u);
    // APP1 "Exif" first, then the three APP6 segments, then the encoder's own.
    EXPECT_EQ(segments[0].marker, 0xE1);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(segments[i].marker, 0xE6) << i;
    EXPECT_NE(segments[4].marker, 0xE6);
    // Everything after SOI of the input follows unchanged.
    const size_t added = out.size() - jpeg.size();
    EXPECT_EQ(Bytes(out.begin() + 2 + added, out.end()), Bytes(jpeg.begin() + 2, jpeg.end()));

    // The APP6 segments are the vendor data's APP6 rendering.
    const Bytes app6 = vendor.renderInto(Kind::KYV_VENDOR_DATA_APP6);
    // Skips SOI (2 bytes), the APP1 marker and length (4 bytes) and the APP1 body.
    const size_t app6Start = 2 + 4 + segments[0].body.size();
    std::vector<ParsedBlock> blocks;
    // The rendering supplies just the length of the range; the bytes parsed come from the finished
    // JPEG. Getting the 150000-byte block back whole shows that its pieces are joined across
    // segment borders.
    ASSERT_EQ(KyvVendorDataReader::parseApp6(out.data() + app6Start, app6.size(), blocks), 0);
    EXPECT_EQ(blocks, (std::vector<ParsedBlock>{{0x8000002, pattern(300, 1)}, {0x1001000, pattern(150000, 7)}}));

    // Exif: IFD0 holds Model and the pointer to the Exif IFD, which holds
    // the camera tags and the maker note.
    const Bytes& exif = segments[0].body;
    ASSERT_EQ(Bytes(exif.begin(), exif.begin() + 6), (Bytes{'E', 'x', 'i', 'f', 0, 0}));
    // TIFF offsets count from the byte after the six-byte Exif identifier, so the identifier has
    // to go before any offset is used.
    const Bytes tiff(exif.begin() + 6, exif.end());
    // Offset 8 is the first byte after the TIFF header, where IFD0 is expected.
    const auto ifd0 = ifdAt(tiff, 8);
    ASSERT_EQ(ifd0.size(), 2u);
    EXPECT_EQ(ifd0[0].id, 0x0110);
    EXPECT_EQ(ifd0[0].payload, (Bytes{'k', 'y', 'v', '-', 't', 'e', 's', 't', 0}));
    ASSERT_EQ(ifd0[1].id, 0x8769);
    const auto exifIfd = ifdAt(tiff, le32(ifd0[1].payload.data()));
    // TIFF wants the entries of an IFD in ascending id order: 0x829A, 0x8827, then the maker note
    // 0x927C.
    ASSERT_EQ(exifIfd.size(), 3u);
    EXPECT_EQ(exifIfd[0].id, 0x829A);
    EXPECT_EQ(exifIfd[1].id, 0x8827);
    const ParsedTag* makerNote = findTag(exifIfd, 0x927C);
    ASSERT_NE(makerNote, nullptr);
    EXPECT_EQ(makerNote->type, KYV_TIFF_TYPE_UNDEFINED);
    EXPECT_EQ(makerNote->payload, vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE));
    std::vector<ParsedTag> notes;
    // The maker note is a complete TIFF stream with its own header and offsets, so the same reader
    // can parse it on its own.
    ASSERT_EQ(KyvVendorDataReader::parseTiff(makerNote->payload.data(), makerNote->payload.size(), notes), 0);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].id, 0x6400);
    EXPECT_EQ(notes[1].payload, (Bytes{'A', 'U', 'T', 'O', 0}));

    // The picture decodes as before.
    Decoded before;
    Decoded after;
    // Both JPEGs are decoded and compared with each other, not with the source frame, because JPEG
    // compression is lossy.
    ASSERT_TRUE(decode(jpeg.data(), jpeg.size(), before));
    ASSERT_TRUE(decode(out.data(), out.size(), after));
    EXPECT_EQ(after.width, 96);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.u, before.u);
}

TEST_F(JpegVendorDataFixture, Insert_ThenExiftool_ReadsExifAndMakerNote) {
    // The shell returns a non-zero status when the tool cannot be run, and the test is then
    // skipped instead of failing.
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    Bytes out;
    ASSERT_EQ(jpegInsertVendorData(jpeg.data(), jpeg.size(), vendor, out), 0);
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("capture.jpg");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(out.data(), 1, out.size(), file), out.size());
    // Closing flushes the buffered bytes, which has to happen before exiftool opens the file.
    std::fclose(file);

    // Lines "[Group]  Name  : value" into "Group:Name" -> value.
    const std::string command = "exiftool -a -u -U -s -G1 '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    std::map<std::string, std::string> values;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        report += line;
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t groupEnd = text.find(']');
        const size_t colon = text.find(" : ");
        // Lines that do not have the expected form, such as warnings from the shell, are passed
        // over but remain in the report.
        if (text.empty() || text[0] != '[' || groupEnd == std::string::npos || colon == std::string::npos) continue;
        const size_t nameStart = text.find_first_not_of(' ', groupEnd + 1);
        std::string name = text.substr(nameStart, colon - nameStart);
        // Names are padded with spaces up to the colon. "[IFD0]  Model   : kyv-test" becomes the
        // key "IFD0:Model" with the value "kyv-test".
        name.erase(name.find_last_not_of(' ') + 1);
        values[text.substr(1, groupEnd - 1) + ":" + name] = text.substr(colon + 3);
    }
    ASSERT_EQ(pclose(pipe), 0) << report;

    const std::map<std::string, std::string> expected = {
            {"IFD0:Model", "kyv-test"},
            {"ExifIFD:ExposureTime", "1/50"},
            {"ExifIFD:ISO", "200"},
            {"MakerUnknown:Unknown_0x5511", "42"},
            {"MakerUnknown:Unknown_0x6400", "AUTO"},
            {"MakerUnknown:Unknown_0x7110", "FOCUSED_LOCKED"},
            {"File:ImageWidth", "96"},
    };
    for (const auto& [key, value] : expected) {
        const auto found = values.find(key);
        ASSERT_NE(found, values.end()) << key << " missing in:\n" << report;
        EXPECT_EQ(found->second, value) << key;
    }
    // exiftool lists a file it finds broken under this key, even where it could still read some
    // tags.
    EXPECT_EQ(values.count("ExifTool:Error"), 0u) << report;
}

TEST_F(JpegVendorDataFixture, Insert_WhenOnlySomeKindsArePresent_WritesOnlyTheirSegments) {
    struct Case {
        const char* what;
        bool makernotes, exif, app6;
        std::vector<uint8_t> markers;  // segments added after SOI
    } cases[] = {
            {"nothing", false, false, false, {}},
            {"APP6 only", false, false, true, {0xE6, 0xE6, 0xE6}},
            {"maker notes only", true, false, false, {0xE1}},
            {"EXIF only", false, true, false, {0xE1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KyvVendorData partial;
        if (c.makernotes) partial.add(textTag(0x64D0, "Normal"));
        if (c.exif) partial.add(textTag(0x0110, "kyv-test"), Kind::KYV_VENDOR_DATA_EXIF);
        if (c.app6) partial.add(std::make_shared<BytesBlock>(0x1001000, pattern(150000, 7)));
        Bytes out;
        ASSERT_EQ(jpegInsertVendorData(jpeg.data(), jpeg.size(), partial, out), 0);
        std::vector<Segment> before;
        std::vector<Segment> after;
        ASSERT_TRUE(headerSegments(jpeg, before));
        ASSERT_TRUE(headerSegments(out, after));
        // The exact count shows that the encoder's own segments are still there, and it keeps the
        // index into after within range below.
        ASSERT_EQ(after.size(), before.size() + c.markers.size());
        for (size_t i = 0; i < c.markers.size(); ++i) EXPECT_EQ(after[i].marker, c.markers[i]) << i;
        if (c.markers.empty()) {
            // With nothing to insert, the output is the input byte for byte, with no empty segment
            // added.
            EXPECT_EQ(out, jpeg);
        }
    }

    // Maker notes alone: IFD0 holds only the pointer to the Exif IFD.
    KyvVendorData notesOnly;
    notesOnly.add(textTag(0x64D0, "Normal"));
    Bytes out;
    ASSERT_EQ(jpegInsertVendorData(jpeg.data(), jpeg.size(), notesOnly, out), 0);
    std::vector<Segment> segments;
    ASSERT_TRUE(headerSegments(out, segments));
    const Bytes tiff(segments[0].body.begin() + 6, segments[0].body.end());
    const auto ifd0 = ifdAt(tiff, 8);
    ASSERT_EQ(ifd0.size(), 1u);
    EXPECT_EQ(ifd0[0].id, 0x8769);
    const auto exifIfd = ifdAt(tiff, le32(ifd0[0].payload.data()));
    ASSERT_EQ(exifIfd.size(), 1u);
    EXPECT_EQ(exifIfd[0].id, 0x927C);
}

TEST_F(JpegVendorDataFixture, Insert_WhenVendorDataHoldsSubIfdPointers_LeavesThemOut) {
    // These ids are the Exif, GPS and interoperability IFD pointers and the maker note. A caller's
    // offset such as 0x10 would point at unrelated bytes in the newly laid out stream.
    for (uint16_t id : {0x8769, 0x8825, 0xA005, 0x927C}) {
        vendor.add(rawTag(id, KYV_TIFF_TYPE_LONG, 1, {0x10, 0, 0, 0}), Kind::KYV_VENDOR_DATA_EXIF);
    }
    Bytes out;
    ASSERT_EQ(jpegInsertVendorData(jpeg.data(), jpeg.size(), vendor, out), 0);
    std::vector<Segment> segments;
    ASSERT_TRUE(headerSegments(out, segments));
    const Bytes tiff(segments[0].body.begin() + 6, segments[0].body.end());
    const auto ifd0 = ifdAt(tiff, 8);
    // The same entry counts as without the four extra tags: Model and the Exif pointer here, two
    // camera tags and the maker note in the Exif IFD.
    ASSERT_EQ(ifd0.size(), 2u);
    const auto exifIfd = ifdAt(tiff, le32(ifd0[1].payload.data()));
    ASSERT_EQ(exifIfd.size(), 3u);
    // The maker note entry carries the rendered notes, not the four bytes added above under the
    // same id.
    EXPECT_EQ(exifIfd[2].payload, vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE));
}

TEST_F(JpegVendorDataFixture, Insert_WhenRefused_AnswersItsStatusAndLeavesOutAlone) {
    KyvVendorData oversized;
    // Either text alone would fit, but 60000 + 6000 is more than the 65533 bytes a segment can
    // hold.
    oversized.add(textTag(0x7116, std::string(60000, 'j')));
    oversized.add(textTag(0x6420, std::string(6000, 's')));  // together past one APP1 segment
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    struct Case {
        const char* what;
        const uint8_t* data;
        size_t size;
        const KyvVendorData* vendorData;
        int status;
    } cases[] = {
            {"null JPEG", nullptr, 100, &vendor, 2},
            {"one byte", jpeg.data(), 1, &vendor, 2},
            {"no SOI", png.data(), png.size(), &vendor, 2},
            {"Exif over one segment", jpeg.data(), jpeg.size(), &oversized, 7},
    };
    for (const auto& c : cases) {
        // Known content goes in first, so that a refusal which clears or partly fills out is
        // noticed.
        Bytes out = {1, 2, 3};
        EXPECT_EQ(jpegInsertVendorData(c.data, c.size, *c.vendorData, out), c.status) << c.what;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.what;
    }
    // Just below the limit still fits.
    KyvVendorData largest;
    // With its terminating zero the text takes 65401 bytes, which leaves 132 of the 65533 for the
    // Exif identifier, the TIFF headers and the IFD entries.
    largest.add(textTag(0x7116, std::string(65400, 'j')));
    Bytes out;
    ASSERT_EQ(jpegInsertVendorData(jpeg.data(), jpeg.size(), largest, out), 0);
    std::vector<Segment> segments;
    ASSERT_TRUE(headerSegments(out, segments));
    EXPECT_EQ(segments[0].marker, 0xE1);
}

}  // namespace
}  // namespace kyv
