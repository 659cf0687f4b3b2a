// ssh_crc32: the CRC-32 that protects the metadata-history blob.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv {

// CRC-32 of size bytes at data: reflected polynomial 0xEDB88320, register
// starting at 0, no final inversion ("123456789" gives 0x2DFD2D88). A reader
// recomputes it the same way over the blob with both CRC fields zeroed.
// Any thread; a null data pointer with size 0 gives 0.
uint32_t ssh_crc32(const void* data, size_t size);

// The same value one bit at a time: the plain reference form ssh_crc32 (64
// bytes a step by carry-less multiplication where the processor has it, eight
// bytes a step through eight tables otherwise and for the last 15 bytes at
// most) is tested against.
uint32_t ssh_crc32Ref(const void* data, size_t size);

}  // namespace kyv
