// Test helper: the ASCII maker notes a vendor-data container renders, by tag id.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"

namespace kyv {
namespace test {

// Every ASCII (type 2) maker note of the rendering, without its NUL; empty
// when the rendering does not parse.
inline std::map<uint16_t, std::string> asciiMakernotes(const KyvVendorData& vendorData) {
    std::map<uint16_t, std::string> out;
    const std::vector<uint8_t> blob = vendorData.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> tags;
    if (KyvVendorDataReader::parseTiff(blob.data(), blob.size(), tags) != 0) return out;
    for (const auto& tag : tags) {
        if (tag.type != 2) continue;
        std::string text(tag.payload.begin(), tag.payload.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        out[tag.id] = text;
    }
    return out;
}

}  // namespace test
}  // namespace kyv
