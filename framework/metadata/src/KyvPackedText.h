// Packed texts of the metadata blocks: NUL-terminated strings and fixed-width camera ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvUtils.h"

namespace kyv {

// The characters of text and one NUL.
inline void writePackedString(std::vector<uint8_t>& out, size_t& byteCount, const std::string& text) {
    KyvUtils::writePacked(out, byteCount, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    KyvUtils::writePacked(out, byteCount, static_cast<uint8_t>(0));
}

// A camera id in 8 bytes: at most 7 characters, NUL-padded.
inline void writePackedCameraId(std::vector<uint8_t>& out, size_t& byteCount, const std::string& id) {
    uint8_t field[8] = {};
    for (size_t i = 0; i < id.size() && i < 7; ++i) field[i] = static_cast<uint8_t>(id[i]);
    KyvUtils::writePacked(out, byteCount, field, sizeof(field));
}

}  // namespace kyv
