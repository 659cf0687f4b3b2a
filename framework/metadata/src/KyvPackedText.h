// Packed texts of the metadata blocks (NUL-terminated strings, fixed-width camera ids) and the record packer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "KyvUtils.h"

namespace kyv {

// The characters of text and one NUL.
inline void writePackedString(std::vector<uint8_t>& out, size_t& byteCount, const std::string& text) {
    KyvUtils::writePacked(out, byteCount, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    KyvUtils::writePacked(out, byteCount, static_cast<uint8_t>(0));
}

// Packs the values of one record (or of a few) little-endian into a buffer
// of its own and appends them to the output in one piece when full, on
// flush() and when destroyed: the same bytes as a KyvUtils::writePacked call
// per value, for one append in place of dozens (an append of a few bytes
// costs more than writing them). Borrowed output and count, for the
// packer's life.
class KyvPackedRecord {
public:
    KyvPackedRecord(std::vector<uint8_t>& out, size_t& byteCount) : mOut(out), mByteCount(byteCount) {}
    ~KyvPackedRecord() { flush(); }
    KyvPackedRecord(const KyvPackedRecord&) = delete;
    KyvPackedRecord& operator=(const KyvPackedRecord&) = delete;

    template <typename T>
    void put(T value) {
        putArray(&value, 1);
    }
    template <typename T>
    void putArray(const T* values, size_t count) {
        static_assert(std::is_arithmetic_v<T>, "packed values are numbers");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        for (size_t i = 0; i < count; ++i) {
            uint8_t bytes[sizeof(T)];
            std::memcpy(bytes, &values[i], sizeof(T));
            std::reverse(bytes, bytes + sizeof(T));
            putBytes(bytes, sizeof(T));
        }
#else
        putBytes(values, sizeof(T) * count);
#endif
    }
    // The characters of text and one NUL.
    void putString(const std::string& text) {
        putBytes(text.data(), text.size());
        put<uint8_t>(0);
    }
    // Characters without a NUL.
    void putChars(const std::string& text) { putBytes(text.data(), text.size()); }
    // A camera id in 8 bytes: at most 7 characters, NUL-padded.
    void putCameraId(const std::string& id) {
        uint8_t field[8] = {};
        std::memcpy(field, id.data(), std::min<size_t>(id.size(), 7));
        putBytes(field, sizeof(field));
    }
    void flush() {
        if (mSize == 0) return;
        KyvUtils::writePacked(mOut, mByteCount, mBytes, mSize);
        mSize = 0;
    }

private:
    static constexpr size_t kCapacity = 512;

    void putBytes(const void* data, size_t size) {
        if (mSize + size > kCapacity) {
            flush();
            if (size > kCapacity) {
                KyvUtils::writePacked(mOut, mByteCount, static_cast<const uint8_t*>(data), size);
                return;
            }
        }
        if (size != 0) std::memcpy(mBytes + mSize, data, size);
        mSize += size;
    }

    std::vector<uint8_t>& mOut;
    size_t& mByteCount;
    uint8_t mBytes[kCapacity];
    size_t mSize = 0;
};

}  // namespace kyv
