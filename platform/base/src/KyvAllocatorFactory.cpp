// KyvAllocatorFactory: pool of aligned memory blocks recycled by size, and the cache directory.
#define LOG_TAG "KyvAllocatorFactory"
#include "KyvAllocatorFactory.h"

#include <cstdlib>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "KyvLog.h"

namespace kyv {

namespace {

bool isPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

void freeAll(std::vector<uint8_t*>& blocks) {
    for (uint8_t* data : blocks) std::free(data);
    blocks.clear();
}

}  // namespace

// The process-wide pool. Blocks hold a shared reference to it, so it outlives
// every block even past the end of static destruction.
class KyvMemoryPool {
public:
    KyvMemoryPool() = default;
    KyvMemoryPool(const KyvMemoryPool&) = delete;
    KyvMemoryPool& operator=(const KyvMemoryPool&) = delete;

    ~KyvMemoryPool() {
        for (FreeBlock& block : mFree) std::free(block.data);
    }

    // Any thread. A block of the size and alignment, recycled when one is
    // free; null when the test limit is reached or the system has no memory.
    uint8_t* take(size_t size, size_t alignment, uint64_t& generation) {
        std::vector<uint8_t*> toFree;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mLimitForTesting != 0 && mLiveBytes + size > mLimitForTesting) return nullptr;
            generation = mGeneration;
            // Newest first: its pages are the most likely to be resident.
            for (auto it = mFree.rbegin(); it != mFree.rend(); ++it) {
                if (it->size == size && it->alignment == alignment) {
                    uint8_t* data = it->data;
                    // The list node is kept for the next give(): no allocation per block.
                    mSpareNodes.splice(mSpareNodes.end(), mFree, std::next(it).base());
                    mPooledBytes -= size;
                    mLiveBytes += size;
                    return data;
                }
            }
        }
        uint8_t* data = systemAllocate(size, alignment);
        if (data == nullptr) {
            // Memory is short: give the pool's free blocks back and retry once.
            {
                std::lock_guard<std::mutex> lock(mLock);
                for (FreeBlock& block : mFree) toFree.push_back(block.data);
                mFree.clear();
                mPooledBytes = 0;
            }
            if (toFree.empty()) return nullptr;
            freeAll(toFree);
            data = systemAllocate(size, alignment);
            if (data == nullptr) return nullptr;
        }
        std::lock_guard<std::mutex> lock(mLock);
        mLiveBytes += size;
        ++mSystemAllocations;
        generation = mGeneration;
        return data;
    }

    // Any thread. Takes a block back: kept for reuse when it is large enough,
    // of the current generation and fits under the bound; else freed.
    void give(uint8_t* data, size_t size, size_t alignment, uint64_t generation) {
        // A block not kept is freed after the lock without a list: small
        // blocks come back once a frame.
        uint8_t* notKept = nullptr;
        std::vector<uint8_t*> toFree;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mLiveBytes -= size;
            if (size < KyvAllocatorFactory::kPoolMinBlockSize || generation != mGeneration ||
                size > mMaxPooledBytes) {
                notKept = data;
            } else {
                if (mSpareNodes.empty()) {
                    mFree.push_back(FreeBlock{data, size, alignment});
                } else {
                    mSpareNodes.front() = FreeBlock{data, size, alignment};
                    mFree.splice(mFree.end(), mSpareNodes, mSpareNodes.begin());
                }
                mPooledBytes += size;
                while (mPooledBytes > mMaxPooledBytes && !mFree.empty()) {
                    toFree.push_back(mFree.front().data);
                    mPooledBytes -= mFree.front().size;
                    mFree.pop_front();
                }
            }
        }
        std::free(notKept);
        freeAll(toFree);
    }

    void destroyAll() {
        std::vector<uint8_t*> toFree;
        {
            std::lock_guard<std::mutex> lock(mLock);
            ++mGeneration;
            for (FreeBlock& block : mFree) toFree.push_back(block.data);
            mFree.clear();
            mPooledBytes = 0;
        }
        freeAll(toFree);
    }

    void setMaxPooledBytes(size_t bytes) {
        std::vector<uint8_t*> toFree;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mMaxPooledBytes = bytes;
            while (mPooledBytes > mMaxPooledBytes && !mFree.empty()) {
                toFree.push_back(mFree.front().data);
                mPooledBytes -= mFree.front().size;
                mFree.pop_front();
            }
        }
        freeAll(toFree);
    }

    size_t maxPooledBytes() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mMaxPooledBytes;
    }
    size_t pooledBytes() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mPooledBytes;
    }
    size_t liveBytes() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mLiveBytes;
    }
    uint64_t systemAllocations() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mSystemAllocations;
    }
    void setLimitForTesting(size_t limit) {
        std::lock_guard<std::mutex> lock(mLock);
        mLimitForTesting = limit;
    }
    void setCachePath(const std::string& path) {
        std::lock_guard<std::mutex> lock(mLock);
        mCachePath = path;
    }
    std::string cachePath() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mCachePath;
    }

