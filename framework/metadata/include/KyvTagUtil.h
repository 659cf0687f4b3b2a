// tagUtil: appends numeric values to a tag payload as little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kyv {
namespace tagUtil {

// Appends the bytes of n values to payload, each value little-endian at its
// natural width (1 byte for unsigned char, 2 for unsigned short, 4 for int,
// unsigned int and float, 8 for double), after reserving room for them. Type
// and count of the tag are the writer's to set. A null values pointer
// appends nothing.
template <typename T>
void appendAsBytes(std::vector<uint8_t>& payload, const T* values, size_t n) {
    static_assert(std::is_arithmetic<T>::value && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                                   sizeof(T) == 8),
                  "a tag value is a number of 1, 2, 4 or 8 bytes");
    if (values == nullptr || n == 0) return;
    payload.reserve(payload.size() + n * sizeof(T));
    for (size_t i = 0; i < n; ++i) {
        // The value's bits as an unsigned integer of its width, then byte by
        // byte from the lowest: little-endian whatever the host order.
        using Bits = std::conditional_t<
                sizeof(T) == 1, uint8_t,
                std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        Bits bits;
        std::memcpy(&bits, &values[i], sizeof(T));
        for (size_t byte = 0; byte < sizeof(T); ++byte) {
            payload.push_back(static_cast<uint8_t>(bits >> (8 * byte)));
        }
    }
}

inline void appendAsBytes(std::vector<uint8_t>& payload, int value) {
    appendAsBytes(payload, &value, 1);
}

inline void appendAsBytes(std::vector<uint8_t>& payload, unsigned int value) {
    appendAsBytes(payload, &value, 1);
}

}  // namespace tagUtil
}  // namespace kyv
