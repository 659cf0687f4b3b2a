// KyvImagingPyramid: Gaussian reduce and expand, reference loops and the row-wise forms.
#include "KyvImagingPyramid.h"

#include <algorithm>

#include "KyvImagingVector.h"

namespace kyv::imaging {
namespace {

constexpr float kReduce[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};

inline int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// One output row of the reduce from a column-filtered source row v (width
// samples): the horizontal pass.
KYV_IMAGING_CLONES
void reduceRow(const float* v, float* out, int width, int outWidth) {
    // Inner samples whose five taps lie inside the row.
    int x = 0;
    for (; x < outWidth && 2 * x - 2 < 0; ++x) {
        float s = 0.0f;
        for (int i = 0; i < 5; ++i) s += kReduce[i] * v[clampIndex(2 * x + i - 2, width)];
        out[x] = s;
    }
    const int innerEnd = std::max(x, (width - 3) / 2 + 1);  // 2x + 2 <= width - 1
    for (; x < std::min(innerEnd, outWidth); ++x) {
        const float* p = v + 2 * x - 2;
        float s = 0.0f;
        s += kReduce[0] * p[0];
        s += kReduce[1] * p[1];
        s += kReduce[2] * p[2];
        s += kReduce[3] * p[3];
        s += kReduce[4] * p[4];
        out[x] = s;
    }
    for (; x < outWidth; ++x) {
        float s = 0.0f;
        for (int i = 0; i < 5; ++i) s += kReduce[i] * v[clampIndex(2 * x + i - 2, width)];
        out[x] = s;
    }
}

KYV_IMAGING_CLONES
void columnPass(const float* const rows[5], float* v, int width) {
    for (int x = 0; x < width; ++x) {
        float s = 0.0f;
        s += kReduce[0] * rows[0][x];
        s += kReduce[1] * rows[1][x];
        s += kReduce[2] * rows[2][x];
        s += kReduce[3] * rows[3][x];
        s += kReduce[4] * rows[4][x];
        v[x] = s;
    }
}

// Expand along one axis: sample x of size samples from pyramidHalf(size).
inline float expandAt(const float* s, int stride, int x, int srcSize) {
    const int m = x / 2;
    if (x % 2 == 0) {
        const float a = s[static_cast<ptrdiff_t>(clampIndex(m - 1, srcSize)) * stride];
        const float b = s[static_cast<ptrdiff_t>(m) * stride];
        const float c = s[static_cast<ptrdiff_t>(clampIndex(m + 1, srcSize)) * stride];
        return (a + 6.0f * b + c) * 0.125f;
    }
    const float a = s[static_cast<ptrdiff_t>(m) * stride];
    const float b = s[static_cast<ptrdiff_t>(clampIndex(m + 1, srcSize)) * stride];
    return (a + b) * 0.5f;
}

// A source row expanded horizontally to dstWidth samples.
KYV_IMAGING_CLONES
void expandRow(const float* s, float* out, int dstWidth) {
    const int srcWidth = pyramidHalf(dstWidth);
    out[0] = expandAt(s, 1, 0, srcWidth);
    const int lastInner = srcWidth - 2;  // m + 1 <= srcWidth - 1 for odd, m - 1 >= 0 for even
    for (int m = 1; m <= lastInner; ++m) {
        out[2 * m] = (s[m - 1] + 6.0f * s[m] + s[m + 1]) * 0.125f;
        out[2 * m - 1] = (s[m - 1] + s[m]) * 0.5f;
    }
    for (int x = std::max(1, 2 * lastInner + 1); x < dstWidth; ++x) out[x] = expandAt(s, 1, x, srcWidth);
}

KYV_IMAGING_CLONES
void addRows2(const float* a, const float* b, float* dst, float scale, int width) {
    for (int x = 0; x < width; ++x) dst[x] += scale * ((a[x] + b[x]) * 0.5f);
}

KYV_IMAGING_CLONES
void addRows3(const float* a, const float* b, const float* c, float* dst, float scale, int width) {
    for (int x = 0; x < width; ++x) dst[x] += scale * ((a[x] + 6.0f * b[x] + c[x]) * 0.125f);
}

}  // namespace

void pyrDownRef(const float* src, int srcStride, float* dst, int dstStride, int width, int height) {
    const int outW = pyramidHalf(width);
    const int outH = pyramidHalf(height);
    for (int y = 0; y < outH; ++y) {
        for (int x = 0; x < outW; ++x) {
            float s = 0.0f;
            for (int i = 0; i < 5; ++i) {
                const int col = clampIndex(2 * x + i - 2, width);
                float v = 0.0f;
                for (int j = 0; j < 5; ++j) {
                    v += kReduce[j] * src[static_cast<ptrdiff_t>(clampIndex(2 * y + j - 2, height)) * srcStride + col];
                }
                s += kReduce[i] * v;
            }
            dst[static_cast<ptrdiff_t>(y) * dstStride + x] = s;
        }
    }
}

bool pyrDown(const float* src, int srcStride, float* dst, int dstStride, int width, int height,
             float* scratch, const Kyv_imagingCancel_t* cancel) {
    const int outW = pyramidHalf(width);
    const int outH = pyramidHalf(height);
    for (int y = 0; y < outH; ++y) {
        if (cancel != nullptr && cancel->dueAt(y)) return false;
        const float* rows[5];
        for (int j = 0; j < 5; ++j) {
            rows[j] = src + static_cast<ptrdiff_t>(clampIndex(2 * y + j - 2, height)) * srcStride;
        }
        columnPass(rows, scratch, width);
        reduceRow(scratch, dst + static_cast<ptrdiff_t>(y) * dstStride, width, outW);
    }
    return true;
}

void pyrUpRef(const float* src, int srcStride, float* dst, int dstStride, int dstWidth,
              int dstHeight, float scale) {
    const int srcW = pyramidHalf(dstWidth);
    const int srcH = pyramidHalf(dstHeight);
    for (int y = 0; y < dstHeight; ++y) {
        const int m = y / 2;
        for (int x = 0; x < dstWidth; ++x) {
            // Rows first: each needed source row expanded horizontally, then
            // the vertical interpolation of those values.
            float v;
            if (y % 2 == 0) {
                const float a = expandAt(src + static_cast<ptrdiff_t>(clampIndex(m - 1, srcH)) * srcStride, 1, x, srcW);
                const float b = expandAt(src + static_cast<ptrdiff_t>(m) * srcStride, 1, x, srcW);
                const float c = expandAt(src + static_cast<ptrdiff_t>(clampIndex(m + 1, srcH)) * srcStride, 1, x, srcW);
                v = (a + 6.0f * b + c) * 0.125f;
            } else {
                const float a = expandAt(src + static_cast<ptrdiff_t>(m) * srcStride, 1, x, srcW);
                const float b = expandAt(src + static_cast<ptrdiff_t>(clampIndex(m + 1, srcH)) * srcStride, 1, x, srcW);
                v = (a + b) * 0.5f;
            }
            dst[static_cast<ptrdiff_t>(y) * dstStride + x] += scale * v;
        }
    }
}

bool pyrUp(const float* src, int srcStride, float* dst, int dstStride, int dstWidth, int dstHeight,
           float scale, float* scratch, const Kyv_imagingCancel_t* cancel) {
    const int srcH = pyramidHalf(dstHeight);
    // A ring of three horizontally expanded source rows, slot r % 3 for row
    // r: the rows one output row needs (m - 1, m, m + 1) never share a slot.
    float* slots[3] = {scratch, scratch + dstWidth, scratch + 2 * static_cast<ptrdiff_t>(dstWidth)};
    int held[3] = {-1, -1, -1};
    auto row = [&](int r) -> const float* {
        r = clampIndex(r, srcH);
        const int slot = r % 3;
        if (held[slot] != r) {
            expandRow(src + static_cast<ptrdiff_t>(r) * srcStride, slots[slot], dstWidth);
            held[slot] = r;
        }
        return slots[slot];
    };
    for (int y = 0; y < dstHeight; ++y) {
        if (cancel != nullptr && cancel->dueAt(y)) return false;
        const int m = y / 2;
        float* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        if (y % 2 == 1) {
            const float* a = row(m);
            const float* b = row(m + 1);
            addRows2(a, b, out, scale, dstWidth);
        } else {
            const float* a = row(m - 1);
            const float* b = row(m);
            const float* c = row(m + 1);
            addRows3(a, b, c, out, scale, dstWidth);
        }
    }
    return true;
}

}  // namespace kyv::imaging
