// Tests of KyvAllocatorFactory: recycling by size, refusals, alignment, release at stop.
#include "KyvAllocatorFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kyv {
namespace {

// Checks the allocator through its static counters of live bytes, pooled bytes and system
// allocations. A Block gives its memory back when it is destroyed or assigned over, so the tests
// use inner scopes and assignments to choose the moment of release. All this state is shared by
// the process, and the fixture therefore empties the pool around each test and restores the limit
// and the bound afterwards. The frame size used for recycling comes to 18,000,000 bytes.
constexpr size_t kFrameBytes = 4000 * 3000 * 3 / 2;  // one 12-megapixel NV12 frame

class KyvAllocatorFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { KyvAllocatorFactory::DestroyAllocators(); }
    void TearDown() override {
        KyvAllocatorFactory::setMemoryLimitForTesting(0);
        // The bound test lowers this to 3 MiB; without the reset, later tests would find that an
        // 18,000,000 byte frame is not kept.
        KyvAllocatorFactory::setMaxPooledBytes(256u * 1024u * 1024u);
        KyvAllocatorFactory::DestroyAllocators();
    }
};

TEST_F(KyvAllocatorFactoryTest, Allocate_WhenSameSizeReleased_ReusesBlockWithoutSystemAllocation) {
    uint8_t* first = nullptr;
    {
        KyvAllocatorFactory::Block block = KyvAllocatorFactory::allocate(kFrameBytes, 0);
        ASSERT_NE(block.data(), nullptr);
        std::memset(block.data(), 0x5A, block.size());  // fault the pages in once
        first = block.data();
    }
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), kFrameBytes);
    // Only the difference from this count is checked, so allocations made before do not matter.
    const uint64_t systemBefore = KyvAllocatorFactory::getSystemAllocationCount();

    for (int frame = 0; frame < 5; ++frame) {
        KyvAllocatorFactory::Block block = KyvAllocatorFactory::allocate(kFrameBytes, 0);
        // The same address shows that the pooled block came back. It moves from the pooled to the
        // live count while held, and returns to the pool at the end of each round.
        EXPECT_EQ(block.data(), first);
        EXPECT_EQ(KyvAllocatorFactory::getLiveBytes(), kFrameBytes);
        EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 0u);
    }
    EXPECT_EQ(KyvAllocatorFactory::getSystemAllocationCount(), systemBefore);

    // Another size is not served from the pooled block.
    KyvAllocatorFactory::Block other = KyvAllocatorFactory::allocate(kFrameBytes / 2, 0);
    // 9,000,000 bytes would fit inside the pooled block, yet that block stays in the pool whole
    // and the system is asked once more.
    EXPECT_NE(other.data(), nullptr);
    EXPECT_EQ(KyvAllocatorFactory::getSystemAllocationCount(), systemBefore + 1);
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), kFrameBytes);
}

TEST_F(KyvAllocatorFactoryTest, Allocate_WhenArgumentsRefused_ReturnsEmptyBlock) {
    struct Case {
        const char* what;
        size_t size;
        size_t alignment;
    };
    // Each row breaks one rule on its own: the bad alignments come with a valid size, and the bad
    // sizes with alignment 0, which asks for the default.
    const Case cases[] = {
            {"zero size", 0, 0},
            {"beyond the largest block", KyvAllocatorFactory::kMaxBlockSize + 1, 0},
            {"size of a negative int", static_cast<size_t>(-1), 0},
            {"alignment not a power of two", 1024, 48},
            {"alignment above the largest", 1024, KyvAllocatorFactory::kMaxAlignment * 2},
    };
    for (const Case& c : cases) {
        KyvAllocatorFactory::Block block = KyvAllocatorFactory::allocate(c.size, c.alignment);
        EXPECT_EQ(block.data(), nullptr) << c.what;
        EXPECT_EQ(block.size(), 0u) << c.what;
    }
    // Refused requests must not be counted as live.
    EXPECT_EQ(KyvAllocatorFactory::getLiveBytes(), 0u);
}

