// KyvAdvBuffer: a reference-counted, aligned byte buffer of a type, with 2D parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "KyvAllocatorFactory.h"
#include "KyvBufferTypes.h"
#include "RefBase.h"

namespace kyv {

// Memory comes from KyvAllocatorFactory; getData() is null (and getSize() 0)
// when the memory could not be had, so callers test getData() after creating.
// Held by sp<KyvAdvBuffer>; the memory goes back to the pool with the last
// reference. The bytes may be read and written from any thread; the object's
// own state (2D parameters) is guarded by its mutex.
class KyvAdvBuffer : public RefBase {
public:
    // size bytes aligned to alignment (0: the default alignment).
    KyvAdvBuffer(KyvBufferType_e type, size_t size, size_t alignment = 0);

    // A buffer over memory it does not own (application planes). The memory
    // must outlive the buffer. Null when data is null or size is 0.
    static sp<KyvAdvBuffer> wrapExternal(KyvBufferType_e type, uint8_t* data, size_t size);

    KyvAdvBuffer(const KyvAdvBuffer&) = delete;
    KyvAdvBuffer& operator=(const KyvAdvBuffer&) = delete;

    uint8_t* getData() const { return mData; }
    size_t getSize() const { return mSize; }
    size_t getAlignment() const { return mAlignment; }
    KyvBufferType_e getType() const { return mType; }
    // True when the memory belongs to someone else (wrapExternal).
    bool isExternal() const { return mExternal; }

    // Any thread. Sets every byte (or length bytes from offset) to value.
    // Returns 0, or -EINVAL without memory or for a range past the end.
    int fillBuffer(uint8_t value);
    int fillBuffer(uint8_t value, size_t offset, size_t length);

    // Any thread. Copies length bytes of source to offset in this buffer; the
    // ranges must not overlap. Returns 0, or -EINVAL for a null source, no
    // memory or a range past the end.
    int copyBuffer(const void* source, size_t length, size_t offset = 0);
    // Copies all of source to the start of this buffer; -EINVAL when source is
    // missing, has no memory or is larger than this buffer.
    int copyBuffer(const sp<KyvAdvBuffer>& source);

    // Any thread. The 2D layout of the bytes (an image plane or a work image).
    // set2DParams returns 0, or -EINVAL (nothing stored) for a negative value,
    // a stride below the width or stride x height beyond the buffer.
    int set2DParams(int32_t width, int32_t height, int32_t stride);
    void get2DParams(int32_t& width, int32_t& height, int32_t& stride) const;

protected:
    ~KyvAdvBuffer() override;

private:
    struct ExternalKey {};

public:
    // Used by wrapExternal only (the key cannot be named outside).
    KyvAdvBuffer(ExternalKey, KyvBufferType_e type, uint8_t* data, size_t size);

private:
    const KyvBufferType_e mType;
    KyvAllocatorFactory::Block mBlock;
    uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mAlignment = 0;
    bool mExternal = false;

    mutable std::mutex mLock;  // leaf lock; guards the 2D parameters
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
};

}  // namespace kyv
