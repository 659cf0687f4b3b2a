// ammem: heap allocations and first-fit memory managers over a caller's block.
#include "ammem.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Serves allocations from one block by walking its pieces from the lowest address. The manager
// record sits at the block's first aligned address and the pieces follow it, so the bookkeeping
// lives in the caller's memory. Allocation may split a piece and freeing joins it with free
// neighbours; both keep the piece sizes adding up to the range from begin to end, which every walk
// relies on to land on headers.
constexpr uint32_t kManagerMagic = 0x4D4D4752;  // "MMGR"
constexpr size_t kAlign = 64;

// Every piece of the block starts with this header; the pieces tile the
// block in address order.
struct alignas(kAlign) Piece {
    size_t bytes;  // of the piece, header included
    bool free;
};

struct alignas(kAlign) Manager {
    uint32_t magic;
    uint8_t* begin;  // first piece
    uint8_t* end;
};

Manager* managerOf(MHandle handle) {
    auto* m = static_cast<Manager*>(handle);
    return m != nullptr && m->magic == kManagerMagic ? m : nullptr;
}

Piece* pieceAt(uint8_t* p) { return reinterpret_cast<Piece*>(p); }

}  // namespace

extern "C" {

void* MMemAlloc(MHandle mgr, int64_t size) {
    if (size <= 0) return nullptr;
    if (mgr == nullptr) return std::malloc(static_cast<size_t>(size));
    Manager* m = managerOf(mgr);
    if (m == nullptr) return nullptr;
    // The size is rounded up to 64 and gains a 64-byte header: 100 becomes 128 + 64 = 192. Piece
    // sizes stay multiples of 64, which keeps headers and returned addresses aligned.
    const size_t need = sizeof(Piece) + ((static_cast<size_t>(size) + kAlign - 1) & ~(kAlign - 1));
    for (uint8_t* p = m->begin; p < m->end; p += pieceAt(p)->bytes) {
        Piece* piece = pieceAt(p);
        if (!piece->free || piece->bytes < need) continue;
        // A remainder without room for a header and 64 bytes stays part of this piece, so the
        // pieces still tile the block.
        if (piece->bytes - need >= sizeof(Piece) + kAlign) {
            Piece* rest = new (p + need) Piece{piece->bytes - need, true};
            (void)rest;
            piece->bytes = need;
        }
        piece->free = false;
        return p + sizeof(Piece);
    }
    return nullptr;
}

void MMemFree(MHandle mgr, void* memory) {
    if (memory == nullptr) return;
    if (mgr == nullptr) {
        std::free(memory);
        return;
    }
    Manager* m = managerOf(mgr);
    if (m == nullptr) return;
    uint8_t* target = static_cast<uint8_t*>(memory) - sizeof(Piece);
    // Walk in order so that the freed piece joins a free neighbour on
    // either side.
    Piece* previous = nullptr;
    for (uint8_t* p = m->begin; p < m->end; p += pieceAt(p)->bytes) {
        Piece* piece = pieceAt(p);
        if (p != target) {
            previous = piece;
            continue;
        }
        if (piece->free) return;  // freed twice: ignored
        piece->free = true;
        uint8_t* next = p + piece->bytes;
        // The next piece is added first, so that a free previous piece then takes over both sizes.
        if (next < m->end && pieceAt(next)->free) piece->bytes += pieceAt(next)->bytes;
        if (previous != nullptr && previous->free) previous->bytes += piece->bytes;
        return;
    }
}

MHandle MMemMgrCreate(void* block, int64_t size) {
    if (block == nullptr || size <= 0) return nullptr;
    auto* start = static_cast<uint8_t*>(block);
    // An address 16 past a boundary skips 48; the outer remainder turns 64 into 0 for an aligned
    // block.
    const size_t skip = (kAlign - reinterpret_cast<uintptr_t>(start) % kAlign) % kAlign;
    if (static_cast<size_t>(size) < skip + sizeof(Manager) + sizeof(Piece) + kAlign) return nullptr;
    uint8_t* base = start + skip;
    const size_t usable = (static_cast<size_t>(size) - skip - sizeof(Manager)) & ~(kAlign - 1);
    auto* m = new (base) Manager{kManagerMagic, base + sizeof(Manager), base + sizeof(Manager) + usable};
    new (m->begin) Piece{usable, true};
    return m;
}

void MMemMgrDestroy(MHandle mgr) {
    Manager* m = managerOf(mgr);
    if (m != nullptr) m->magic = 0;
}

}  // extern "C"
