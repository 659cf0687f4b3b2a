// Tests of KyvAdvBuffer: memory shortage, fill and copy ranges, 2D parameters, external memory.
#include "KyvAdvBuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace kyv {
namespace {

// Checks KyvAdvBuffer on memory it allocates itself and on memory handed in from outside. The
// table tests build a fresh buffer for each case, so bytes or a layout left by one case cannot
// hide a failure in the next. After a refused call they read the contents or the layout back, to
// show that the refusal changed nothing. The memory limit is static state of KyvAllocatorFactory
// shared by the whole process, so TearDown sets it back to 0, which lets later tests allocate
// again.
class KyvAdvBufferTest : public ::testing::Test {
protected:
    void TearDown() override { KyvAllocatorFactory::setMemoryLimitForTesting(0); }
};

TEST_F(KyvAdvBufferTest, Construct_WhenMemoryShort_DataIsNullAndSizeZero) {
    KyvAllocatorFactory::setMemoryLimitForTesting(1u << 20);
    // The request of 2 MiB exceeds the limit of 1 MiB. Construction still yields an object, so
    // callers learn of the shortage only from the null data and the zero size.
    sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, 2u << 20, 16);
    EXPECT_EQ(buffer->getData(), nullptr);
    EXPECT_EQ(buffer->getSize(), 0u);
    EXPECT_EQ(buffer->fillBuffer(0), -EINVAL);
    EXPECT_EQ(buffer->set2DParams(1, 1, 1), -EINVAL);
}

TEST_F(KyvAdvBufferTest, FillBuffer_WhenRangeGiven_WritesOnlyInsideIt) {
    struct Case {
        size_t offset;
        size_t length;
        int status;
    };
    // An offset equal to the size is accepted with length 0, one past it is not. 60 + 5 = 65
    // passes the end by one byte. In the last case 1 + SIZE_MAX wraps to 0, so a plain check of
    // offset + length against 64 would let it through.
    const Case cases[] = {
            {0, 64, 0}, {10, 20, 0}, {64, 0, 0}, {60, 5, -EINVAL}, {65, 0, -EINVAL},
            {1, static_cast<size_t>(-1), -EINVAL},
    };
    for (const Case& c : cases) {
        sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 64);
        ASSERT_EQ(buffer->fillBuffer(0x11), 0);
        EXPECT_EQ(buffer->fillBuffer(0xEE, c.offset, c.length), c.status)
                << c.offset << "+" << c.length;
        for (size_t i = 0; i < 64; ++i) {
            // For a refused case this is false for every byte, so all 64 must still hold 0x11. For
            // {10, 20} it is true for bytes 10 to 29.
            const bool inside = c.status == 0 && i >= c.offset && i < c.offset + c.length;
            ASSERT_EQ(buffer->getData()[i], inside ? 0xEE : 0x11) << "byte " << i;
        }
    }
}

TEST_F(KyvAdvBufferTest, CopyBuffer_WhenSourceFitsOrNot_CopiesOrRefuses) {
    std::vector<uint8_t> bytes(48);
    // Values run from 1 to 48: none equals the zero fill, and no two are equal, so a shifted copy
    // shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        size_t length;
        size_t offset;
        int status;
    };
    // 16 + 48 = 64 ends exactly at the end of the buffer, 17 + 48 = 65 does not fit.
    const Case cases[] = {{48, 0, 0}, {48, 16, 0}, {48, 17, -EINVAL}, {0, 64, 0}, {1, 64, -EINVAL}};
    for (const Case& c : cases) {
        sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 64);
        buffer->fillBuffer(0);
        EXPECT_EQ(buffer->copyBuffer(bytes.data(), c.length, c.offset), c.status);
        for (size_t i = 0; i < 64; ++i) {
            const bool inside = c.status == 0 && i >= c.offset && i < c.offset + c.length;
            ASSERT_EQ(buffer->getData()[i], inside ? bytes[i - c.offset] : 0) << "byte " << i;
        }
    }

    // Copying from another buffer takes the size of the source: 16 bytes go into 32, but 32 into
    // 16 is refused rather than cut short.
    sp<KyvAdvBuffer> small = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 16);
    sp<KyvAdvBuffer> large = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, 32);
    small->fillBuffer(7);
    EXPECT_EQ(large->copyBuffer(small), 0);
    EXPECT_EQ(large->getData()[15], 7);
    EXPECT_EQ(small->copyBuffer(large), -EINVAL);
    EXPECT_EQ(large->copyBuffer(sp<KyvAdvBuffer>()), -EINVAL);
    EXPECT_EQ(large->copyBuffer(nullptr, 1, 0), -EINVAL);
}

TEST_F(KyvAdvBufferTest, Set2DParams_WhenLayoutFitsOrNot_StoresOrRefuses) {
    struct Case {
        int32_t width, height, stride;
        int status;
    };
    // The layout needs stride * height bytes out of 100: 10 * 10 just fits, 10 * 11 = 110 does
    // not. Stride 9 is refused for being less than the width 10, although 9 * 10 = 90 bytes would
    // fit.
    const Case cases[] = {
            {10, 10, 10, 0},  {8, 12, 8, 0},         {10, 10, 9, -EINVAL},
            {10, 11, 10, -EINVAL}, {-1, 1, 1, -EINVAL}, {1, -1, 1, -EINVAL},
    };
    for (const Case& c : cases) {
        sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_EXTERNAL, 100, 16);
        // A valid layout goes in first, so that a refused one has something to leave in place.
        ASSERT_EQ(buffer->set2DParams(4, 4, 4), 0);
        EXPECT_EQ(buffer->set2DParams(c.width, c.height, c.stride), c.status);
        int32_t w = 0, h = 0, s = 0;
        buffer->get2DParams(w, h, s);
        if (c.status == 0) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            EXPECT_EQ(s, c.stride);
        } else {
            EXPECT_EQ(w, 4);
            EXPECT_EQ(h, 4);
            EXPECT_EQ(s, 4);
        }
    }
}

TEST_F(KyvAdvBufferTest, WrapExternal_WhenMemoryGiven_UsesItWithoutCopying) {
    // The buffer only borrows these bytes, so the vector must outlive it and must not reallocate
    // while it is wrapped.
    std::vector<uint8_t> plane(256, 3);
    sp<KyvAdvBuffer> buffer = KyvAdvBuffer::wrapExternal(KYV_BUFFER_TYPE_EXTERNAL, plane.data(),
                                                         plane.size());
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->isExternal());
    EXPECT_EQ(buffer->getData(), plane.data());
    EXPECT_EQ(buffer->getSize(), 256u);
    buffer->fillBuffer(9, 100, 1);
    EXPECT_EQ(plane[100], 9);
    buffer.clear();
    EXPECT_EQ(plane[100], 9);  // the memory is still the application's

    // Unlike a failed allocation, null memory or a zero size gives no object at all.
    EXPECT_EQ(KyvAdvBuffer::wrapExternal(KYV_BUFFER_TYPE_EXTERNAL, nullptr, 16), nullptr);
    EXPECT_EQ(KyvAdvBuffer::wrapExternal(KYV_BUFFER_TYPE_EXTERNAL, plane.data(), 0), nullptr);
}

}  // namespace
}  // namespace kyv
