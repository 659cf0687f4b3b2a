// KyvPreviewBufferPool: the host's NV12 preview buffers, lent to the preview entry point and reused once the engine let go of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "KyvPixelFrameData.h"
#include "Kyv_preview_bufferinfo_t.h"
#include "StrongPointer.h"

namespace kyv {

// Buffers of one size (NV12, stride = width). The pool keeps one reference
// to each; acquire hands out a buffer whose only other holder went away (the
// engine's frames over it, in the ring and the frame history, included), or
// makes a new one. Any thread.
class KyvPreviewBufferPool {
public:
    // width, height: even sizes above 0.
    KyvPreviewBufferPool(int32_t width, int32_t height);
    KyvPreviewBufferPool(const KyvPreviewBufferPool&) = delete;
    KyvPreviewBufferPool& operator=(const KyvPreviewBufferPool&) = delete;

    // A free buffer, its values reset (timestamp and displayed timestamp 0,
    // the whole picture as crop); null for a bad size.
    sp<Kyv_preview_bufferinfo_t> acquire();
    // A free buffer holding frame's pixels (same size) at timestamp.
    sp<Kyv_preview_bufferinfo_t> acquire(const sp<KyvPixelFrameData>& frame, int64_t timestamp);

    // Buffers made so far.
    size_t size() const;
    int32_t getWidth() const { return mWidth; }
    int32_t getHeight() const { return mHeight; }

private:
    const int32_t mWidth;
    const int32_t mHeight;
    mutable std::mutex mLock;  // leaf lock over mBuffers
    std::vector<sp<Kyv_preview_bufferinfo_t>> mBuffers;
};

}  // namespace kyv
