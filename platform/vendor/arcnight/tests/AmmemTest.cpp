// Tests of the memory managers: pieces inside the block, aligned and apart; freed pieces joined; the heap without a manager.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ammem.h"

namespace {

// Exercises the allocator through its public calls only, on blocks of 65536 bytes held by vectors.
// The tests cover where pieces lie and whether they overlap, whether freed pieces join into one
// large enough for a big request, and what happens with no manager, no block or a block that is
// too small. Filling each piece with its own byte value makes an overlap show up when all are read
// back.
TEST(Ammem, MMemAlloc_WhenManagerServesPieces_TheyLieInTheBlockAlignedAndApart) {
    std::vector<uint8_t> block(1 << 16);
    MHandle mgr = MMemMgrCreate(block.data(), static_cast<int64_t>(block.size()));
    ASSERT_NE(mgr, nullptr);
    std::vector<uint8_t*> pieces;
    for (int64_t size : {1, 100, 64, 3000, 17}) {
        auto* p = static_cast<uint8_t*>(MMemAlloc(mgr, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        EXPECT_GE(p, block.data());
        EXPECT_LE(p + size, block.data() + block.size());
        std::memset(p, static_cast<int>(size), static_cast<size_t>(size));
        pieces.push_back(p);
    }
    // Each piece kept what was written into it: none overlaps another.
    const int64_t sizes[] = {1, 100, 64, 3000, 17};
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The cast matches what memset stored: 3000 is kept as its low byte, 184.
        for (int64_t k = 0; k < sizes[i]; ++k) ASSERT_EQ(pieces[i][k], static_cast<uint8_t>(sizes[i]));
    }
    EXPECT_EQ(MMemAlloc(mgr, 1 << 16), nullptr);  // larger than what is left
    EXPECT_EQ(MMemAlloc(mgr, 0), nullptr);
    MMemMgrDestroy(mgr);
}

TEST(Ammem, MMemFree_WhenEveryPieceIsFreedInAnyOrder_TheWholeBlockServesAgain) {
    std::vector<uint8_t> block(1 << 16);
    MHandle mgr = MMemMgrCreate(block.data(), static_cast<int64_t>(block.size()));
    ASSERT_NE(mgr, nullptr);
    const int64_t big = 60000;
    void* whole = MMemAlloc(mgr, big);
    ASSERT_NE(whole, nullptr);
    MMemFree(mgr, whole);
    void* a = MMemAlloc(mgr, 10000);
    void* b = MMemAlloc(mgr, 10000);
    void* c = MMemAlloc(mgr, 10000);
    ASSERT_TRUE(a && b && c);
    // Each 10000 takes 10048 + 64 = 10112 bytes, so three leave about 35000, too little for 60000.
    EXPECT_EQ(MMemAlloc(mgr, big), nullptr);
    MMemFree(mgr, b);
    MMemFree(mgr, a);
    MMemFree(mgr, a);  // a second free is ignored
    // Here c joins the free rest behind it and the joined a and b before it, which makes the block
    // one piece again.
    MMemFree(mgr, c);
    EXPECT_NE(MMemAlloc(mgr, big), nullptr);
    MMemMgrDestroy(mgr);
}

TEST(Ammem, MMemAlloc_WhenNoManagerOrNoBlock_UsesTheHeapOrRefuses) {
    void* p = MMemAlloc(nullptr, 1000);
    ASSERT_NE(p, nullptr);
    MMemFree(nullptr, p);
    EXPECT_EQ(MMemMgrCreate(nullptr, 1000), nullptr);
    // Even an aligned block needs 192 bytes: the manager, one header and 64 to hand out.
    uint8_t tiny[64];
    EXPECT_EQ(MMemMgrCreate(tiny, sizeof(tiny)), nullptr);
}

}  // namespace
