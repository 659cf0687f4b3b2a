// Tests of maker-note tags, metadata blocks and the vendor-data renderings with their reader.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvMetablock.h"
#include "KyvTagBase.h"
#include "KyvTestBytesBlock.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::BytesBlock;
using Kind = KyvVendorData::VendorTag;
using ParsedTag = KyvVendorDataReader::Kyv_tiffTag_t;
using ParsedBlock = KyvVendorDataReader::Kyv_metablock_t;

std::shared_ptr<KyvTagBase> textTag(uint16_t id, const std::string& text) {
    auto tag = std::make_shared<KyvTagBase>(id);
    // EXPECT and not ASSERT, because gtest's fatal checks can be used just in functions that
    // return void.
    EXPECT_EQ(tag->setString(text), 0);
    return tag;
}

template <typename T>
std::shared_ptr<KyvTagBase> numericTag(uint16_t id, uint8_t type, const std::vector<T>& values) {
    auto tag = std::make_shared<KyvTagBase>(id);
    tag->setType(type);
    // Counts values, not bytes: nine floats give a count of 9 and a payload of 36 bytes. The field
    // has 16 bits, so a test may pass at most 65535 values.
    tag->setCount(static_cast<uint16_t>(values.size()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    // Copies the values as they lie in memory, in the byte order of the host.
    tag->getPayload().assign(bytes, bytes + values.size() * sizeof(T));
    return tag;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes, which could hide a piece put back in the wrong place.
    // The shifted term moves the pattern on by one every 512 bytes: with seed 9, byte 0 is 9 and
    // byte 512 is 10.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Builds what the reader should return from the tag itself, so that a rendering can be compared
// with its source field by field.
ParsedTag expectedTag(const KyvTagBase& tag) {
    return ParsedTag{tag.getId(), tag.getType(), tag.getCount(), tag.getPayload()};
}

std::vector<ParsedTag> parseTags(const std::vector<uint8_t>& blob) {
    std::vector<ParsedTag> tags;
    // A failed parse is recorded but does not stop the test; the caller then compares whatever was
    // returned.
    EXPECT_EQ(KyvVendorDataReader::parseTiff(blob.data(), blob.size(), tags), 0);
    return tags;
}

std::vector<ParsedBlock> parseBlocks(const std::vector<uint8_t>& blob) {
    std::vector<ParsedBlock> blocks;
    EXPECT_EQ(KyvVendorDataReader::parseApp6(blob.data(), blob.size(), blocks), 0);
    return blocks;
}

// A capture's container: maker notes and EXIF tags of several shapes, blocks
// below and above one APP6 segment, an empty block, and a held container
// (from a plug-in) added between them.
class KyvVendorDataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hdr = textTag(0x6400, "AUTO");                     // 5 bytes: out of line, padded
        frameId = numericTag<uint32_t>(0x5511, KYV_TIFF_TYPE_LONG, {4242});  // inline
        af = textTag(0x7110, "FOCUSED_LOCKED");
        matrix = numericTag<float>(0x7121, KYV_TIFF_TYPE_FLOAT, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        flip = numericTag<uint8_t>(0x712F, KYV_TIFF_TYPE_BYTE, {1, 0});  // inline, 2 bytes
        exifModel = textTag(0x0110, "kyv");

        // The tests keep this handle after the container has been added, so they can change it and
        // look at the effect through its holder.
        plugin = std::make_shared<KyvVendorData>();
        pluginTag = textTag(0x6536, "merge failed");
        pluginBlock = std::make_shared<BytesBlock>(0x08001000, pattern(18, 3));
        plugin->add(pluginTag);
        plugin->add(pluginBlock);

        sequenceBlock = std::make_shared<BytesBlock>(0x8000002, pattern(300, 1));
        pixelBlock = std::make_shared<BytesBlock>(0x1001000, pattern(150000, 9));  // three segments

        // The order of adding is part of the test: blocks must come out in this order, tags must
        // not.
        ASSERT_EQ(vendor.add(hdr), 0);
        ASSERT_EQ(vendor.add(pixelBlock), 0);
        ASSERT_EQ(vendor.add(frameId), 0);
        ASSERT_EQ(vendor.add(plugin), 0);
        ASSERT_EQ(vendor.add(exifModel, Kind::KYV_VENDOR_DATA_EXIF), 0);
        // An empty block is accepted here, yet it does not show up in the APP6 rendering.
        ASSERT_EQ(vendor.add(std::make_shared<BytesBlock>(0x8000008, std::vector<uint8_t>{})), 0);
        ASSERT_EQ(vendor.add(af), 0);
        ASSERT_EQ(vendor.add(sequenceBlock), 0);
        ASSERT_EQ(vendor.add(matrix), 0);
        ASSERT_EQ(vendor.add(flip), 0);
    }

    std::shared_ptr<KyvTagBase> hdr, frameId, af, matrix, flip, exifModel, pluginTag;
    std::shared_ptr<BytesBlock> pluginBlock, sequenceBlock, pixelBlock;
    std::shared_ptr<KyvVendorData> plugin;
    KyvVendorData vendor;
};

TEST_F(KyvVendorDataFixture, Render_TagsAndBlocks_ParseBackToTheSameContent) {
    const auto makernote = vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE);
    // Sorted by id, from 0x5511 to 0x712F, whatever the order of adding, since TIFF wants the
    // entries of a directory in ascending order. The tag of the held container is sorted in with
    // the rest, and the EXIF tag is absent.
    EXPECT_EQ(parseTags(makernote), (std::vector<ParsedTag>{expectedTag(*frameId), expectedTag(*hdr),
                                                             expectedTag(*pluginTag), expectedTag(*af),
                                                             expectedTag(*matrix), expectedTag(*flip)}));
    EXPECT_EQ(parseTags(vendor.renderInto(Kind::KYV_VENDOR_DATA_EXIF)),
              (std::vector<ParsedTag>{expectedTag(*exifModel)}));

    const auto app6 = vendor.renderInto(Kind::KYV_VENDOR_DATA_APP6);
    // Blocks keep the order of adding, and the held container's block stands where that container
    // was added, between the other two.
    EXPECT_EQ(parseBlocks(app6),
              (std::vector<ParsedBlock>{{0x1001000, pattern(150000, 9)},
                                        {0x08001000, pattern(18, 3)},
                                        {0x8000002, pattern(300, 1)}}));
    // Each segment is a JPEG APP6 segment whose length covers the rest of it.
    size_t pos = 0;
    int segments = 0;
    while (pos < app6.size()) {
        // Fatal, because with a wrong marker the length read below would be meaningless and could
        // lead the walk astray.
        ASSERT_EQ(app6[pos], 0xFF);
        ASSERT_EQ(app6[pos + 1], 0xE6);
        // The length is big-endian and counts its own two bytes but not the two of the marker,
        // hence the extra 2. A full segment of length 65535 thus moves on by 65537.
        pos += 2 + ((app6[pos + 2] << 8) | app6[pos + 3]);
        ++segments;
    }
    EXPECT_EQ(pos, app6.size());
    // The large block alone needs three segments, as two can hold at most 131066 bytes after their
    // markers. The two small blocks must therefore share one of these and not open their own.
    EXPECT_EQ(segments, 3);

    for (int kind : {0, 1, 2}) {
        // The size has to match the rendering exactly, because callers allocate their buffer from
        // it.
        EXPECT_EQ(vendor.getBlobSize(kind), vendor.renderInto(kind).size()) << kind;
        EXPECT_TRUE(vendor.tagExist(kind)) << kind;
    }
    // An unknown kind has size 0 and an empty rendering and is not reported as an error.
    EXPECT_EQ(vendor.getBlobSize(3), 0u);
    EXPECT_TRUE(vendor.renderInto(7).empty());
}

TEST_F(KyvVendorDataFixture, AddRendering_OfEachKind_RendersTheSameBytesAgain) {
    for (int kind : {Kind::KYV_VENDOR_DATA_MAKERNOTE, Kind::KYV_VENDOR_DATA_EXIF, Kind::KYV_VENDOR_DATA_APP6}) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> blob = vendor.renderInto(kind);
        // A new container per kind, so that each rendering is rebuilt from its own bytes alone.
        KyvVendorData copy;
        ASSERT_EQ(KyvVendorDataReader::addRendering(blob.data(), blob.size(), kind, copy), 0);
        // Stronger than comparing the parsed content: order, padding and the split into segments
        // must come out the same too.
        EXPECT_EQ(copy.renderInto(kind), blob);
    }
    KyvVendorData untouched;
    const std::vector<uint8_t> junk{1, 2, 3, 4};
    // Bad bytes answer 7 and an unknown kind answers 2. Neither may leave a partly filled
    // container behind.
    EXPECT_EQ(KyvVendorDataReader::addRendering(junk.data(), junk.size(), Kind::KYV_VENDOR_DATA_APP6, untouched), 7);
    EXPECT_EQ(KyvVendorDataReader::addRendering(junk.data(), junk.size(), 9, untouched), 2);
    EXPECT_EQ(untouched.getItemCount(), 0u);
}

