// SuperResolutionMerge: quarter-pixel alignment, accumulation of resampled frames, average, crop and the sharpness score.
#include "SuperResolutionMerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "KyvImagingTranslation.h"
#include "KyvImagingVector.h"

namespace kyv::superres {
namespace {

constexpr int kWindow = 256;
constexpr int kRefineQuarters = 3;
constexpr int kBandRows = 32;

// Floor division and the non-negative remainder.
inline int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int floorMod(int a, int b) { return a - floorDiv(a, b) * b; }

// Squared difference over the window between the reference and the frame
// resampled at (qx, qy) quarters; indexes clamped.
uint64_t windowCost(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride, int width, int height,
                    int x0, int y0, int ww, int wh, int qx, int qy) {
    const int sx = floorDiv(qx, 4), fx = floorMod(qx, 4);
    const int sy = floorDiv(qy, 4), fy = floorMod(qy, 4);
    const int w00 = (4 - fx) * (4 - fy), w10 = fx * (4 - fy), w01 = (4 - fx) * fy, w11 = fx * fy;
    uint64_t cost = 0;
    for (int y = y0; y < y0 + wh; ++y) {
        const uint8_t* r0 = img + static_cast<ptrdiff_t>(std::clamp(y + sy, 0, height - 1)) * imgStride;
        const uint8_t* r1 = img + static_cast<ptrdiff_t>(std::clamp(y + sy + 1, 0, height - 1)) * imgStride;
        const uint8_t* rr = ref + static_cast<ptrdiff_t>(y) * refStride;
        for (int x = x0; x < x0 + ww; ++x) {
            const int a = std::clamp(x + sx, 0, width - 1), b = std::clamp(x + sx + 1, 0, width - 1);
            const int v = w00 * r0[a] + w10 * r0[b] + w01 * r1[a] + w11 * r1[b];
            const int d = 16 * rr[x] - v;
            cost += static_cast<uint64_t>(static_cast<int64_t>(d) * d);
        }
    }
    return cost;
}

// One row of sums gains the weighted source rows: row0/row1 are the
// clamped-and-padded source rows read at offset 0 and step (1 luma, 2 chroma).
KYV_IMAGING_CLONES
void addRow(const uint8_t* row0, const uint8_t* row1, int step, uint32_t* sum, int n, int w00, int w10, int w01,
            int w11) {
    for (int i = 0; i < n; ++i) {
        sum[i] += static_cast<uint32_t>(w00 * row0[i] + w10 * row0[i + step] + w01 * row1[i] + w11 * row1[i + step]);
    }
}

// The source row extended by clamping: out[s * step + k] =
// src[clamp(first + s) * step + k] for count samples.
void paddedRow(const uint8_t* src, int samples, int step, int first, uint8_t* out, int count) {
    const int lo = std::clamp(-first, 0, count);
    const int hi = std::clamp(samples - first, lo, count);
    for (int s = 0; s < lo; ++s) std::memcpy(out + s * step, src, static_cast<size_t>(step));
    if (hi > lo) std::memcpy(out + lo * step, src + (first + lo) * step, static_cast<size_t>(hi - lo) * step);
    for (int s = hi; s < count; ++s) std::memcpy(out + s * step, src + (samples - 1) * step, static_cast<size_t>(step));
}

// Adds one plane (luma step 1 or interleaved chroma step 2) at a shift of
// (qx, qy) / den samples.
bool addPlane(const uint8_t* src, int stride, uint32_t* sum, int samples, int rows, int step, int qx, int qy,
              int den, uint8_t* pad0, uint8_t* pad1, const std::atomic<int32_t>& cancel) {
    const int sx = floorDiv(qx, den), fx = floorMod(qx, den);
    const int sy = floorDiv(qy, den), fy = floorMod(qy, den);
    const int w00 = (den - fx) * (den - fy), w10 = fx * (den - fy), w01 = (den - fx) * fy, w11 = fx * fy;
    const int n = samples * step;
    for (int y = 0; y < rows; ++y) {
        if (y % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const uint8_t* s0 = src + static_cast<ptrdiff_t>(std::clamp(y + sy, 0, rows - 1)) * stride;
        const uint8_t* s1 = src + static_cast<ptrdiff_t>(std::clamp(y + sy + 1, 0, rows - 1)) * stride;
        paddedRow(s0, samples, step, sx, pad0, samples + 1);
        paddedRow(s1, samples, step, sx, pad1, samples + 1);
        addRow(pad0, pad1, step, sum + static_cast<ptrdiff_t>(y) * n, n, w00, w10, w01, w11);
    }
    return true;
}

}  // namespace

size_t alignWorkBytes(int width, int height) { return imaging::translationWorkBytes(width, height); }

bool alignQuarter(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride, int width, int height,
                  uint8_t* work, const std::atomic<int32_t>& cancel, QuarterShift& shift) {
    const imaging::Kyv_translation_t t =
            imaging::estimateTranslation(ref, refStride, img, imgStride, width, height, kMaxShift, work);
    const int ww = std::min(width, kWindow), wh = std::min(height, kWindow);
    const int x0 = (width - ww) / 2, y0 = (height - wh) / 2;
    QuarterShift best{4 * t.dx, 4 * t.dy};
    uint64_t bestCost = std::numeric_limits<uint64_t>::max();
    const QuarterShift centre = best;
    for (int qy = centre.qy - kRefineQuarters; qy <= centre.qy + kRefineQuarters; ++qy) {
        if (cancel.load(std::memory_order_relaxed) != 0) return false;
        for (int qx = centre.qx - kRefineQuarters; qx <= centre.qx + kRefineQuarters; ++qx) {
            const uint64_t cost = windowCost(ref, refStride, img, imgStride, width, height, x0, y0, ww, wh, qx, qy);
            if (cost < bestCost) {
                bestCost = cost;
                best = {qx, qy};
            }
        }
    }
    shift = best;
    return true;
}

size_t accumulateWorkBytes(int width) { return 2 * (static_cast<size_t>(width) + 4); }

bool accumulate(const uint8_t* y, int yStride, const uint8_t* uv, int uvStride, uint32_t* sumY, uint32_t* sumUV,
                int width, int height, QuarterShift shift, const std::atomic<int32_t>& cancel, uint8_t* work) {
    uint8_t* pad0 = work;
    uint8_t* pad1 = work + static_cast<size_t>(width) + 4;
    if (!addPlane(y, yStride, sumY, width, height, 1, shift.qx, shift.qy, 4, pad0, pad1, cancel)) return false;
    // Chroma samples are twice as far apart: the same shift is eighths of them.
    return addPlane(uv, uvStride, sumUV, width / 2, height / 2, 2, shift.qx, shift.qy, 8, pad0, pad1, cancel);
}

void average(const uint32_t* sumY, const uint32_t* sumUV, uint8_t* y, uint8_t* uv, int width, int height,
             int count) {
    const size_t lumaCount = static_cast<size_t>(width) * height;
    const uint32_t dy = 16u * static_cast<uint32_t>(count), duv = 64u * static_cast<uint32_t>(count);
    for (size_t i = 0; i < lumaCount; ++i) y[i] = static_cast<uint8_t>((sumY[i] + dy / 2) / dy);
    const size_t chromaCount = static_cast<size_t>(width) * (height / 2);
    for (size_t i = 0; i < chromaCount; ++i) uv[i] = static_cast<uint8_t>((sumUV[i] + duv / 2) / duv);
}

Crop centredCrop(int width, int height, double scale, int centreX, int centreY) {
    Crop c;
    c.width = std::clamp(2 * static_cast<int>(std::lround(width * scale / 2.0)), 2, width & ~1);
    c.height = std::clamp(2 * static_cast<int>(std::lround(height * scale / 2.0)), 2, height & ~1);
    c.left = std::clamp(centreX - c.width / 2, 0, width - c.width);
    c.top = std::clamp(centreY - c.height / 2, 0, height - c.height);
    return c;
}

bool splat(const uint8_t* y, int stride, int width, int height, QuarterShift shift, Crop crop, int outWidth,
           int outHeight, float* sum, float* weight, const std::atomic<int32_t>& cancel) {
    const double dx = shift.qx / 4.0, dy = shift.qy / 4.0;
    const double zx = static_cast<double>(outWidth) / crop.width, zy = static_cast<double>(outHeight) / crop.height;
    // Frame pixels whose place on the reference grid lies within a pixel of the crop.
    const int i0 = std::clamp(static_cast<int>(std::floor(crop.left - 1 + dx)), 0, width);
    const int i1 = std::clamp(static_cast<int>(std::ceil(crop.left + crop.width + 1 + dx)), 0, width);
    const int j0 = std::clamp(static_cast<int>(std::floor(crop.top - 1 + dy)), 0, height);
    const int j1 = std::clamp(static_cast<int>(std::ceil(crop.top + crop.height + 1 + dy)), 0, height);
    for (int j = j0; j < j1; ++j) {
        if ((j - j0) % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const double oy = (j - dy - crop.top + 0.5) * zy - 0.5;
        const int y0 = static_cast<int>(std::floor(oy));
        const float fy = static_cast<float>(oy - y0);
        const uint8_t* row = y + static_cast<ptrdiff_t>(j) * stride;
        for (int i = i0; i < i1; ++i) {
            const double ox = (i - dx - crop.left + 0.5) * zx - 0.5;
            const int x0 = static_cast<int>(std::floor(ox));
            const float fx = static_cast<float>(ox - x0);
            const float v = row[i];
            const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
            const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
            for (int k = 0; k < 4; ++k) {
                if (xs[k] < 0 || xs[k] >= outWidth || ys[k] < 0 || ys[k] >= outHeight) continue;
                const size_t at = static_cast<size_t>(ys[k]) * outWidth + xs[k];
                sum[at] += w[k] * v;
                weight[at] += w[k];
            }
        }
    }
    return true;
}

KYV_IMAGING_CLONES
void blendSplat(const float* sum, const float* weight, const uint8_t* prior, int priorStride, uint8_t* dst,
                int dstStride, int width, int height) {
    for (int r = 0; r < height; ++r) {
        const float* s = sum + static_cast<size_t>(r) * width;
        const float* w = weight + static_cast<size_t>(r) * width;
        const uint8_t* p = prior + static_cast<ptrdiff_t>(r) * priorStride;
        uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dstStride;
        for (int x = 0; x < width; ++x) {
            const float v = (s[x] + kPriorWeight * p[x]) / (w[x] + kPriorWeight);
            d[x] = static_cast<uint8_t>(std::min(255.0f, v + 0.5f));
        }
    }
}

KYV_IMAGING_CLONES
double gradientEnergy(const uint8_t* y, int stride, Crop crop) {
    uint64_t total = 0;
    for (int r = crop.top; r < crop.top + crop.height - 1; ++r) {
        const uint8_t* p = y + static_cast<ptrdiff_t>(r) * stride + crop.left;
        const uint8_t* q = p + stride;
        uint32_t row = 0;  // at most 2 x 255^2 x 4096 per row fits
        const int n = std::min(crop.width - 1, 4096);
        for (int x = 0; x < n; ++x) {
            const int gx = p[x + 1] - p[x];
            const int gy = q[x] - p[x];
            row += static_cast<uint32_t>(gx * gx + gy * gy);
        }
        total += row;
        for (int x = n; x < crop.width - 1; ++x) {
            const int gx = p[x + 1] - p[x];
            const int gy = q[x] - p[x];
            total += static_cast<uint64_t>(gx * gx + gy * gy);
        }
    }
    const double pixels = static_cast<double>(crop.width - 1) * (crop.height - 1);
    return pixels > 0 ? static_cast<double>(total) / pixels : 0.0;
}

}  // namespace kyv::superres
