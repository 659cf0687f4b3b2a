// KyvVendorDataReader: parses the TIFF and APP6 renderings of KyvVendorData back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

class KyvVendorData;

class KyvVendorDataReader {
public:
    // One entry of a TIFF stream (maker notes or EXIF).
    struct Kyv_tiffTag_t {
        uint16_t id = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        std::vector<uint8_t> payload;  // count values of the type, as stored

        bool operator==(const Kyv_tiffTag_t& o) const {
            return id == o.id && type == o.type && count == o.count && payload == o.payload;
        }
    };
    // One metadata block of an APP6 rendering.
    struct Kyv_metablock_t {
        uint32_t id = 0;
        std::vector<uint8_t> data;

        bool operator==(const Kyv_metablock_t& o) const { return id == o.id && data == o.data; }
    };

    // Any thread. Parse a rendering (see KyvVendorData.h) into out, in stream
    // order. Answer 0; or 7 when the bytes are not a well-formed rendering
    // (bounds, signatures, segment order, unknown TIFF types), with one error
    // line and out unchanged. An empty input is an empty rendering. Zero bytes
    // after the last APP6 segment (a zero-filled buffer) are accepted.
    static int parseTiff(const uint8_t* data, size_t size, std::vector<Kyv_tiffTag_t>& out);
    static int parseApp6(const uint8_t* data, size_t size, std::vector<Kyv_metablock_t>& out);
    // Any thread. Parses a rendering of kind (KyvVendorData::VendorTag) and
    // adds what it holds to out: tags of that kind (a tag whose count does
    // not fit 16 bits is left out) or blocks, in stream order. Answers 0, 7
    // (nothing added) when the bytes are not such a rendering, or 2 for an
    // unknown kind.
    static int addRendering(const uint8_t* data, size_t size, int kind, KyvVendorData& out);
};

}  // namespace kyv