TEST_F(KyvVendorDataFixture, RenderIntoBuffer_FitsOrRefusesWithoutWriting) {
    const auto blob = vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE);
    // Six bytes more than needed, filled with 0xAA, so that bytes left unwritten after the
    // rendering would show.
    std::vector<uint8_t> buffer(blob.size() + 6, 0xAA);
    ASSERT_EQ(vendor.renderInto(buffer.data(), buffer.size(), Kind::KYV_VENDOR_DATA_MAKERNOTE), 0);
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), buffer.begin()));
    // The rest of the buffer is cleared to zero, so a caller may hand on the whole of it; the
    // parse below accepts that tail.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + blob.size(), buffer.end()), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(parseTags(buffer).size(), 6u);

    // Kind 0 is the APP6 rendering.
    std::vector<uint8_t> app6(vendor.getBlobSize(0) + 3, 0xAA);
    ASSERT_EQ(vendor.renderInto(app6.data(), app6.size(), 0), 0);
    EXPECT_EQ(parseBlocks(app6).size(), 3u);  // zero fill after the segments is accepted

    // One byte too short. The fit has to be decided before the first write, since the buffer must
    // still be all 0xAA after the refusal.
    std::vector<uint8_t> small(blob.size() - 1, 0xAA);
    EXPECT_EQ(vendor.renderInto(small.data(), small.size(), Kind::KYV_VENDOR_DATA_MAKERNOTE), 7);
    EXPECT_EQ(small, std::vector<uint8_t>(blob.size() - 1, 0xAA));
    EXPECT_EQ(vendor.renderInto(nullptr, 0, Kind::KYV_VENDOR_DATA_MAKERNOTE), 7);
}

