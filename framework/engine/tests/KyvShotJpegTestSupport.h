// Shot test support: the Exif and APP6 parts of a final JPEG's header and the maker notes inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KyvVendorDataReader.h"

namespace kyv {
namespace test {

// The APP1 Exif body and the APP6 bytes (markers and lengths included) of a JPEG header.
struct JpegHeaderParts {
    std::vector<uint8_t> exif;
    std::vector<uint8_t> app6;
};

// Walks the segments up to the start of scan; false for a malformed header.
inline bool jpegHeaderParts(const std::vector<uint8_t>& jpeg, JpegHeaderParts& out) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return false;
        const uint8_t marker = jpeg[pos + 1];
        if (marker == 0xDA) return true;
        const size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) return false;
        if (marker == 0xE1 && out.exif.empty()) out.exif.assign(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length);
        if (marker == 0xE6) out.app6.insert(out.app6.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
        pos += 2 + length;
    }
    return false;
}

// The maker notes inside the Exif IFD's MakerNote tag.
inline std::vector<KyvVendorDataReader::Kyv_tiffTag_t> jpegMakerNotes(const std::vector<uint8_t>& exif) {
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> notes;
    if (exif.size() < 14) return notes;
    std::vector<uint8_t> tiff(exif.begin() + 6, exif.end());
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> ifd0;
    if (KyvVendorDataReader::parseTiff(tiff.data(), tiff.size(), ifd0) != 0) return notes;
    for (const auto& tag : ifd0) {
        if (tag.id != 0x8769 || tag.payload.size() < 4) continue;
        for (int i = 0; i < 4; ++i) tiff[4 + i] = tag.payload[i];  // read the Exif IFD as the first one
        std::vector<KyvVendorDataReader::Kyv_tiffTag_t> exifIfd;
        if (KyvVendorDataReader::parseTiff(tiff.data(), tiff.size(), exifIfd) != 0) return notes;
        for (const auto& entry : exifIfd) {
            if (entry.id == 0x927C) KyvVendorDataReader::parseTiff(entry.payload.data(), entry.payload.size(), notes);
        }
    }
    return notes;
}

}  // namespace test
}  // namespace kyv
