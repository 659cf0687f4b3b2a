// ammem: our ArcSoft base memory library (the MMem calls): plain allocations and memory managers over one block.
#pragma once

#include <cstdint>

#include "asvloffscreen.h"

// A memory manager carves allocations out of one block the caller owns
// (first fit, freed blocks joined with their free neighbours). A manager is
// used by one thread at a time.
extern "C" {

// From the manager mgr, or from the heap when mgr is null; null when no
// room is left or size is 0.
void* MMemAlloc(MHandle mgr, int64_t size);
// Gives back memory of MMemAlloc with the same mgr; null is ignored.
void MMemFree(MHandle mgr, void* memory);
// A manager over block (size bytes, kept by the caller until the manager is
// destroyed); null when the block is null or too small to hold one.
MHandle MMemMgrCreate(void* block, int64_t size);
void MMemMgrDestroy(MHandle mgr);

}  // extern "C"