TEST_F(KyvVendorDataFixture, RemoveTag_App6_RemovesBlocksAlsoFromHeldContainers) {
    ASSERT_EQ(vendor.removeTag(Kind::KYV_VENDOR_DATA_APP6), 0);
    EXPECT_FALSE(vendor.tagExist(Kind::KYV_VENDOR_DATA_APP6));
    EXPECT_TRUE(vendor.renderInto(Kind::KYV_VENDOR_DATA_APP6).empty());
    // The removal goes through to the held container itself, so anyone else who shares that
    // container loses its blocks as well.
    EXPECT_FALSE(plugin->tagExist(Kind::KYV_VENDOR_DATA_APP6));
    // Tags of the other kinds stay, including the one in the held container.
    EXPECT_EQ(parseTags(vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE)).size(), 6u);
    EXPECT_EQ(vendor.removeTag(5), 7);
}

TEST_F(KyvVendorDataFixture, Clear_OfAHeldContainer_IsSeenByItsHolder) {
    plugin->clear();
    // The holder refers to the container and not to a copy of its items, so clearing it takes one
    // tag of six and one block of three out of the next rendering.
    EXPECT_EQ(parseTags(vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE)).size(), 5u);
    EXPECT_EQ(parseBlocks(vendor.renderInto(Kind::KYV_VENDOR_DATA_APP6)).size(), 2u);
    vendor.clear();
    EXPECT_EQ(vendor.getItemCount(), 0u);
    for (int kind : {0, 1, 2}) {
        EXPECT_FALSE(vendor.tagExist(kind));
        EXPECT_EQ(vendor.getBlobSize(kind), 0u);
    }
}

TEST(KyvVendorData, Render_SkipsUnusableTagsAndKeepsTheLastOfAnId) {
    KyvVendorData vendor;
    vendor.add(std::make_shared<KyvTagBase>(0x7000));                        // never set: type 13
    vendor.add(textTag(KYV_TAG_ID_INVALID, "x"));                          // unusable id
    // The payload is 8 bytes long, and raising the count afterwards does not extend it, which
    // leaves the two in disagreement.
    auto shortPayload = numericTag<uint32_t>(0x7001, KYV_TIFF_TYPE_LONG, {1, 2});
    shortPayload->setCount(3);                                              // 3 LONGs need 12 bytes
    vendor.add(shortPayload);
    // Holding items is not enough: a kind exists when at least one of its tags can be rendered.
    EXPECT_FALSE(vendor.tagExist(Kind::KYV_VENDOR_DATA_MAKERNOTE));
    EXPECT_EQ(vendor.getBlobSize(Kind::KYV_VENDOR_DATA_MAKERNOTE), 0u);
    vendor.add(textTag(0x6536, "first failure"));
    // The id is the same as in the line above, and the tag added later replaces the earlier one in
    // the rendering.
    auto last = textTag(0x6536, "second failure");
    vendor.add(last);
    EXPECT_EQ(parseTags(vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE)),
              (std::vector<ParsedTag>{expectedTag(*last)}));
}

