// KyvQcSnpeWindow: a checked execution window of an RGBA8888 image, with the reductions the networks read.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvAdvBuffer.h"
#include "StrongPointer.h"

namespace kyv {

// The window borrows the buffer's bytes: it lives no longer than the call
// that made it, which holds the buffer.
class KyvQcSnpeWindow {
public:
    // Checks the window (left, top, width, height) of buffer, rows stride
    // pixels apart: KYV_OK and out set, KYV_OBJECT_MISSING without buffer
    // memory, KYV_INVALID_OPERATION for a side <= 0, a negative offset or
    // stride, left + width beyond the stride, or a last row past the
    // buffer's end. One error line on refusal.
    static int32_t make(const sp<KyvAdvBuffer>& buffer, int32_t width, int32_t height, int32_t left, int32_t top,
                        int32_t stride, KyvQcSnpeWindow& out);

    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }
    // The first byte (R) of the window's pixel (x, y).
    const uint8_t* pixel(int32_t x, int32_t y) const {
        return mBase + (static_cast<size_t>(y) * static_cast<size_t>(mStride) + static_cast<size_t>(x)) * 4u;
    }
    // BT.601 luma of an RGBA pixel, equal to the value of a grey pixel.
    static uint8_t grey(const uint8_t* rgba) {
        return static_cast<uint8_t>((77u * rgba[0] + 150u * rgba[1] + 29u * rgba[2] + 128u) >> 8);
    }

    // Mean grey of each cell of a side x side grid over the window, row by
    // row; cell (i, j) spans columns [i W / side, (i + 1) W / side) and at
    // least one column (rows alike). side >= 1; out holds side x side values.
    void gridAverage(int32_t side, float* out) const;
    // The window's grey plane, width x height bytes, rows width apart.
    void lumaPlane(std::vector<uint8_t>& out) const;

private:
    const uint8_t* mBase = nullptr;  // pixel (0, 0) of the window
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;  // pixels
};

}  // namespace kyv
