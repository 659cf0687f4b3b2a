// KyvVendorDataReader: bounds-checked parsing of TIFF streams and APP6 segment series.
#include "KyvVendorDataReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// Reads back the byte formats that KyvVendorData renders. The two parsers check each offset and
// length against the input before using it, and build their result in a local list that replaces
// the caller's only on success. addRendering runs the parser for the given kind and wraps each
// result in a tag or metablock object, which it adds to a KyvVendorData.
#define LOG_TAG "KyvVendorDataReader"
#include "KyvLog.h"
#include "KyvStatus.h"
#include "KyvStoredMetablock.h"
#include "KyvTagBase.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Used for the APP6 segment headers; the block headers inside the joined stream are little-endian.
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// True when [offset, offset + length) lies inside size bytes.
bool inside(uint64_t offset, uint64_t length, size_t size) {
    // Subtracting instead of adding offset and length avoids a sum that could wrap; the first test
    // keeps the difference from going below zero.
    return offset <= size && length <= size - offset;
}

int fail(const char* function, const char* what) {
    KYV_LOGE("%s: %s", function, what);
    return KYV_FAILED;
}

}  // namespace

int KyvVendorDataReader::parseTiff(const uint8_t* data, size_t size, std::vector<Kyv_tiffTag_t>& out) {
    // An empty rendering is valid and means no tags.
    if (size == 0) {
        out.clear();
        return KYV_OK;
    }
    if (data == nullptr || size < 8 || data[0] != 'I' || data[1] != 'I' || le16(data + 2) != 42) {
        return fail("parseTiff", "not a little-endian TIFF stream");
    }
    const uint32_t ifd = le32(data + 4);
    if (!inside(ifd, 2, size)) return fail("parseTiff", "IFD offset out of bounds");
    const uint16_t entries = le16(data + ifd);
    // Entries of 12 bytes plus the 4-byte offset of the next directory: two entries need 28 bytes
    // after the count. That offset is not followed.
    if (!inside(ifd + 2, static_cast<uint64_t>(entries) * 12 + 4, size)) {
        return fail("parseTiff", "IFD entries out of bounds");
    }
    std::vector<Kyv_tiffTag_t> tags;
    tags.reserve(entries);
    for (uint16_t i = 0; i < entries; ++i) {
        const uint8_t* entry = data + ifd + 2 + static_cast<size_t>(i) * 12;
        Kyv_tiffTag_t tag;
        tag.id = le16(entry);
        tag.type = le16(entry + 2);
        tag.count = le32(entry + 4);
        // The stream holds 16-bit types but tiffTypeSize takes 8 bits; without the range test
        // 0x0103 would pass as type 3.
        const size_t typeSize = tag.type <= UINT8_MAX ? KyvTagBase::tiffTypeSize(static_cast<uint8_t>(tag.type)) : 0;
        if (typeSize == 0) return fail("parseTiff", "unknown TIFF type");
        const uint64_t length = static_cast<uint64_t>(tag.count) * typeSize;
        const uint8_t* value = entry + 8;
        // Two 16-bit values fit the entry's 4-byte field; three need 6 bytes, so the field is an
        // offset instead.
        if (length > 4) {
            const uint32_t offset = le32(entry + 8);
            if (!inside(offset, length, size)) return fail("parseTiff", "tag value out of bounds");
            value = data + offset;
        }
        tag.payload.assign(value, value + length);
        tags.push_back(std::move(tag));
    }
    out = std::move(tags);
    return KYV_OK;
}

int KyvVendorDataReader::parseApp6(const uint8_t* data, size_t size, std::vector<Kyv_metablock_t>& out) {
    if (size > 0 && data == nullptr) return fail("parseApp6", "no data");
    std::vector<uint8_t> stream;
    size_t pos = 0;
    uint32_t segments = 0;
    uint32_t expected = 0;
    while (pos < size) {
        // Zeros up to the end are the padding that renderInto leaves in a larger buffer.
        if (std::all_of(data + pos, data + size, [](uint8_t b) { return b == 0; })) break;
        // The 12-byte check must come first: the marker and signature tests read inside that
        // range.
        if (!inside(pos, 12, size) || data[pos] != 0xFF || data[pos + 1] != 0xE6 ||
            std::memcmp(data + pos + 4, "KYV6", 4) != 0) {
            return fail("parseApp6", "not a KYV6 APP6 segment");
        }
        const uint16_t length = be16(data + pos + 2);
        const uint16_t index = be16(data + pos + 8);
        const uint16_t count = be16(data + pos + 10);
        // The length counts itself, the signature, index and count, so 10 is the least. A length
        // of 15 carries 5 stream bytes, and pos moves on by 17.
        if (length < 10 || !inside(pos + 2, length, size)) return fail("parseApp6", "segment length out of bounds");
        // Indexes must run 0, 1, 2 without gaps, and each segment must repeat the first one's
        // count.
        if (index != segments || count == 0 || (segments > 0 && count != expected) || index >= count) {
            return fail("parseApp6", "segments out of order");
        }
        expected = count;
        stream.insert(stream.end(), data + pos + 12, data + pos + 2 + length);
        ++segments;
        pos += 2 + static_cast<size_t>(length);
    }
    // Catches a series that ends early. Empty or all-zero input passes with 0 on both sides and
    // yields no blocks.
    if (segments != expected) return fail("parseApp6", "segments missing");
    std::vector<Kyv_metablock_t> blocks;
    size_t offset = 0;
    // Blocks are read only after all segments are joined, since one may cross a segment border.
    while (offset < stream.size()) {
        if (!inside(offset, 8, stream.size())) return fail("parseApp6", "truncated block header");
        Kyv_metablock_t block;
        block.id = le32(stream.data() + offset);
        const uint32_t blockSize = le32(stream.data() + offset + 4);
        if (!inside(offset + 8, blockSize, stream.size())) return fail("parseApp6", "block size out of bounds");
        block.data.assign(stream.begin() + static_cast<ptrdiff_t>(offset + 8),
                          stream.begin() + static_cast<ptrdiff_t>(offset + 8 + blockSize));
        blocks.push_back(std::move(block));
        offset += 8 + static_cast<size_t>(blockSize);
    }
    out = std::move(blocks);
    return KYV_OK;
}

// Parsing finishes before the first add, so malformed input leaves out unchanged.
int KyvVendorDataReader::addRendering(const uint8_t* data, size_t size, int kind, KyvVendorData& out) {
    if (kind == KyvVendorData::KYV_VENDOR_DATA_APP6) {
        std::vector<Kyv_metablock_t> blocks;
        const int status = parseApp6(data, size, blocks);
        if (status != 0) return status;
        for (auto& block : blocks) out.add(std::make_shared<KyvStoredMetablock>(block.id, std::move(block.data)));
        return 0;
    }
    if (kind != KyvVendorData::KYV_VENDOR_DATA_EXIF && kind != KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE) return 2;
    std::vector<Kyv_tiffTag_t> tags;
    const int status = parseTiff(data, size, tags);
    if (status != 0) return status;
    for (auto& stored : tags) {
        // The tag's count is set as 16 bits; a larger one would be cut and no longer match its
        // payload. Such tags are skipped without an error.
        if (stored.count > UINT16_MAX) continue;
        auto tag = std::make_shared<KyvTagBase>(stored.id);
        // The cast loses nothing: parseTiff has refused types above 255.
        tag->setType(static_cast<uint8_t>(stored.type));
        tag->setCount(static_cast<uint16_t>(stored.count));
        tag->getPayload() = std::move(stored.payload);
        out.add(tag, kind);
    }
    return 0;
}

}  // namespace kyv
