// KyvQcSnpeWindow: window checks and grey reductions over an RGBA8888 image.
#include "KyvQcSnpeWindow.h"

#include <algorithm>

#include "KyvStatus.h"

// Describes a rectangle inside a larger RGBA image without copying pixels, and reduces it to grey
// values, either averaged over a square grid or one byte per pixel. make() does all the bounds
// checks once, and the reductions then walk the pixels without checking again, so they need a
// window that make() accepted.
#define LOG_TAG "KyvQcSnpeWindow"
#include "KyvLog.h"

namespace kyv {

int32_t KyvQcSnpeWindow::make(const sp<KyvAdvBuffer>& buffer, int32_t width, int32_t height, int32_t left,
                              int32_t top, int32_t stride, KyvQcSnpeWindow& out) {
    if (buffer == nullptr || buffer->getData() == nullptr) {
        KYV_LOGE("make: no input buffer");
        return KYV_OBJECT_MISSING;
    }
    // The sum is taken in 64 bits because left + width could overflow 32. A window wider than the
    // row would run on into the next one.
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || stride <= 0 ||
        static_cast<int64_t>(left) + width > stride) {
        KYV_LOGE("make: window %dx%d at (%d,%d) does not fit rows of %d pixels", width, height, left, top, stride);
        return KYV_INVALID_OPERATION;
    }
    // Pixels up to the window's last one, in 64 bits: a product of two values
    // below 2^32 and 2^31 cannot overflow.
    const uint64_t end = (static_cast<uint64_t>(top) + static_cast<uint64_t>(height) - 1u) *
                             static_cast<uint64_t>(stride) +
                         static_cast<uint64_t>(left) + static_cast<uint64_t>(width);
    // The last row needs pixels only up to the window's right edge, not a full stride. A 100 x 50
    // window at (10, 5) with stride 128 needs 54 * 128 + 110 = 7022 pixels.
    if (end > buffer->getSize() / 4u) {
        KYV_LOGE("make: window %dx%d at (%d,%d), stride %d, reaches pixel %llu of %zu", width, height, left, top,
                 stride, static_cast<unsigned long long>(end), buffer->getSize() / 4u);
        return KYV_INVALID_OPERATION;
    }
    // Only a pointer into the buffer is stored here, so the buffer's memory must outlive the
    // window.
    out.mBase = buffer->getData() + (static_cast<size_t>(top) * static_cast<size_t>(stride) + left) * 4u;
    out.mWidth = width;
    out.mHeight = height;
    out.mStride = stride;
    return KYV_OK;
}

void KyvQcSnpeWindow::gridAverage(int32_t side, float* out) const {
    for (int32_t j = 0; j < side; ++j) {
        // Cell edges come from the same formula on both sides, so cells meet without gaps when the
        // window is large enough: 10 rows over 4 cells split at 0, 2, 5, 7 and 10.
        const int32_t y0 = std::min(static_cast<int32_t>(int64_t(j) * mHeight / side), mHeight - 1);
        // Gives each cell at least one row. With fewer rows than cells, neighbours share rows, and
        // the pixel count below is never zero.
        const int32_t y1 = std::max(static_cast<int32_t>(int64_t(j + 1) * mHeight / side), y0 + 1);
        for (int32_t i = 0; i < side; ++i) {
            const int32_t x0 = std::min(static_cast<int32_t>(int64_t(i) * mWidth / side), mWidth - 1);
            const int32_t x1 = std::max(static_cast<int32_t>(int64_t(i + 1) * mWidth / side), x0 + 1);
            uint64_t sum = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t* p = pixel(x0, y);
                for (int32_t x = x0; x < x1; ++x, p += 4) sum += grey(p);
            }
            const uint64_t count = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
            out[j * side + i] = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
        }
    }
}

void KyvQcSnpeWindow::lumaPlane(std::vector<uint8_t>& out) const {
    // The output is packed at mWidth bytes a row, whatever the stride of the source.
    out.resize(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight));
    uint8_t* dst = out.data();
    for (int32_t y = 0; y < mHeight; ++y) {
        const uint8_t* p = pixel(0, y);
        for (int32_t x = 0; x < mWidth; ++x, p += 4) *dst++ = grey(p);
    }
}

}  // namespace kyv
