// KyvNeonUtils: small vectorised memory helpers.
#include "KyvNeonUtils.h"

#include <cstring>

namespace kyv {

void KyvNeonUtils::memset16(void* dst, uint16_t value, size_t count) {
    if (dst == nullptr || count == 0) return;
    auto* out = static_cast<uint8_t*>(dst);
    // A 64-byte pattern stored with fixed-size copies; the compiler turns each
    // block copy into vector stores whatever the alignment of dst.
    uint8_t pattern[64];
    for (size_t i = 0; i < sizeof(pattern); i += 2) std::memcpy(pattern + i, &value, 2);
    size_t bytes = count * 2;
    while (bytes >= sizeof(pattern)) {
        std::memcpy(out, pattern, sizeof(pattern));
        out += sizeof(pattern);
        bytes -= sizeof(pattern);
    }
    std::memcpy(out, pattern, bytes);
}

}  // namespace kyv