TEST(KyvVendorData, Add_WhenRefused_AnswersItsStatusAndKeepsTheItems) {
    auto a = std::make_shared<KyvVendorData>();
    auto b = std::make_shared<KyvVendorData>();
    auto c = std::make_shared<KyvVendorData>();
    // These two build the chain a, b, c that the refusals below are tried on.
    EXPECT_EQ(a->add(b), 0);
    EXPECT_EQ(b->add(c), 0);
    EXPECT_EQ(a->add(a), 7);
    // Accepting this would close a ring. Containers that own each other through shared pointers
    // are not freed, and a walk into held containers would not end.
    EXPECT_EQ(c->add(a), 7);  // a holds b holds c
    // A tag cannot be filed under the APP6 kind, which is made of blocks.
    EXPECT_EQ(a->add(textTag(0x6400, "ON"), Kind::KYV_VENDOR_DATA_APP6), 7);
    // The null pointers are typed so that each one selects its own overload.
    EXPECT_EQ(a->add(std::shared_ptr<const KyvTagBase>()), 8);
    EXPECT_EQ(a->add(std::shared_ptr<const KyvMetablock>()), 8);
    EXPECT_EQ(a->add(std::shared_ptr<KyvVendorData>()), 8);
    // Just b is left in a and nothing in c, so no refused item was stored.
    EXPECT_EQ(a->getItemCount(), 1u);
    EXPECT_EQ(c->getItemCount(), 0u);
}

TEST(KyvTagBase, SetString_Table) {
    struct Case {
        size_t length;
        int status;
        // The count includes the terminating zero. 65534 letters give 65535, the most that 16 bits
        // hold; 65535 letters give 65536, which wraps to 0.
        uint16_t count;
        bool valid;
    } cases[] = {
        {0, 0, 1, true},
        {3, 0, 4, true},
        {65534, 0, 65535, true},
        {65535, 0, 0, false},  // the count wraps to 0: no payload, an invalid tag
        {65536, 7, 6, true},
    };
    for (const auto& c : cases) {
        KyvTagBase tag(0x6420);
        // Sets a known text of 6 bytes with its terminator, so that the refused last row can be
        // seen to keep it.
        ASSERT_EQ(tag.setString("prev!"), 0);
        const std::string text(c.length, 'k');
        std::vector<std::string> errors;
        {
            test::LogCollector log(ANDROID_LOG_ERROR, "KyvTagBase");
            EXPECT_EQ(tag.setString(text), c.status) << c.length;
            errors = log.messages();
        }
        EXPECT_EQ(tag.getCount(), c.count) << c.length;
        EXPECT_EQ(tag.getType(), KYV_TIFF_TYPE_ASCII);
        EXPECT_EQ(tag.isValidTag(), c.valid) << c.length;
        EXPECT_EQ(tag.getPayload().size(), c.count) << c.length;
        // Handled first because the payload is empty here, and taking its last byte or stepping
        // back from its end would be undefined.
        if (c.count == 0) {
            EXPECT_TRUE(errors.empty());
        } else if (c.status == 0) {
            EXPECT_EQ(tag.getPayload().back(), 0) << c.length;
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(std::string(tag.getPayload().begin(), tag.getPayload().end() - 1), text);
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{"setString: string is too long for EXIF tag"});
            // Read as a C string, which also relies on the terminator of the earlier text still
            // being there.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.getPayload().data())), "prev!");
        }
    }
}

