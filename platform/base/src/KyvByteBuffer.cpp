// KyvByteBuffer: byte-order writers.
#include "KyvByteBuffer.h"

namespace kyv {

// Appends integers to a growing byte vector in a fixed byte order, whatever the order of the host,
// until release() hands the vector over.
void KyvByteBuffer::putU16(uint16_t value) {
    mBytes.push_back(static_cast<uint8_t>(value));
    mBytes.push_back(static_cast<uint8_t>(value >> 8));
}

void KyvByteBuffer::putU32(uint32_t value) {
    // Lowest byte first: 0x11223344 is appended as 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8) mBytes.push_back(static_cast<uint8_t>(value >> shift));
}

void KyvByteBuffer::putU16BE(uint16_t value) {
    mBytes.push_back(static_cast<uint8_t>(value >> 8));
    mBytes.push_back(static_cast<uint8_t>(value));
}

void KyvByteBuffer::putBytes(const void* data, size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
}

std::vector<uint8_t> KyvByteBuffer::release() {
    std::vector<uint8_t> out;
    // The swap moves the bytes out without copying and leaves this buffer empty for reuse.
    out.swap(mBytes);
    return out;
}

}  // namespace kyv
