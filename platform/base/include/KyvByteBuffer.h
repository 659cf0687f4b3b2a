// KyvByteBuffer: a growing byte buffer with little- and big-endian writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

// Not thread-safe: one writer at a time.
class KyvByteBuffer {
public:
    KyvByteBuffer() = default;

    void putU8(uint8_t value) { mBytes.push_back(value); }
    void putU16(uint16_t value);    // little-endian
    void putU32(uint32_t value);    // little-endian
    void putU16BE(uint16_t value);  // big-endian (JPEG segment lengths)
    void putBytes(const void* data, size_t size);
    void putZeros(size_t count) { mBytes.insert(mBytes.end(), count, 0); }
    void reserve(size_t size) { mBytes.reserve(size); }

    size_t size() const { return mBytes.size(); }
    const uint8_t* data() const { return mBytes.data(); }
    const std::vector<uint8_t>& bytes() const { return mBytes; }
    // Hands the bytes over and leaves the buffer empty.
    std::vector<uint8_t> release();

private:
    std::vector<uint8_t> mBytes;
};

}  // namespace kyv
