// Tests of the super-resolution block: id, size, zero default and the byte offsets of every field.
#include <cstring>

#include <gtest/gtest.h>

#include "KyvMorphoSuperResolutionMetaBlock.h"

namespace kyv {
namespace {

// Pins the byte layout of the super-resolution block, so that a reordered, resized or padded field
// fails here. One test checks the zeroed default; the other fills an image struct, builds a block
// from it and reads the values back by offset. Values are copied out with memcpy because some
// doubles, such as the one at offset 156, are not 8-byte aligned.
template <typename T>
T readAt(const uint8_t* bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

TEST(KyvMorphoSuperResolutionMetaBlock, Default_IsIdAndSizeWithZeroBytes) {
    const KyvMorphoSuperResolutionMetaBlock block;
    EXPECT_EQ(block.getId(), 0x08001400u);
    ASSERT_EQ(block.getSize(), 168u);
    for (size_t i = 0; i < block.getSize(); ++i) ASSERT_EQ(block.getData()[i], 0) << i;
}

TEST(KyvMorphoSuperResolutionMetaBlock, Built_FromImage_CarriesEachFieldAtItsOffset) {
    // The braces zero the struct, so the field at offset 64, which is not set below, can be
    // expected to read 0.
    METABLOCK_MORPHO_SR_CONFIG_V1 image{};
    std::strcpy(image.version, "engine 2.0");
    image.inputFrames = 6;
    image.outFrameCount = 6;
    image.workingThreads = 8;
    image.runStatus = 2;
    image.scale = 0.5f;
    image.deghost_deg = 0.625;
    image.input_blur = 0.25;
    image.noise_level = 2.0;
    image.noise_level_uv = 3.0;
    image.noise_level_4ghost_ratio = 2.5;
    image.num_nr_times_y = 1;
    image.num_nr_times_uv = 2;
    image.unsharp_sigma = 1.0;
    image.unsharp_sigma2 = 2.0;
    image.do_unsharp = 3;
    image.do_unsharp_rate_for_skin = 0.5;
    image.unsharp_method = 7;
    const KyvMorphoSuperResolutionMetaBlock block(image);
    const uint8_t* b = block.getData();
    EXPECT_STREQ(reinterpret_cast<const char*>(b), "engine 2.0");
    // The text takes bytes 0 to 9, so byte 10 is its terminator and byte 63 the last of the field,
    // just before the integer at 64.
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[63], 0);
    struct I32 {
        size_t offset;
        int32_t value;
    };
    for (const I32& f : {I32{64, 0}, I32{68, 6}, I32{72, 6}, I32{76, 8}, I32{80, 2}, I32{128, 1}, I32{132, 2},
                         I32{152, 3}, I32{164, 7}}) {
        EXPECT_EQ(readAt<int32_t>(b, f.offset), f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(readAt<float>(b, 84), 0.5f);
    struct F64 {
        size_t offset;
        double value;
    };
    // The double at 156 directly follows the int32 at 152, so there is no padding; it ends at 164,
    // where the last int32 brings the size to 168. The values are exact in binary, so plain
    // equality works.
    for (const F64& f : {F64{88, 0.625}, F64{96, 0.25}, F64{104, 2.0}, F64{112, 3.0}, F64{120, 2.5}, F64{136, 1.0},
                         F64{144, 2.0}, F64{156, 0.5}}) {
        EXPECT_EQ(readAt<double>(b, f.offset), f.value) << "offset " << f.offset;
    }
}

}  // namespace
}  // namespace kyv
