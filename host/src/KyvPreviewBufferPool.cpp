// KyvPreviewBufferPool: buffers over memory of the host's own, handed out again only when no one else holds them.
#include "KyvPreviewBufferPool.h"

#include <cstring>
#include <memory>

#include "KyvBufferTypes.h"

// Hands out NV12 buffers of one fixed size and reuses them by looking at their reference counts.
// The pool keeps a strong reference to each buffer it makes, so users give one back simply by
// dropping theirs; there is no release call. acquire without arguments finds or makes a buffer,
// and the one taking a frame fills such a buffer with a copy of the pixels. The lock covers the
// list only, not the pixels.
#define LOG_TAG "KyvPreviewBufferPool"
#include "KyvLog.h"

namespace kyv {

namespace {

// A buffer with its planes in memory it owns.
class HostPreviewBuffer : public Kyv_preview_bufferinfo_t {
public:
    // Both planes lie in one block, chroma straight after luma, with no padding between rows:
    // 640x480 takes 307200 bytes of luma and 153600 of chroma, 460800 in all. The plane pointers
    // are valid as long as this object lives.
    HostPreviewBuffer(int32_t width, int32_t height)
        : mMemory(std::make_unique<uint8_t[]>(static_cast<size_t>(width) * height +
                                              static_cast<size_t>(width) * ((height + 1) / 2))) {
        colorSpace = KYV_COLOR_SPACE_NV12;
        luma = {mMemory.get(), width, height, width};
        chroma = {mMemory.get() + static_cast<size_t>(width) * height, width, (height + 1) / 2, width};
        size = static_cast<uint64_t>(width) * height + static_cast<uint64_t>(width) * ((height + 1) / 2);
    }

private:
    std::unique_ptr<uint8_t[]> mMemory;
};

}  // namespace

KyvPreviewBufferPool::KyvPreviewBufferPool(int32_t width, int32_t height) : mWidth(width), mHeight(height) {}

size_t KyvPreviewBufferPool::size() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mBuffers.size();
}

sp<Kyv_preview_bufferinfo_t> KyvPreviewBufferPool::acquire() {
    // One chroma pair covers 2x2 pixels, so odd sizes are refused along with empty ones.
    if (mWidth <= 0 || mHeight <= 0 || mWidth % 2 != 0 || mHeight % 2 != 0) {
        KYV_LOGE("%s: bad size %dx%d", __func__, mWidth, mHeight);
        return nullptr;
    }
    sp<Kyv_preview_bufferinfo_t> buffer;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const sp<Kyv_preview_bufferinfo_t>& candidate : mBuffers) {
            // Only the pool holds it: no frame of the engine is over it any more.
            if (candidate->getStrongCount() == 1) {
                // Taking this reference under the lock raises the count to 2, so another thread
                // calling acquire passes the buffer over.
                buffer = candidate;
                break;
            }
        }
        if (buffer == nullptr) {
            buffer = sp<HostPreviewBuffer>::make(mWidth, mHeight);
            mBuffers.push_back(buffer);
        }
    }
    buffer->timestamp = 0;
    buffer->displayedTimestamp = 0;
    buffer->crop = Kyv_Rect_t{0, 0, mWidth, mHeight, mWidth, mHeight};
    return buffer;
}

sp<Kyv_preview_bufferinfo_t> KyvPreviewBufferPool::acquire(const sp<KyvPixelFrameData>& frame, int64_t timestamp) {
    // The size is compared before the frame is mapped, so a frame of the wrong size is never
    // mapped here.
    if (frame == nullptr || frame->getWidth() != mWidth || frame->getHeight() != mHeight ||
        frame->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: frame does not fit %dx%d", __func__, mWidth, mHeight);
        return nullptr;
    }
    sp<Kyv_preview_bufferinfo_t> buffer = acquire();
    if (buffer == nullptr) return nullptr;
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    const int32_t stride = frame->getStride();
    // Rows are copied one at a time because the strides may differ: with width 640 and a frame
    // stride of 704, row 2 goes from offset 1408 to offset 1280.
    for (int32_t row = 0; row < mHeight; ++row) {
        std::memcpy(buffer->luma.data + static_cast<size_t>(row) * buffer->luma.stride,
                    luma->getData() + static_cast<size_t>(row) * stride, static_cast<size_t>(mWidth));
    }
    if (chroma != nullptr) {
        for (int32_t row = 0; row < buffer->chroma.height; ++row) {
            std::memcpy(buffer->chroma.data + static_cast<size_t>(row) * buffer->chroma.stride,
                        chroma->getData() + static_cast<size_t>(row) * stride, static_cast<size_t>(mWidth));
        }
    }
    // This has to follow acquire, which sets the timestamp to 0.
    buffer->timestamp = timestamp;
    return buffer;
}

}  // namespace kyv
