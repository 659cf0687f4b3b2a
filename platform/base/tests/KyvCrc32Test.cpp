// Tests of ssh_crc32: known values and sensitivity to every byte.
#include "KyvCrc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kyv {
namespace {

TEST(KyvCrc32Test, KnownInputs_GiveTheirValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    // Register from 0 and no final inversion: the empty input and a run of
    // zero bytes both give 0, unlike the common inverted CRC-32.
    const Case cases[] = {
            {"", 0x00000000u},
            {"a", 0x3AB551CEu},
            {"123456789", 0x2DFD2D88u},
            {"The quick brown fox jumps over the lazy dog", 0xB9C60808u},
    };
    for (const Case& c : cases) EXPECT_EQ(ssh_crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(ssh_crc32(zeros.data(), zeros.size()), 0u);
    EXPECT_EQ(ssh_crc32(nullptr, 0), 0u);
}

TEST(KyvCrc32Test, AnyChangedByte_ChangesTheValue) {
    std::vector<uint8_t> data(257);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    const uint32_t reference = ssh_crc32(data.data(), data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] ^= 0x01;
        EXPECT_NE(ssh_crc32(data.data(), data.size()), reference) << "byte " << i;
        data[i] ^= 0x01;
    }
}

}  // namespace
}  // namespace kyv