TEST(KyvTagBase, SetOStringStream_WritesDefaultStreamText) {
    KyvTagBase tag(0x710E);
    // Holds the tag by reference, so each call reads the current payload. The last byte is left
    // out as it is the terminator.
    const auto text = [&tag] {
        return std::string(tag.getPayload().begin(), tag.getPayload().end() - 1);
    };
    tag.setOStringStream(0.1f);
    EXPECT_EQ(text(), "0.1");
    tag.setOStringStream(1234567.0f);
    // A stream shows six significant digits by default and changes to an exponent for large or
    // very small numbers, so 1234567 loses its last digit.
    EXPECT_EQ(text(), "1.23457e+06");
    tag.setOStringStream(0.00001f);
    EXPECT_EQ(text(), "1e-05");
    tag.setOStringStream(-42);
    EXPECT_EQ(text(), "-42");
    tag.setOStringStream(4000000000u);
    EXPECT_EQ(text(), "4000000000");
    tag.setOStringStream(std::string("SMILE"));
    EXPECT_EQ(text(), "SMILE");
    // Five letters and the terminator.
    EXPECT_EQ(tag.getCount(), 6);
}

TEST(KyvVendorDataReader, Parse_WhenBytesAreMalformed_FailsAndLeavesOutAlone) {
    KyvVendorData vendor;
    vendor.add(textTag(0x6400, "AUTO"));
    // More than one segment can hold, which the cases with a missing and a misordered segment
    // depend on.
    vendor.add(std::make_shared<BytesBlock>(0x8000002, pattern(70000, 5)));
    const auto tiff = vendor.renderInto(Kind::KYV_VENDOR_DATA_MAKERNOTE);
    const auto app6 = vendor.renderInto(Kind::KYV_VENDOR_DATA_APP6);
    // Header, entry count, one entry, offset of the next directory, and "AUTO" with its terminator
    // padded to an even length: 32 bytes. The edits below rely on these positions.
    ASSERT_EQ(tiff.size(), 8u + 2 + 12 + 4 + 6);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool tiffForm;
    };
    std::vector<Case> cases;
    // Takes the bytes by value, so each case damages a copy of its own.
    auto edited = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    cases.push_back({"TIFF cut in the header", {tiff.begin(), tiff.begin() + 6}, true});
    cases.push_back({"TIFF big-endian mark", edited(tiff, 0, 'M'), true});
    // Byte 4 is the low byte of the directory offset, and 0xF0 points to 240 in a stream of 32
    // bytes.
    cases.push_back({"TIFF IFD offset past the end", edited(tiff, 4, 0xF0), true});
    // Byte 8 is the low byte of the entry count; nine entries would need 108 bytes.
    cases.push_back({"TIFF entry count past the end", edited(tiff, 8, 9), true});
    // The entry starts at byte 10 with its two-byte id, which puts the type at 12 and the value
    // offset at 18.
    cases.push_back({"TIFF unknown type", edited(tiff, 12, 99), true});
    cases.push_back({"TIFF value offset past the end", edited(tiff, 18, 0x40), true});
    // Three bytes, because the last one is padding: the text lies at 26 to 30, and a cut at 29
    // takes part of it away.
    cases.push_back({"TIFF cut in the data", {tiff.begin(), tiff.end() - 3}, true});
    cases.push_back({"APP6 wrong marker", edited(app6, 1, 0xE1), false});
    cases.push_back({"APP6 wrong signature", edited(app6, 4, 'X'), false});
    // Ends exactly behind the first full segment, so what remains is well formed in itself and
    // just the missing rest of the block gives it away.
    cases.push_back({"APP6 last segment missing", {app6.begin(), app6.begin() + 2 + 65535}, false});
    cases.push_back({"APP6 segment cut", {app6.begin(), app6.end() - 1}, false});
    cases.push_back({"APP6 segment index out of order", edited(app6, 9, 1), false});
    cases.push_back({"APP6 block size past the stream", edited(app6, 12 + 7, 0x7F), false});

    for (const auto& c : cases) {
        // One element is put in beforehand, so an output that was cleared or added to shows in its
        // size.
        std::vector<ParsedTag> tags(1);
        std::vector<ParsedBlock> blocks(1);
        // One parser runs per case, so the list of the other form keeps its single element by
        // itself.
        const int status = c.tiffForm ? KyvVendorDataReader::parseTiff(c.bytes.data(), c.bytes.size(), tags)
                                      : KyvVendorDataReader::parseApp6(c.bytes.data(), c.bytes.size(), blocks);
        EXPECT_EQ(status, 7) << c.what;
        EXPECT_EQ(tags.size(), 1u) << c.what;
        EXPECT_EQ(blocks.size(), 1u) << c.what;
    }
}

}  // namespace
}  // namespace kyv
