// KyvQuorinFrameMetaData: per-frame luma statistics (mean and deviation, Sobel, frame difference, grid cells, histograms) and the 2x luma downscale.
#include "KyvQuorinFrameMetaData.h"

#include <algorithm>
#include <cmath>

#include <libyuv/scale.h>

#define LOG_TAG "KyvQuorinFrameMetaData"
#include "KyvLog.h"
#include "KyvStatus.h"
#include "KyvUtilsKernels.h"

namespace kyv {
namespace {

// Turns running totals into statistics without a second pass over the samples. The variance is the
// population form, the mean of squares minus the squared mean: count 4, sum 20 and sumSquares 120
// give mean 5, variance 30 - 25 = 5 and stddev about 2.24. The work is done in double and narrowed
// to float only when stored.
Kyv_dataStats_t toStats(uint64_t count, double sum, double sumSquares, double min, double max) {
    Kyv_dataStats_t stats;
    // Returning here keeps the divisions below from running with n = 0.
    if (count == 0) return stats;
    const double n = static_cast<double>(count);
    const double mean = sum / n;
    // For nearly constant samples, rounding can push the difference slightly below zero, and sqrt
    // would then return NaN.
    const double variance = std::max(0.0, sumSquares / n - mean * mean);
    stats.mean = static_cast<float>(mean);
    stats.variance = static_cast<float>(variance);
    stats.stddev = static_cast<float>(std::sqrt(variance));
    stats.min = static_cast<float>(min);
    stats.max = static_cast<float>(max);
    return stats;
}

Kyv_dataStats_t toStats(const kernels::Kyv_byteSums_t& s) {
    return toStats(s.count, static_cast<double>(s.sum), static_cast<double>(s.sumSquares), s.min,
                   s.max);
}

Kyv_dataStats_t toStats(const kernels::Kyv_wordSums_t& s) {
    return toStats(s.count, static_cast<double>(s.sum), static_cast<double>(s.sumSquares), s.min,
                   s.max);
}

// Shared precondition of both calcMeanGrid2DRegion overloads. It has no buffer height to test, so
// the caller must make sure that marginY + regionHeight rows exist.
bool checkGrid(const char* caller, const void* data, int32_t marginX, int32_t marginY,
               int32_t regionWidth, int32_t regionHeight, int32_t rowStep, int32_t cellsX,
               int32_t cellsY) {
    // Requiring at least as many columns and rows as cells keeps each cell at least one sample
    // wide and high. The sum of margin and width is taken in 64 bits so that it can't overflow
    // before the comparison with rowStep.
    if (data == nullptr || marginX < 0 || marginY < 0 || cellsX < 1 || cellsY < 1 ||
        regionWidth < cellsX || regionHeight < cellsY ||
        static_cast<int64_t>(marginX) + regionWidth > rowStep) {
        KYV_LOGE("%s: invalid grid (data=%p margin=%d,%d region=%dx%d step=%d cells=%dx%d)", caller,
                 data, marginX, marginY, regionWidth, regionHeight, rowStep, cellsX, cellsY);
        return false;
    }
    return true;
}

// Splits the region into cellsX by cellsY rectangles and appends one entry per cell, row by row
// from the top left. Existing entries in cells are kept, so a caller that reuses the vector must
// clear it first. T sets the sample type and sums does the matching accumulation; rowStep counts
// samples, not bytes, because it is added to a T pointer.
template <typename T, typename SumsFn>
void gridCells(const T* data, std::vector<Kyv_dataStats_t>& cells, int32_t marginX,
               int32_t marginY, int32_t regionWidth, int32_t regionHeight, int32_t rowStep,
               int32_t cellsX, int32_t cellsY, SumsFn sums) {
    cells.reserve(cells.size() + static_cast<size_t>(cellsX) * cellsY);
    // Edge i of n cells along a span of length: offset + i * length / n.
    auto edge = [](int32_t offset, int32_t i, int32_t length, int32_t n) {
        // Computing each edge from the full length spreads the remainder and leaves no gaps: 10
        // columns in 3 cells give edges 0, 3, 6 and 10, so widths 3, 3 and 4. The product is
        // 64-bit because i * length may exceed int32_t.
        return offset + static_cast<int32_t>(static_cast<int64_t>(i) * length / n);
    };
    for (int32_t cy = 0; cy < cellsY; ++cy) {
        const int32_t top = edge(marginY, cy, regionHeight, cellsY);
        const int32_t bottom = edge(marginY, cy + 1, regionHeight, cellsY);
        for (int32_t cx = 0; cx < cellsX; ++cx) {
            const int32_t left = edge(marginX, cx, regionWidth, cellsX);
            const int32_t right = edge(marginX, cx + 1, regionWidth, cellsX);
            // Neighbouring cells share an edge value, with right and bottom exclusive, so no
            // sample is counted twice.
            cells.push_back(toStats(sums(data + static_cast<size_t>(top) * rowStep + left, rowStep,
                                         right - left, bottom - top)));
        }
    }
}

}  // namespace

int KyvQuorinFrameMetaData::calcMeanStddev(const uint8_t* plane, Kyv_dataStats_t& stats,
                                           int32_t pixelCount) {
    // On failure stats is left untouched, so callers must look at the return code before reading
    // it.
    if (plane == nullptr || pixelCount < 1) {
        KYV_LOGE("%s: invalid plane %p or pixel count %d", __func__, plane, pixelCount);
        return KYV_INVALID_OPERATION;
    }
    kernels::Kyv_byteSums_t sums;
    // The plane is treated as a single row of pixelCount samples, so it has to be contiguous; row
    // padding inside that span would be counted as image data.
    kernels::planeSums(plane, pixelCount, pixelCount, 1, sums);
    stats = toStats(sums);
    return KYV_OK;
}

int KyvQuorinFrameMetaData::calcMFrameDiff(const uint8_t* current, const uint8_t* previous,
                                           Kyv_dataStats_t& stats, int32_t pixelCount) {
    if (current == nullptr || previous == nullptr || pixelCount < 1) {
        KYV_LOGE("%s: invalid planes %p %p or pixel count %d", __func__, current, previous,
                 pixelCount);
        return KYV_INVALID_OPERATION;
    }
    kernels::Kyv_byteSums_t sums;
    // Both planes are walked as one long row, so they need the same layout and at least pixelCount
    // bytes each.
    kernels::diffSums(current, pixelCount, previous, pixelCount, pixelCount, 1, sums);
    stats = toStats(sums);
    return KYV_OK;
}

// The three output buffers are supplied by the caller and are addressed with a stride of width
// samples, as is the input plane. A padded plane therefore has to be packed before the call. The
// statistics come from the sums filled in during the same kernel call.
int KyvQuorinFrameMetaData::calcSobelFrame(const uint8_t* plane, Kyv_dataStats_t& stats,
                                           int32_t width, int32_t height, int32_t mode,
                                           int16_t* gradX, int16_t* gradY, int16_t* magnitude) {
    if (plane == nullptr || gradX == nullptr || gradY == nullptr || magnitude == nullptr ||
        width < 1 || height < 1 || (mode != 0 && mode != 1)) {
        KYV_LOGE("%s: invalid arguments (plane=%p %dx%d mode=%d buffers %p %p %p)", __func__,
                 plane, width, height, mode, gradX, gradY, magnitude);
        return KYV_INVALID_OPERATION;
    }
    kernels::Kyv_wordSums_t sums;
    kernels::sobel(plane, width, gradX, gradY, magnitude, width, width, height, mode, sums);
    stats = toStats(sums);
    return KYV_OK;
}

int KyvQuorinFrameMetaData::calcMeanGrid2DRegion(const int16_t* data,
                                                 std::vector<Kyv_dataStats_t>& cells,
                                                 int32_t marginX, int32_t marginY,
                                                 int32_t regionWidth, int32_t regionHeight,
                                                 int32_t rowStep, int32_t cellsX, int32_t cellsY) {
    if (!checkGrid(__func__, data, marginX, marginY, regionWidth, regionHeight, rowStep, cellsX,
                   cellsY)) {
        return KYV_INVALID_OPERATION;
    }
    // The lambda adapts the 16-bit kernel, which fills an output argument, to the value-returning
    // form gridCells expects.
    gridCells(data, cells, marginX, marginY, regionWidth, regionHeight, rowStep, cellsX, cellsY,
              [](const int16_t* p, int stride, int w, int h) {
                  kernels::Kyv_wordSums_t s;
                  kernels::wordSums(p, stride, w, h, s);
                  return s;
              });
    return KYV_OK;
}

int KyvQuorinFrameMetaData::calcMeanGrid2DRegion(const uint8_t* data,
                                                 std::vector<Kyv_dataStats_t>& cells,
                                                 int32_t marginX, int32_t marginY,
                                                 int32_t regionWidth, int32_t regionHeight,
                                                 int32_t rowStep, int32_t cellsX, int32_t cellsY) {
    if (!checkGrid(__func__, data, marginX, marginY, regionWidth, regionHeight, rowStep, cellsX,
                   cellsY)) {
        return KYV_INVALID_OPERATION;
    }
    // Same cell layout as the 16-bit overload, but accumulated with the 8-bit kernel; both sum
    // types reach the common toStats through its overloads.
    gridCells(data, cells, marginX, marginY, regionWidth, regionHeight, rowStep, cellsX, cellsY,
              [](const uint8_t* p, int stride, int w, int h) {
                  kernels::Kyv_byteSums_t s;
                  kernels::planeSums(p, stride, w, h, s);
                  return s;
              });
    return KYV_OK;
}

int KyvQuorinFrameMetaData::genHistogram256(const uint8_t* plane, int32_t* bins, int32_t width,
                                            int32_t height, int32_t rowStep) {
    // With 256 bins the index v * 256 / 256 is v itself, so each luma value gets its own bin and
    // bins must hold 256 entries.
    return genHistogramPow2(plane, bins, width, height, rowStep, 256);
}

int KyvQuorinFrameMetaData::genHistogramPow2(const uint8_t* plane, int32_t* bins, int32_t width,
                                             int32_t height, int32_t rowStep, int32_t binCount) {
    if (plane == nullptr || bins == nullptr || width < 1 || height < 1 || rowStep < width ||
        binCount < 1 || binCount > 256) {
        KYV_LOGE("%s: invalid arguments (plane=%p bins=%p %dx%d step=%d count=%d)", __func__,
                 plane, bins, width, height, rowStep, binCount);
        return KYV_INVALID_OPERATION;
    }
    // Counting at full resolution first means the kernel needs no knowledge of binCount; the
    // folding afterwards costs only 256 steps.
    uint32_t full[256] = {};
    kernels::histogram256(plane, rowStep, width, height, full);
    // Clearing makes each call stand alone, since the next loop adds to the bins.
    std::fill(bins, bins + binCount, 0);
    // Scales a value to its bin: with 16 bins, 100 goes to 1600 / 256 = 6 and 255 to 15, so the
    // index stays below binCount. Counts that aren't powers of two work too, with slightly uneven
    // bins: 3 bins cover 86, 85 and 85 values.
    for (int v = 0; v < 256; ++v) bins[v * binCount / 256] += static_cast<int32_t>(full[v]);
    return KYV_OK;
}

int KyvQuorinFrameMetaData::downScaleLuma2x(uint8_t* dst, const uint8_t* src, int32_t srcWidth,
                                            int32_t width, int32_t height) {
    // srcWidth serves as the source stride, while width and height describe the output. The
    // doubling is done in 64 bits to avoid overflow in the check.
    if (dst == nullptr || src == nullptr || width < 1 || height < 1 ||
        static_cast<int64_t>(srcWidth) < 2 * static_cast<int64_t>(width)) {
        KYV_LOGE("%s: invalid arguments (dst=%p src=%p srcWidth=%d %dx%d)", __func__, dst, src,
                 srcWidth, width, height);
        return KYV_INVALID_OPERATION;
    }
    // At exactly half size the box filter averages each 2x2 block into one pixel. The source must
    // have 2 * height rows, which isn't checked, and dst is written packed with a stride of width.
    // Source columns beyond 2 * width are ignored.
    libyuv::ScalePlane(src, srcWidth, 2 * width, 2 * height, dst, width, width, height,
                       libyuv::kFilterBox);
    return KYV_OK;
}

int KyvQuorinFrameMetaData::CalcMeanStddevMinMeanQueue(const float* values, int32_t count,
                                                       Kyv_dataStats_t& stats) {
    if (values == nullptr || count < 1) {
        KYV_LOGE("%s: invalid queue %p of %d values", __func__, values, count);
        return KYV_INVALID_OPERATION;
    }
    double sum = 0.0;
    double sumSquares = 0.0;
    // Seeding from the first value, which count >= 1 guarantees, keeps a starting 0 from posing as
    // the minimum of all-positive input.
    double lo = values[0];
    double hi = values[0];
    for (int32_t i = 0; i < count; ++i) {
        const double v = values[i];
        sum += v;
        sumSquares += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // For the values 2 and 4 the totals are 6 and 20, giving mean 3, variance 10 - 9 = 1, min 2
    // and max 4.
    stats = toStats(static_cast<uint64_t>(count), sum, sumSquares, lo, hi);
    return KYV_OK;
}

}  // namespace kyv
