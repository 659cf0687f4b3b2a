// kyv-jpeg-metadata FILE: lists a final JPEG's maker notes and APP6 blocks and checks the engine's blocks byte for byte.
//
// Prints one line per maker note ("note 0xID type=T count=N value"), then one
// line per APP6 block ("block 0xID bytes=N ... ok"); the metadata-history
// blob also shows "meta=M faces=F sensors=A,M,G,GV,RV dumps=D". Exits 1 when
// a block does not walk to its last byte (the line then ends in "FAILED:
// reason"), 2 when the file cannot be read or is not a JPEG.
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "KyvJpegMetadataReader.h"
#include "KyvRegularFile.h"

namespace {

// The largest picture read.
constexpr size_t kMaxJpegBytes = size_t{64} << 20;

constexpr uint16_t kSnapshotTimeNote = 0x7114;
constexpr uint32_t kMetaHistoryBlock = 0x8000008;
constexpr uint32_t kFrameHistBlock = 0x8000004;
constexpr uint32_t kPixelBlock = 0x1001000;

std::string printable(const std::vector<uint8_t>& payload, uint16_t type) {
    if (type != 2) {
        char text[32];
        std::snprintf(text, sizeof(text), "(%zu bytes)", payload.size());
        return text;
    }
    std::string out;
    for (uint8_t c : payload) {
        if (c == 0) break;
        if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return "\"" + out + "\"";
}

bool parseDecimal(const std::vector<uint8_t>& payload, int64_t& value) {
    std::string text;
    for (uint8_t c : payload) {
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    if (text.empty() || text.size() > 20) return false;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return false;
    value = parsed;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.jpg\n", argv[0]);
        return 2;
    }
    // A regular file of bounded size only: a FIFO is refused, not waited on,
    // and a device is not read without end.
    std::string bytes;
    const kyv::KyvRegularFile::Refusal_e refusal = kyv::KyvRegularFile::readAll(argv[1], kMaxJpegBytes, bytes);
    if (refusal != kyv::KyvRegularFile::KYV_FILE_OK) {
        std::fprintf(stderr, "%s: cannot read: %s\n", argv[1], kyv::KyvRegularFile::refusalText(refusal));
        return 2;
    }
    const std::vector<uint8_t> jpeg(bytes.begin(), bytes.end());
    std::vector<kyv::KyvVendorDataReader::Kyv_tiffTag_t> notes;
    std::vector<kyv::KyvVendorDataReader::Kyv_metablock_t> blocks;
    std::string error;
    if (!kyv::KyvJpegMetadataReader::readJpeg(jpeg, notes, blocks, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
    }
    int64_t snapshotTime = 0;
    bool haveSnapshotTime = false;
    for (const auto& note : notes) {
        std::printf("note 0x%04X type=%u count=%u %s\n", note.id, note.type, note.count,
                    printable(note.payload, note.type).c_str());
        if (note.id == kSnapshotTimeNote) haveSnapshotTime = parseDecimal(note.payload, snapshotTime);
    }
    int status = 0;
    for (const auto& block : blocks) {
        std::printf("block 0x%X bytes=%zu", block.id, block.data.size());
        bool ok = true;
        size_t nodes = 0;
        if (block.id == kMetaHistoryBlock) {
            kyv::KyvMetaHistoryWalk walk;
            if (!haveSnapshotTime) {
                ok = false;
                error = "no snapshot time note 0x7114";
            } else {
                ok = kyv::KyvJpegMetadataReader::walkMetaHistory(block.data.data(), block.data.size(), snapshotTime,
                                                                walk, error);
            }
            if (ok) {
                std::printf(" crc=0x%08X meta=%zu faces=%zu sensors=%zu,%zu,%zu,%zu,%zu dumps=%zu", walk.crc,
                            walk.metaCount, walk.faceCount, walk.sensors[0], walk.sensors[1], walk.sensors[2],
                            walk.sensors[3], walk.sensors[4], walk.dumps.size());
            }
        } else if (block.id == kFrameHistBlock) {
            ok = kyv::KyvJpegMetadataReader::walkFrameHist(block.data.data(), block.data.size(), nodes, error);
            if (ok) std::printf(" nodes=%zu", nodes);
        } else if (block.id == kPixelBlock) {
            ok = kyv::KyvJpegMetadataReader::walkPixelBlock(block.data.data(), block.data.size(), nodes, error);
            if (ok) std::printf(" nodes=%zu", nodes);
        }
        if (ok) {
            std::printf(" ok\n");
        } else {
            std::printf(" FAILED: %s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}
