// KyvJpegMetadataReader: reads a final JPEG's maker notes and APP6 blocks and walks the engine's blocks to their last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvVendorDataReader.h"

namespace kyv {

// What a walk of a metadata-history blob (0x8000008) found.
struct KyvMetaHistoryWalk {
    // One frame-dump record: its label and format and where its data lies
    // in the blob.
    struct Dump {
        std::string label;
        std::string format;
        int32_t width = 0;
        int32_t height = 0;
        size_t offset = 0;
        size_t size = 0;
    };
    uint32_t crc = 0;
    std::string layout;  // the deciphered layout text
    int64_t baseTimestamp = 0;
    size_t metaCount = 0;
    size_t faceCount = 0;
    // Records per sensor section: accelerometer, magnetic field, gyroscope,
    // game rotation vector, rotation vector.
    size_t sensors[5] = {};
    size_t rawMvCount = 0;
    size_t filteredMvCount = 0;
    std::vector<Dump> dumps;
};

// Walkers of our blocks. Each answers true when the bytes are exactly what
// their layout says, to the last byte, and false with a one-line reason
// otherwise. Any thread; nothing is kept.
class KyvJpegMetadataReader {
public:
    // The maker notes (MakerNote of the Exif IFD) and the APP6 blocks of a
    // JPEG; false for a malformed header or APP6 rendering.
    static bool readJpeg(const std::vector<uint8_t>& jpeg, std::vector<KyvVendorDataReader::Kyv_tiffTag_t>& notes,
                         std::vector<KyvVendorDataReader::Kyv_metablock_t>& blocks, std::string& error);
    // A metadata-history blob: header words, CRC, the layout deciphered with
    // the snapshot time (the 0x7114 maker note), then every section by the
    // layout's fields and counts (strings to their NUL, motion vectors by
    // each record's own count, frame dumps by their data size) to the footer.
    static bool walkMetaHistory(const uint8_t* data, size_t size, int64_t snapshotTime, KyvMetaHistoryWalk& out,
                                std::string& error);
    // A frame-history block (0x8000004): nodes, records and the three
    // algorithm lists; nodes receives the node count.
    static bool walkFrameHist(const uint8_t* data, size_t size, size_t& nodes, std::string& error);
    // A pixel block (0x1001000); nodes receives the node count.
    static bool walkPixelBlock(const uint8_t* data, size_t size, size_t& nodes, std::string& error);
};

}  // namespace kyv