TEST_F(KyvAllocatorFactoryTest, Allocate_WhenAlignmentGiven_DataIsAligned) {
    struct Case {
        size_t size;
        size_t alignment;
        size_t expected;
    };
    // An alignment of 1 must still give pointer alignment. The last row pairs an alignment of 128
    // with a size that is no multiple of it.
    const Case cases[] = {
            {100, 0, KyvAllocatorFactory::kDefaultAlignment},
            {100, 1, sizeof(void*)},
            {100, 16, 16},
            {1 << 20, 4096, 4096},
            {(1 << 20) + 3, 128, 128},
    };
    for (const Case& c : cases) {
        KyvAllocatorFactory::Block block = KyvAllocatorFactory::allocate(c.size, c.alignment);
        ASSERT_NE(block.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % c.expected, 0u)
                << "size " << c.size << " alignment " << c.alignment;
        // Writing up to size() would touch memory outside the allocation if the block were shorter
        // than it claims.
        std::memset(block.data(), 1, block.size());
    }
}

TEST_F(KyvAllocatorFactoryTest, DestroyAllocators_WhenBlocksStillHeld_FreesPoolAndHeldBlocksStayValid) {
    KyvAllocatorFactory::Block held = KyvAllocatorFactory::allocate(1 << 20, 0);
    ASSERT_NE(held.data(), nullptr);
    { KyvAllocatorFactory::Block released = KyvAllocatorFactory::allocate(1 << 20, 0); }
    // Only the released block counts as pooled; the one still held is live.
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 1u << 20);

    KyvAllocatorFactory::DestroyAllocators();
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 0u);
    std::memset(held.data(), 0x33, held.size());  // still ours (ASan would object otherwise)
    EXPECT_EQ(held.data()[held.size() - 1], 0x33);

    // A block from before the stop is freed on release, not kept.
    held = KyvAllocatorFactory::Block();
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 0u);
    EXPECT_EQ(KyvAllocatorFactory::getLiveBytes(), 0u);
}

TEST_F(KyvAllocatorFactoryTest, Release_WhenPoolBoundReached_OldestFreeBlocksAreFreed) {
    KyvAllocatorFactory::setMaxPooledBytes(3u << 20);
    std::vector<KyvAllocatorFactory::Block> blocks;
    for (size_t mb = 1; mb <= 3; ++mb) blocks.push_back(KyvAllocatorFactory::allocate(mb << 20, 0));
    blocks.clear();  // 1, 2 then 3 MiB released: only the newest fits
    // The three blocks add up to 6 MiB, so some have to go. A total equal to the bound is allowed.
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 3u << 20);

    // A block larger than the bound is never kept.
    { KyvAllocatorFactory::Block big = KyvAllocatorFactory::allocate(4u << 20, 0); }
    // The oversized block is also not allowed to push out what the pool already holds.
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 3u << 20);

    // Small blocks are not pooled at all.
    { KyvAllocatorFactory::Block small = KyvAllocatorFactory::allocate(192, 0); }
    // The pool stands at its bound, so keeping even 192 bytes would have forced an older block out
    // and changed this total.
    EXPECT_EQ(KyvAllocatorFactory::getPooledBytes(), 3u << 20);
}

TEST_F(KyvAllocatorFactoryTest, Allocate_WhenMemoryShort_ReturnsEmptyBlock) {
    KyvAllocatorFactory::setMemoryLimitForTesting(2u << 20);
    KyvAllocatorFactory::Block first = KyvAllocatorFactory::allocate(1u << 20, 0);
    EXPECT_NE(first.data(), nullptr);
    // 3 << 19 is 1.5 MiB; with the 1 MiB still held that makes 2.5 MiB, over the limit of 2 MiB.
    KyvAllocatorFactory::Block second = KyvAllocatorFactory::allocate(3u << 19, 0);
    EXPECT_EQ(second.data(), nullptr);
    first = KyvAllocatorFactory::Block();
    // The same request succeeds once the first block is released, so memory that is merely pooled
    // must not stand in its way.
    KyvAllocatorFactory::Block third = KyvAllocatorFactory::allocate(3u << 19, 0);
    EXPECT_NE(third.data(), nullptr);
}

TEST_F(KyvAllocatorFactoryTest, SetCachePath_ThenGetCachePath_ReturnsIt) {
    KyvAllocatorFactory::setCachePath("/data/user/0/app/cache");
    EXPECT_EQ(KyvAllocatorFactory::getCachePath(), "/data/user/0/app/cache");
    // TearDown does not touch the path, which is shared by the process, so the test resets it
    // itself.
    KyvAllocatorFactory::setCachePath("");
}

}  // namespace
}  // namespace kyv
