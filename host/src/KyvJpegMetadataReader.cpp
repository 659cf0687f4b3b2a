// KyvJpegMetadataReader: the JPEG's Exif and APP6 parts, and bounded walks of the frame-history, pixel and metadata-history blocks.
#include "KyvJpegMetadataReader.h"

#include <rapidjson/document.h>

#include <cstring>
#include <map>

#include "KyvCrc32.h"
#include "KyvJsonUtils.h"
#include "KyvMetaHistoryMetablock.h"
#include "KyvPackedCursor.h"
#include "KyvUtils.h"

namespace kyv {

namespace {

using Reader = KyvVendorDataReader;

// Stores the reason and returns false, so that a caller can report and leave in one statement.
bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// Puts the value together byte by byte, so neither the alignment of the data nor the byte order of
// the host matters.
uint32_t loadLe32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Width of a layout type; 0 for a string (read to its NUL), -1 when unknown.
int typeWidth(const std::string& type) {
    static const std::map<std::string, int> widths = {
            {"int8_t", 1},  {"uint8_t", 1}, {"int16_t", 2},  {"uint16_t", 2}, {"int32_t", 4}, {"uint32_t", 4},
            {"float", 4},   {"int64_t", 8}, {"uint64_t", 8}, {"double", 8},   {"mv_t", 4},     {"string", 0}};
    const auto it = widths.find(type);
    // An unknown type must differ from 0, which is a valid result and makes walkRecords read a
    // string.
    return it != widths.end() ? it->second : -1;
}

// Reads Count, which the layout holds as a string of decimal digits. count is meaningful only when
// true is returned: "12a" leaves 12 in it and fails.
bool countOf(const rapidjson::Value& object, size_t& count) {
    if (!object.IsObject() || !object.HasMember("Count") || !object["Count"].IsString()) return false;
    const std::string text = object["Count"].GetString();
    // Nine digits give at most 999,999,999, so the sum below cannot overflow even a 32-bit size_t.
    if (text.empty() || text.size() > 9) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    return true;
}

// One field of a section's records as the layout declares it: width is the byte size from
// typeWidth, 0 for a string, and count is how many such values follow each other in every record.
struct Field {
    std::string name;
    int width = 0;
    size_t count = 1;
    bool perRecordCount = false;  // motion vectors: the record's own numVectors
};

bool readFields(const rapidjson::Value& section, std::vector<Field>& fields, std::string& error) {
    // HasMember requires an object; walkSections has checked that before the call.
    if (!section.HasMember("Header") || !section["Header"].IsArray()) return fail(error, "section without Header");
    for (const auto& f : section["Header"].GetArray()) {
        if (!f.IsObject() || !f.HasMember("Name") || !f["Name"].IsString() || !f.HasMember("Type") ||
            !f["Type"].IsString()) {
            return fail(error, "field without Name or Type");
        }
        Field field;
        field.name = f["Name"].GetString();
        field.width = typeWidth(f["Type"].GetString());
        if (field.width < 0) return fail(error, "unknown type " + std::string(f["Type"].GetString()));
        // An mv_t field needs no Count, because walkRecords takes the number from the numVectors
        // value of the same record.
        if (std::string(f["Type"].GetString()) == "mv_t") {
            field.perRecordCount = true;
        } else if (!countOf(f, field.count)) {
            return fail(error, "field " + field.name + " without a numeric Count");
        }
        fields.push_back(field);
    }
    return true;
}

// Walks count records of fields; frame dumps and motion vectors read their
// variable parts by the values they carry.
bool walkRecords(KyvPackedCursor& c, const std::vector<Field>& fields, size_t count, const std::string& kind,
                 KyvMetaHistoryWalk& out, std::string& error) {
    for (size_t r = 0; r < count; ++r) {
        // These start afresh for each record, so no value carries over from the one before. Fields
        // are read in layout order, so numVectors has to come before the vectors and dataSize
        // before dataStartMarker. Without numVectors no vectors are skipped; without dataSize the
        // -1 makes the marker fail.
        int64_t numVectors = 0;
        int32_t dataSize = -1;
        KyvMetaHistoryWalk::Dump dump;
        for (const Field& field : fields) {
            if (field.perRecordCount) {
                // A negative number is refused before the cast, which would turn it into a huge
                // size. Three vectors skip 12 bytes.
                if (numVectors < 0 || !c.skip(static_cast<size_t>(numVectors) * 4)) {
                    return fail(error, "motion vectors beyond the blob");
                }
                continue;
            }
            for (size_t i = 0; i < field.count; ++i) {
                if (field.width == 0) {
                    std::string text;
                    if (!c.readString(text)) return fail(error, "string " + field.name + " without NUL");
                    if (field.name == "label") dump.label = text;
                    if (field.name == "format") dump.format = text;
                    // The dump's bytes begin right after the NUL of this string. The offset counts
                    // from the start of the cursor's range; walkMetaHistory later makes it an
                    // offset into the blob.
                    if (field.name == "dataStartMarker") {
                        if (dataSize < 0) return fail(error, "frame dump without data size");
                        dump.offset = c.position();
                        dump.size = static_cast<size_t>(dataSize);
                        if (!c.skip(dump.size)) return fail(error, "frame dump data beyond the blob");
                    }
                    continue;
                }
                // The width is checked as well as the name, since the value is read into 32 bits;
                // a field of that name with another width is skipped like any other.
                if (field.name == "numVectors" && field.width == 4) {
                    int32_t n = 0;
                    if (!c.read(n)) return fail(error, "truncated record");
                    numVectors = n;
                } else if (field.name == "dataSize" && field.width == 4) {
                    if (!c.read(dataSize)) return fail(error, "truncated record");
                } else if (kind == "BIN" && (field.name == "w" || field.name == "h") && field.width == 4) {
                    int32_t v = 0;
                    if (!c.read(v)) return fail(error, "truncated record");
                    (field.name == "w" ? dump.width : dump.height) = v;
                } else if (!c.skip(static_cast<size_t>(field.width))) {
                    return fail(error, "truncated record in field " + field.name);
                }
            }
        }
        // Every BIN record adds one entry, so dumps keeps the order of the records.
        if (kind == "BIN") out.dumps.push_back(dump);
    }
    return true;
}

// Walks the packed data with the JSON layout as its guide. The layout gives no offsets: a section
// starts where the one before it ended, so the order CSV, TEXT, BIN and the order within each
// array must match the data, and one wrong width shifts everything after it.
bool walkSections(KyvPackedCursor& c, const rapidjson::Value& payload, KyvMetaHistoryWalk& out, std::string& error) {
    // Only the key's presence matters here; the value itself is read from the blob.
    if (!payload.HasMember("Basetimestamp")) return fail(error, "layout without base time stamp");
    if (!c.read(out.baseTimestamp)) return fail(error, "blob ends before the base time stamp");
    static const char* const kinds[] = {"CSV", "TEXT", "BIN"};
    for (const char* kind : kinds) {
        const std::string key = std::string(kind) + "Header";
        if (!payload.HasMember(key.c_str()) || !payload[key.c_str()].IsArray()) {
            return fail(error, "layout without " + key);
        }
        for (const auto& section : payload[key.c_str()].GetArray()) {
            // The section's name is stored under its kind, so an entry of CSVHeader has a CSV
            // member.
            if (!section.IsObject() || !section.HasMember(kind) || !section[kind].IsString()) {
                return fail(error, "section without a name in " + key);
            }
            const std::string name = section[kind].GetString();
            size_t count = 0;
            if (!countOf(section, count)) return fail(error, "section " + name + " without a numeric Count");
            std::vector<Field> fields;
            if (!readFields(section, fields, error)) return false;
            // The new text is put together from the old error before fail overwrites it, so the
            // section name goes in front of the reason.
            if (!walkRecords(c, fields, count, kind, out, error)) return fail(error, name + ": " + error);
            static const char* const sensorNames[] = {"Accelerometer", "MagneticField", "Gyroscope",
                                                      "GameRotationVector", "RotationVector"};
            for (size_t i = 0; i < 5; ++i) {
                // The position in sensorNames is the index in out.sensors, so reordering the names
                // would change what each entry means.
                if (name == sensorNames[i]) out.sensors[i] = count;
            }
            if (name == "MetadataData") out.metaCount = count;
            if (name == "MetadataFaces") out.faceCount = count;
            if (name == "RawMotionVectors") out.rawMvCount = count;
            if (name == "FilteredMotionVectors") out.filteredMvCount = count;
        }
    }
    return true;
}

}  // namespace

// Walks the segments up to the start of scan, collecting the Exif and APP6 data, then follows IFD0
// to the Exif IFD and from there to the maker note. blocks is filled from APP6 before Exif is
// looked at, so it can hold entries even when a later step fails.
bool KyvJpegMetadataReader::readJpeg(const std::vector<uint8_t>& jpeg, std::vector<Reader::Kyv_tiffTag_t>& notes,
                                     std::vector<Reader::Kyv_metablock_t>& blocks, std::string& error) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return fail(error, "not a JPEG");
    std::vector<uint8_t> exif;
    std::vector<uint8_t> app6;
    size_t pos = 2;
    while (true) {
        // Two marker bytes and two length bytes must be there before any of them is read.
        if (pos + 4 > jpeg.size() || jpeg[pos] != 0xFF) return fail(error, "malformed JPEG header");
        const uint8_t marker = jpeg[pos + 1];
        // Start of scan: compressed picture data follows, no longer a chain of segments with
        // lengths.
        if (marker == 0xDA) break;
        const size_t length = (static_cast<size_t>(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        // The big-endian length counts its own two bytes but not the marker, so less than 2 is
        // impossible. A length of 16 moves pos on by 18.
        if (length < 2 || pos + 2 + length > jpeg.size()) return fail(error, "segment beyond the file");
        // The first such segment with content is kept, without marker and length; later ones are
        // ignored.
        if (marker == 0xE1 && exif.empty()) exif.assign(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length);
        // APP6 segments are joined in file order with their markers and lengths, the form in which
        // parseApp6 receives them.
        if (marker == 0xE6) app6.insert(app6.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
        pos += 2 + length;
    }
    if (Reader::parseApp6(app6.data(), app6.size(), blocks) != 0) return fail(error, "malformed APP6 rendering");
    // A JPEG without Exif is no error; notes is simply left as it was. The 14 bytes are the 6 of
    // the identifier and the 8 of a TIFF header.
    if (exif.size() < 14 || std::memcmp(exif.data(), "Exif\0\0", 6) != 0) return true;
    // Offsets in a TIFF count from its own header, so the identifier is cut off. The copy is also
    // what lets the header be changed below.
    std::vector<uint8_t> tiff(exif.begin() + 6, exif.end());
    std::vector<Reader::Kyv_tiffTag_t> ifd0;
    if (Reader::parseTiff(tiff.data(), tiff.size(), ifd0) != 0) return fail(error, "malformed Exif IFD0");
    for (const auto& tag : ifd0) {
        if (tag.id != 0x8769 || tag.payload.size() < 4) continue;
        // Bytes 4 to 7 of a TIFF header hold the offset of the first IFD; the size check above
        // ensures that they exist.
        for (size_t i = 0; i < 4; ++i) tiff[4 + i] = tag.payload[i];  // read the Exif IFD as the first one
        std::vector<Reader::Kyv_tiffTag_t> exifIfd;
        if (Reader::parseTiff(tiff.data(), tiff.size(), exifIfd) != 0) return fail(error, "malformed Exif IFD");
        for (const auto& entry : exifIfd) {
            if (entry.id != 0x927C) continue;
            // The maker note is parsed as a TIFF of its own, from the start of its payload.
            if (Reader::parseTiff(entry.payload.data(), entry.payload.size(), notes) != 0) {
                return fail(error, "malformed maker note");
            }
        }
    }
    return true;
}

// Checks and walks a blob made of a 24-byte header, the enciphered JSON layout, the packed
// sections and a 4-byte CRC footer. The sizes are checked first, then the CRC, and only then is
// the layout deciphered, so damaged data is reported as a CRC mismatch and not as bad JSON.
bool KyvJpegMetadataReader::walkMetaHistory(const uint8_t* data, size_t size, int64_t snapshotTime,
                                            KyvMetaHistoryWalk& out, std::string& error) {
    constexpr size_t kHeader = 24;
    constexpr size_t kFooter = 4;
    if (data == nullptr || size < kHeader + 8 + kFooter) return fail(error, "blob too short");
    uint32_t words[6];
    for (size_t i = 0; i < 6; ++i) words[i] = loadLe32(data + 4 * i);
    if (words[0] != 0 || words[1] != 1 || words[2] != 1) return fail(error, "header words 0, 1, 1 expected");
    if (words[4] != size) return fail(error, "header total size differs from the blob");
    const size_t jsonSize = words[5];
    // The size check above keeps this subtraction from going below zero, and comparing this way
    // avoids a sum that could overflow.
    if (jsonSize > size - kHeader - kFooter) return fail(error, "layout beyond the blob");
    out.crc = words[3];
    if (loadLe32(data + size - kFooter) != out.crc) return fail(error, "footer CRC differs from the header's");
    std::vector<uint8_t> copy(data, data + size);
    // The CRC is taken over the blob with both of its CRC fields zero, the one at byte 12 of the
    // header and the footer, so it is computed on a copy.
    std::memset(copy.data() + 12, 0, 4);
    std::memset(copy.data() + size - kFooter, 0, 4);
    if (ssh_crc32(copy.data(), copy.size()) != out.crc) return fail(error, "CRC mismatch");

    std::vector<uint8_t> text(jsonSize);
    const KyvSecureDataParams_t params = KyvMetaHistoryMetablock::cipherParams(snapshotTime);
    // This turns the enciphered layout back into text of the same length. The parameters depend on
    // snapshotTime, so a wrong time shows up only when the text fails to parse.
    if (KyvUtils::encrypt(&params, data + kHeader, text.data(), static_cast<int>(jsonSize)) != 0) {
        return fail(error, "layout cannot be deciphered");
    }
    // Stored before parsing, so the caller can still look at the text when the JSON is refused.
    out.layout.assign(text.begin(), text.end());
    rapidjson::Document document;
    Kyv_jsonParseOptions_t options;
    Kyv_jsonParseError_t parseError;
    if (!KyvJsonUtils::parseDocument(out.layout, document, options, parseError)) {
        return fail(error, "layout is not JSON (wrong snapshot time?)");
    }
    if (!document.IsObject() || !document.HasMember("JsonHeader") || !document["JsonHeader"].IsObject() ||
        !document["JsonHeader"].HasMember("Payload") || !document["JsonHeader"]["Payload"].IsObject()) {
        return fail(error, "layout without JsonHeader.Payload");
    }
    KyvPackedCursor c(data + kHeader + jsonSize, size - kHeader - jsonSize - kFooter);
    if (!walkSections(c, document["JsonHeader"]["Payload"], out, error)) return false;
    // With a layout of 1000 bytes, a dump at cursor position 50 lies at 24 + 1000 + 50 = 1074 in
    // the blob.
    for (auto& dump : out.dumps) dump.offset += kHeader + jsonSize;
    if (!c.atEnd()) return fail(error, "sections end before the footer");
    return true;
}

// Steps over records whose lengths depend on the counts inside them, without keeping their
// contents. Single reads are not tested; the loops stop once c.ok() is false, and the checks at
// the end decide the result. nodes is set from the first byte, even when the walk then fails.
bool KyvJpegMetadataReader::walkFrameHist(const uint8_t* data, size_t size, size_t& nodes, std::string& error) {
    KyvPackedCursor c(data, size);
    nodes = c.get<uint8_t>();
    for (size_t n = 0; n < nodes && c.ok(); ++n) {
        const uint8_t full = c.get<uint8_t>();
        // A node with one full entry, no optional part, two requests and one result without extra
        // entries takes 1 + 24 + 1 + 1 + 166 + 1 + 124 + 1 + 16 = 335 bytes.
        c.skip(24u * full);
        if (c.get<uint8_t>() == 1) c.skip(24);
        const uint8_t requests = c.get<uint8_t>();
        c.skip(83u * requests);
        const uint8_t results = c.get<uint8_t>();
        for (uint8_t r = 0; r < results && c.ok(); ++r) {
            c.skip(124);
            c.skip(92u * c.get<uint8_t>());
        }
        c.skip(16);
    }
    // Three lists follow the nodes, each a count byte and then 5 bytes per entry; an empty list is
    // a single 0 byte.
    for (int list = 0; list < 3 && c.ok(); ++list) c.skip(5u * c.get<uint8_t>());
    if (!c.ok()) return fail(error, "frame-history block ends inside a record");
    // Leftover bytes mean that the counts and record sizes do not describe this block, even though
    // every read succeeded.
    if (!c.atEnd()) return fail(error, "bytes after the algorithm lists");
    return true;
}

bool KyvJpegMetadataReader::walkPixelBlock(const uint8_t* data, size_t size, size_t& nodes, std::string& error) {
    KyvPackedCursor c(data, size);
    c.skip(24);
    nodes = c.get<uint8_t>();
    for (size_t n = 0; n < nodes && c.ok(); ++n) {
        c.skip(16);
        const uint32_t luma = c.get<uint32_t>();
        const uint32_t chroma = c.get<uint32_t>();
        // One operand is widened before the addition, so on a 64-bit host two large sizes cannot
        // wrap to a small skip. Sizes of 307200 and 153600 skip 460800 bytes.
        c.skip(static_cast<size_t>(luma) + chroma);
    }
    if (!c.ok()) return fail(error, "pixel block ends inside a node");
    if (!c.atEnd()) return fail(error, "bytes after the last node");
    return true;
}

}  // namespace kyv
