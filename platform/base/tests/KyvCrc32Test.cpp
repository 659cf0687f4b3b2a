// Tests of ssh_crc32: known values, sensitivity to every byte, and the fast form against its reference.
#include "KyvCrc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"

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
    for (const Case& c : cases) {
        EXPECT_EQ(ssh_crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
        EXPECT_EQ(ssh_crc32Ref(c.text, std::strlen(c.text)), c.crc) << c.text;
    }
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(ssh_crc32(zeros.data(), zeros.size()), 0u);
    EXPECT_EQ(ssh_crc32(nullptr, 0), 0u);
    EXPECT_EQ(ssh_crc32Ref(nullptr, 0), 0u);
}

// Every length up to a few eight-byte steps, lengths about the 64- and
// 16-byte folding steps and some long ones, from every start offset within
// eight bytes, each input ending at an inaccessible page: a read past the end
// faults, a wrong tail or step shows as a mismatch.
TEST(KyvCrc32Test, FastForm_WhenLengthsAndStartsVary_MatchesReference) {
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 40; ++size) sizes.push_back(size);
    for (size_t size : {63, 64, 65, 79, 80, 127, 128, 129, 143, 144, 1000, 4099, 65536 + 13}) sizes.push_back(size);
    for (size_t size : sizes) {
        for (size_t start = 0; start < 8; ++start) {
            imaging_test::GuardedBuffer buffer(size + start);
            imaging_test::fillRandom(buffer.data(), buffer.size(), static_cast<uint32_t>(size * 8 + start));
            const uint8_t* data = buffer.data() + start;
            EXPECT_EQ(ssh_crc32(data, size), ssh_crc32Ref(data, size)) << "size " << size << " start " << start;
        }
    }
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
