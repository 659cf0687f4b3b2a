// KyvAdvBuffer: typed aligned buffer over pooled or external memory.
#define LOG_TAG "KyvAdvBuffer"
#include "KyvAdvBuffer.h"

#include <cerrno>
#include <cstring>

#include "KyvLog.h"

namespace kyv {

// Presents one run of bytes, either pool memory owned through mBlock or a caller's own memory, as
// a typed buffer. Both kinds end up in mData and mSize, so the fill, copy and 2D calls need not
// ask which one they have. Fills, copies and 2D settings are checked against mSize first, and a
// refused call returns -EINVAL and changes nothing. The 2D geometry is set and read under mLock,
// while fills and copies take no lock, so callers must order those themselves.
KyvAdvBuffer::KyvAdvBuffer(KyvBufferType_e type, size_t size, size_t alignment)
    : mType(type), mBlock(KyvAllocatorFactory::allocate(size, alignment)) {
    mData = mBlock.data();
    mSize = mBlock.size();
    mAlignment = mBlock.alignment();
}

KyvAdvBuffer::KyvAdvBuffer(ExternalKey, KyvBufferType_e type, uint8_t* data, size_t size)
    : mType(type), mData(data), mSize(size), mExternal(true) {}

// A pooled block goes back through mBlock's destructor. Wrapped memory is not freed here, so its
// owner must keep it valid while this buffer is in use.
KyvAdvBuffer::~KyvAdvBuffer() = default;

sp<KyvAdvBuffer> KyvAdvBuffer::wrapExternal(KyvBufferType_e type, uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) {
        KYV_LOGE("%s: no memory to wrap (data=%p size=%zu)", __func__, static_cast<void*>(data),
                 size);
        return nullptr;
    }
    return sp<KyvAdvBuffer>::make(ExternalKey{}, type, data, size);
}

int KyvAdvBuffer::fillBuffer(uint8_t value) { return fillBuffer(value, 0, mSize); }

int KyvAdvBuffer::fillBuffer(uint8_t value, size_t offset, size_t length) {
    // Testing offset first keeps mSize - offset from wrapping, and no sum can overflow. With 100
    // bytes, offset 90 and length 20, 20 > 10 is refused.
    if (mData == nullptr || offset > mSize || length > mSize - offset) {
        KYV_LOGE("%s: range %zu+%zu outside buffer of %zu bytes", __func__, offset, length, mSize);
        return -EINVAL;
    }
    std::memset(mData + offset, value, length);
    return 0;
}

int KyvAdvBuffer::copyBuffer(const void* source, size_t length, size_t offset) {
    if (source == nullptr || mData == nullptr || offset > mSize || length > mSize - offset) {
        KYV_LOGE("%s: cannot copy %zu bytes to offset %zu of a buffer of %zu bytes", __func__,
                 length, offset, mSize);
        return -EINVAL;
    }
    if (length != 0) std::memcpy(mData + offset, source, length);
    return 0;
}

int KyvAdvBuffer::copyBuffer(const sp<KyvAdvBuffer>& source) {
    if (source == nullptr || source->getData() == nullptr) {
        KYV_LOGE("%s: missing source", __func__);
        return -EINVAL;
    }
    // memcpy must not be given overlapping ranges, so a self-copy ends here.
    if (source.get() == this) return 0;
    // A larger source is refused, not cut short; a smaller one leaves the tail unchanged.
    return copyBuffer(source->getData(), source->getSize(), 0);
}

int KyvAdvBuffer::set2DParams(int32_t width, int32_t height, int32_t stride) {
    // The signs are settled before the casts, where -1 would turn into a huge number. A stride of
    // 128 over 50 rows needs 6400 bytes.
    if (width < 0 || height < 0 || stride < width ||
        static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > mSize) {
        KYV_LOGE("%s: %dx%d stride %d does not fit %zu bytes", __func__, width, height, stride,
                 mSize);
        return -EINVAL;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mWidth = width;
    mHeight = height;
    mStride = stride;
    return 0;
}

void KyvAdvBuffer::get2DParams(int32_t& width, int32_t& height, int32_t& stride) const {
    std::lock_guard<std::mutex> lock(mLock);
    width = mWidth;
    height = mHeight;
    stride = mStride;
}

}  // namespace kyv
