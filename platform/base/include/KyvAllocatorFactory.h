// KyvAllocatorFactory: the process-wide pool behind every buffer, and the cache directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kyv {

class KyvMemoryPool;

// Aligned memory for buffers. Freed blocks of 64 KiB and more are kept and
// handed out again for the next request of the same size and alignment, so a
// capture that allocates one large frame after another reuses memory that is
// already mapped instead of faulting it in again. The pool keeps at most
// getMaxPooledBytes() of free memory; the oldest free blocks go first.
//
// All functions: any thread.
class KyvAllocatorFactory {
public:
    // Alignment used when a caller passes 0.
    static constexpr size_t kDefaultAlignment = 64;
    // Largest alignment accepted.
    static constexpr size_t kMaxAlignment = 4096;
    // Blocks below this size are not kept on release.
    static constexpr size_t kPoolMinBlockSize = 64 * 1024;
    // Largest single request accepted (2 GiB - 1).
    static constexpr size_t kMaxBlockSize = 0x7FFFFFFF;

    // One block of memory, owned by the holder; returned to the pool (or freed)
    // when destroyed. Move-only.
    class Block {
    public:
        Block() = default;
        ~Block();
        Block(Block&& other) noexcept;
        Block& operator=(Block&& other) noexcept;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        uint8_t* data() const { return mData; }
        size_t size() const { return mSize; }
        size_t alignment() const { return mAlignment; }

    private:
        friend class KyvAllocatorFactory;
        friend class KyvMemoryPool;
        void release();

        uint8_t* mData = nullptr;
        size_t mSize = 0;
        size_t mAlignment = 0;
        uint64_t mGeneration = 0;
        std::shared_ptr<KyvMemoryPool> mPool;
    };

    // A block of size bytes aligned to alignment (0: kDefaultAlignment). The
    // block is empty (data() null) when size is 0, above kMaxBlockSize, the
    // alignment is not a power of two up to kMaxAlignment, or memory is short.
    // The contents of a recycled block are not cleared.
    static Block allocate(size_t size, size_t alignment);

    // Directory for frame caches (the host's cache directory).
    static void setCachePath(const std::string& path);
    static std::string getCachePath();

    // Frees every free block of the pool. Blocks still held (by frames that
    // live on) stay valid; they are freed, not pooled, when released.
    static void DestroyAllocators();

    // Figures of the pool: bytes of free blocks kept, bytes held by callers,
    // and the number of blocks taken from the system so far.
    static size_t getPooledBytes();
    static size_t getLiveBytes();
    static uint64_t getSystemAllocationCount();

    // Upper bound of free memory the pool keeps (default 256 MiB).
    static void setMaxPooledBytes(size_t bytes);
    static size_t getMaxPooledBytes();

    // Tests: makes allocate() fail once the bytes held by callers would exceed
    // limit (0: no limit), as when memory is short.
    static void setMemoryLimitForTesting(size_t limit);
};

}  // namespace kyv
