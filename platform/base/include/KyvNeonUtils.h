// KyvNeonUtils: small vectorised memory helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv {

class KyvNeonUtils {
public:
    // Any thread. Writes count 16-bit copies of value from dst on, in the
    // host's byte order (little-endian: the low byte first). dst needs no
    // alignment; nothing happens for a null dst or a count of 0.
    static void memset16(void* dst, uint16_t value, size_t count);
};

}  // namespace kyv
