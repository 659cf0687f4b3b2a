// KyvMetaHistoryHeader and KyvMetaHistoryFooter: the fixed ends of the metadata-history blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KyvUtils.h"

namespace kyv {

// Six u32 words, little-endian: 0, 1, 1, CRC-32, total blob size (header to
// footer), size of the layout section.
struct KyvMetaHistoryHeader {
    static constexpr size_t kSize = 24;
    static constexpr size_t kCrcOffset = 12;

    uint32_t words[6] = {0, 1, 1, 0, 0, 0};

    void writePackedData(std::vector<uint8_t>& out, size_t& byteCount) const {
        KyvUtils::writePacked(out, byteCount, words, 6);
    }
    // Writes crc little-endian at bytes 12 to 15 of the header at blob.
    static void writeCrc(uint8_t* blob, uint32_t crc) { storeLe(blob + kCrcOffset, crc); }

    static void storeLe(uint8_t* at, uint32_t value) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// One u32: the same CRC-32 as the header.
struct KyvMetaHistoryFooter {
    static constexpr size_t kSize = 4;

    uint32_t crc = 0;

    void writePackedData(std::vector<uint8_t>& out, size_t& byteCount) const {
        KyvUtils::writePacked(out, byteCount, crc);
    }
    // Writes crc little-endian at bytes 0 to 3 of the footer at footer.
    static void writeCrc(uint8_t* footer, uint32_t crc) { KyvMetaHistoryHeader::storeLe(footer, crc); }
};

}  // namespace kyv
