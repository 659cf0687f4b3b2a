// jpegInsertVendorData: a capture's EXIF tags, maker notes and APP6 blocks placed after the SOI of a JPEG.
#include "KyvJpegVendorData.h"

#include <algorithm>
#include <cstring>

#define LOG_TAG "KyvJpegVendorData"
#include "KyvByteBuffer.h"
#include "KyvLog.h"
#include "KyvStatus.h"
#include "KyvTagBase.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"

namespace kyv {
namespace {

using Tag = KyvVendorDataReader::Kyv_tiffTag_t;

constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagInteropIfd = 0xA005;
constexpr uint16_t kTagMakerNote = 0x927C;
// The first tag of the Exif IFD (ExposureTime); lower ids belong to IFD0.
constexpr uint16_t kFirstExifIfdTag = 0x829A;

constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// Bytes one JPEG segment carries after its marker: the 16-bit length counts
// itself.
constexpr size_t kSegmentMaxLength = 0xFFFF;

constexpr size_t kEntrySize = 12;
constexpr size_t kInlineBytes = 4;

size_t outOfLineSize(const Tag& tag) {
    return tag.payload.size() > kInlineBytes ? tag.payload.size() + tag.payload.size() % 2 : 0;
}

// Bytes of one IFD: count, entries, next-IFD offset, then the values that do
// not fit an entry, each at an even offset. Always even.
size_t ifdSize(const std::vector<Tag>& tags) {
    size_t size = 2 + tags.size() * kEntrySize + 4;
    for (const Tag& tag : tags) size += outOfLineSize(tag);
    return size;
}

// Writes one IFD that starts at offset start of the TIFF stream; its entries
// ascend by id.
void writeIfd(std::vector<Tag> tags, uint32_t start, KyvByteBuffer& tiff) {
    std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });
    KyvByteBuffer data;
    const uint32_t dataStart = start + static_cast<uint32_t>(2 + tags.size() * kEntrySize + 4);
    tiff.putU16(static_cast<uint16_t>(tags.size()));
    for (const Tag& tag : tags) {
        tiff.putU16(tag.id);
        tiff.putU16(tag.type);
        tiff.putU32(tag.count);
        if (tag.payload.size() <= kInlineBytes) {
            tiff.putBytes(tag.payload.data(), tag.payload.size());
            tiff.putZeros(kInlineBytes - tag.payload.size());
        } else {
            tiff.putU32(dataStart + static_cast<uint32_t>(data.size()));
            data.putBytes(tag.payload.data(), tag.payload.size());
            if (tag.payload.size() % 2 != 0) data.putU8(0);
        }
    }
    tiff.putU32(0);
    tiff.putBytes(data.data(), data.size());
}

Tag longTag(uint16_t id, uint32_t value) {
    Tag tag;
    tag.id = id;
    tag.type = KYV_TIFF_TYPE_LONG;
    tag.count = 1;
    tag.payload = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                   static_cast<uint8_t>(value >> 24)};
    return tag;
}

// The TIFF stream of the Exif segment; empty when there is nothing to write
// or when the vendor data's EXIF rendering cannot be read back.
bool buildExifTiff(const KyvVendorData& vendorData, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> exif = vendorData.renderInto(KyvVendorData::KYV_VENDOR_DATA_EXIF);
    std::vector<uint8_t> makernote = vendorData.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<Tag> tags;
    if (KyvVendorDataReader::parseTiff(exif.data(), exif.size(), tags) != KYV_OK) return false;

    std::vector<Tag> ifd0;
    std::vector<Tag> exifIfd;
    for (Tag& tag : tags) {
        if (tag.id == kTagExifIfd || tag.id == kTagGpsIfd || tag.id == kTagInteropIfd || tag.id == kTagMakerNote) {
            KYV_LOGW("%s: EXIF tag 0x%04x left out", "jpegInsertVendorData", tag.id);
            continue;
        }
        (tag.id < kFirstExifIfdTag ? ifd0 : exifIfd).push_back(std::move(tag));
    }
    if (!makernote.empty()) {
        Tag note;
        note.id = kTagMakerNote;
        note.type = KYV_TIFF_TYPE_UNDEFINED;
        note.count = static_cast<uint32_t>(makernote.size());
        note.payload = std::move(makernote);
        exifIfd.push_back(std::move(note));
    }
    out.clear();
    if (ifd0.empty() && exifIfd.empty()) return true;

    constexpr uint32_t kIfd0Offset = 8;
    if (!exifIfd.empty()) {
        // The pointer's value is known once IFD0's size is: it does not depend on it.
        ifd0.push_back(longTag(kTagExifIfd, 0));
        ifd0.back() = longTag(kTagExifIfd, static_cast<uint32_t>(kIfd0Offset + ifdSize(ifd0)));
    }
    const size_t total = kIfd0Offset + ifdSize(ifd0) + (exifIfd.empty() ? 0 : ifdSize(exifIfd));
    if (total + sizeof(kExifHeader) + 2 > kSegmentMaxLength) {
        KYV_LOGE("%s: %zu bytes of EXIF and maker notes exceed one APP1 segment", "jpegInsertVendorData", total);
        return false;
    }
    KyvByteBuffer tiff;
    tiff.reserve(total);
    tiff.putBytes("II", 2);
    tiff.putU16(42);
    tiff.putU32(kIfd0Offset);
    writeIfd(ifd0, kIfd0Offset, tiff);
    if (!exifIfd.empty()) writeIfd(exifIfd, static_cast<uint32_t>(tiff.size()), tiff);
    out = tiff.release();
    return true;
}

}  // namespace

int jpegInsertVendorData(const uint8_t* jpeg, size_t jpegSize, const KyvVendorData& vendorData,
                         std::vector<uint8_t>& out) {
    if (jpeg == nullptr || jpegSize < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        KYV_LOGE("%s: not a JPEG (%zu bytes, no SOI)", __func__, jpeg != nullptr ? jpegSize : 0);
        return KYV_INVALID_OPERATION;
    }
    std::vector<uint8_t> tiff;
    if (!buildExifTiff(vendorData, tiff)) return KYV_FAILED;
    const std::vector<uint8_t> app6 = vendorData.renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    if (app6.empty() && vendorData.tagExist(KyvVendorData::KYV_VENDOR_DATA_APP6)) {
        KYV_LOGE("%s: the APP6 blocks cannot be rendered", __func__);
        return KYV_FAILED;
    }

    KyvByteBuffer result;
    result.reserve(jpegSize + (tiff.empty() ? 0 : 4 + sizeof(kExifHeader) + tiff.size()) + app6.size());
    result.putBytes(jpeg, 2);
    if (!tiff.empty()) {
        result.putU8(0xFF);
        result.putU8(0xE1);
        result.putU16BE(static_cast<uint16_t>(2 + sizeof(kExifHeader) + tiff.size()));
        result.putBytes(kExifHeader, sizeof(kExifHeader));
        result.putBytes(tiff.data(), tiff.size());
    }
    result.putBytes(app6.data(), app6.size());
    result.putBytes(jpeg + 2, jpegSize - 2);
    out = result.release();
    return KYV_OK;
}

}  // namespace kyv