private:
    struct FreeBlock {
        uint8_t* data;
        size_t size;
        size_t alignment;
    };

    static uint8_t* systemAllocate(size_t size, size_t alignment) {
        void* data = nullptr;
        if (posix_memalign(&data, alignment, size) != 0) return nullptr;
        return static_cast<uint8_t*>(data);
    }

    mutable std::mutex mLock;  // leaf lock; memory is freed outside it
    std::list<FreeBlock> mFree;  // oldest first
    std::list<FreeBlock> mSpareNodes;  // nodes of taken blocks, reused by give()
    size_t mPooledBytes = 0;
    size_t mLiveBytes = 0;
    size_t mMaxPooledBytes = 256u * 1024u * 1024u;
    size_t mLimitForTesting = 0;
    uint64_t mSystemAllocations = 0;
    uint64_t mGeneration = 1;
    std::string mCachePath;
};

namespace {

const std::shared_ptr<KyvMemoryPool>& memoryPool() {
    static const std::shared_ptr<KyvMemoryPool> sPool = std::make_shared<KyvMemoryPool>();
    return sPool;
}

}  // namespace

KyvAllocatorFactory::Block::~Block() { release(); }

KyvAllocatorFactory::Block::Block(Block&& other) noexcept
    : mData(std::exchange(other.mData, nullptr)),
      mSize(std::exchange(other.mSize, 0)),
      mAlignment(std::exchange(other.mAlignment, 0)),
      mGeneration(std::exchange(other.mGeneration, 0)),
      mPool(std::move(other.mPool)) {}

KyvAllocatorFactory::Block& KyvAllocatorFactory::Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        release();
        mData = std::exchange(other.mData, nullptr);
        mSize = std::exchange(other.mSize, 0);
        mAlignment = std::exchange(other.mAlignment, 0);
        mGeneration = std::exchange(other.mGeneration, 0);
        mPool = std::move(other.mPool);
    }
    return *this;
}

void KyvAllocatorFactory::Block::release() {
    if (mData != nullptr && mPool) mPool->give(mData, mSize, mAlignment, mGeneration);
    mData = nullptr;
    mSize = 0;
    mAlignment = 0;
    mPool.reset();
}

KyvAllocatorFactory::Block KyvAllocatorFactory::allocate(size_t size, size_t alignment) {
    Block block;
    if (alignment == 0) alignment = kDefaultAlignment;
    if (size == 0) return block;
    if (size > kMaxBlockSize || !isPowerOfTwo(alignment) || alignment > kMaxAlignment) {
        KYV_LOGE("%s: refused size=%zu alignment=%zu", __func__, size, alignment);
        return block;
    }
    // posix_memalign needs at least the alignment of a pointer.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    const std::shared_ptr<KyvMemoryPool>& pool = memoryPool();
    uint64_t generation = 0;
    uint8_t* data = pool->take(size, alignment, generation);
    if (data == nullptr) {
        KYV_LOGE("%s: out of memory, size=%zu", __func__, size);
        return block;
    }
    block.mData = data;
    block.mSize = size;
    block.mAlignment = alignment;
    block.mGeneration = generation;
    block.mPool = pool;
    return block;
}

void KyvAllocatorFactory::setCachePath(const std::string& path) { memoryPool()->setCachePath(path); }

std::string KyvAllocatorFactory::getCachePath() { return memoryPool()->cachePath(); }

void KyvAllocatorFactory::DestroyAllocators() { memoryPool()->destroyAll(); }

size_t KyvAllocatorFactory::getPooledBytes() { return memoryPool()->pooledBytes(); }

size_t KyvAllocatorFactory::getLiveBytes() { return memoryPool()->liveBytes(); }

uint64_t KyvAllocatorFactory::getSystemAllocationCount() { return memoryPool()->systemAllocations(); }

void KyvAllocatorFactory::setMaxPooledBytes(size_t bytes) { memoryPool()->setMaxPooledBytes(bytes); }

size_t KyvAllocatorFactory::getMaxPooledBytes() { return memoryPool()->maxPooledBytes(); }

void KyvAllocatorFactory::setMemoryLimitForTesting(size_t limit) {
    memoryPool()->setLimitForTesting(limit);
}

}  // namespace kyv
