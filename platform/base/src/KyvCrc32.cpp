// ssh_crc32: reflected CRC-32 without pre- or post-inversion: 64 bytes a step
// by carry-less multiplication where the processor has it, eight bytes a step
// through tables otherwise and for the tail.
#include "KyvCrc32.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KYV_CRC32_FOLD 1
#endif

namespace kyv {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// kTables[0] is the usual byte table; kTables[k][i] is the register after
// byte i followed by k zero bytes, so that eight bytes are folded in with
// eight independent look-ups.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1u) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
        tables[0][i] = value;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t previous = tables[k - 1][i];
            tables[k][i] = tables[0][previous & 0xFFu] ^ (previous >> 8);
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();

uint32_t loadLittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

#if KYV_CRC32_FOLD
// Folding (the register as a 128-bit remainder, carried forward by carry-less
// multiplication with x^n mod P, then a Barrett reduction to 32 bits). The
// constants are, bit-reflected and shifted left by one: x^(4*128+32) and
// x^(4*128-32) mod P (four lanes 64 bytes ahead), x^(128+32) and x^(128-32)
// mod P (one lane 16 bytes ahead), x^64 mod P; then P itself and
// mu = x^64 / P. Takes size >= 64 bytes, a multiple of 16, and the register
// before them; answers the register after them.
#define KYV_CRC32_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

KYV_CRC32_FOLD_TARGET inline __m128i crc32Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// a carried forward by the distance of the constants k, plus b.
KYV_CRC32_FOLD_TARGET inline __m128i crc32Fold(__m128i a, __m128i k, __m128i b) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), b);
}

KYV_CRC32_FOLD_TARGET uint32_t crc32FoldBlocks(uint32_t crc, const uint8_t* p, size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x0 = _mm_xor_si128(crc32Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = crc32Load(p + 16);
    __m128i x2 = crc32Load(p + 32);
    __m128i x3 = crc32Load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = crc32Fold(x0, k1k2, crc32Load(p));
        x1 = crc32Fold(x1, k1k2, crc32Load(p + 16));
        x2 = crc32Fold(x2, k1k2, crc32Load(p + 32));
        x3 = crc32Fold(x3, k1k2, crc32Load(p + 48));
    }
    x0 = crc32Fold(x0, k3k4, x1);
    x0 = crc32Fold(x0, k3k4, x2);
    x0 = crc32Fold(x0, k3k4, x3);
    for (; size >= 16; p += 16, size -= 16) x0 = crc32Fold(x0, k3k4, crc32Load(p));

    // 128 bits to 64, then to 32 by Barrett.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k3k4, 0x10));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

bool crc32HaveFold() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}
#endif

}  // namespace

uint32_t ssh_crc32(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0;
    if (bytes == nullptr) return crc;
#if KYV_CRC32_FOLD
    if (size >= 64 && crc32HaveFold()) {
        const size_t folded = size & ~static_cast<size_t>(15);
        crc = crc32FoldBlocks(crc, bytes, folded);
        bytes += folded;
        size -= folded;
    }
#endif
    const auto& t = kTables;
    while (size >= 8) {
        const uint32_t low = loadLittleEndian32(bytes) ^ crc;
        const uint32_t high = loadLittleEndian32(bytes + 4);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
        bytes += 8;
        size -= 8;
    }
    for (; size > 0; --size, ++bytes) crc = t[0][(crc ^ *bytes) & 0xFFu] ^ (crc >> 8);
    return crc;
}

uint32_t ssh_crc32Ref(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0;
    if (bytes == nullptr) return crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
    return crc;
}

}  // namespace kyv
