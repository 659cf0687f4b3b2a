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

// Measures how far a frame is displaced from a reference and merges frames along one of two paths.
// alignQuarter yields a shift that goes either to accumulate and then average, for a mean at frame
// size, or to splat and then blendSplat, for an enlarged crop. Sums gain one frame per call and
// are not cleared here, so they must start at zero and all frames must be added before the final
// step. Long loops poll the cancel flag, and a false result leaves outputs or sums partly written.
// splatRef with blendSplatGrid computes the enlargement with a full weight grid, and
// gradientEnergy scores a finished luma plane.
constexpr int kWindow = 160;
// Three quarters each way gives 7 x 7 = 49 candidates and stops short of the next whole pixel at
// four quarters.
constexpr int kRefineQuarters = 3;
constexpr int kBandRows = 32;

// Floor division and the non-negative remainder.
inline int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// b must be positive. For a = -3, b = 4, floorDiv gives -1 and this gives 1: a quarter past pixel
// -1. Plain / and % would give 0 and -3, and the bilinear weights built from the remainder would
// go negative.
inline int floorMod(int a, int b) { return a - floorDiv(a, b) * b; }

// Squared difference over the window between the reference and the frame
// resampled at (qx, qy) quarters; indexes clamped.
uint64_t windowCost(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride, int width, int height,
                    int x0, int y0, int ww, int wh, int qx, int qy) {
    const int sx = floorDiv(qx, 4), fx = floorMod(qx, 4);
    const int sy = floorDiv(qy, 4), fy = floorMod(qy, 4);
    // The weights sum to 16, so v below is 16 times the interpolated pixel. fx = 1, fy = 0 gives
    // 12, 4, 0, 0.
    const int w00 = (4 - fx) * (4 - fy), w10 = fx * (4 - fy), w01 = (4 - fx) * fy, w11 = fx * fy;
    uint64_t cost = 0;
    for (int y = y0; y < y0 + wh; ++y) {
        // Clamping repeats the border rows for shifts that reach past the frame. The reference row
        // needs no clamp because the window lies inside the frame.
        const uint8_t* r0 = img + static_cast<ptrdiff_t>(std::clamp(y + sy, 0, height - 1)) * imgStride;
        const uint8_t* r1 = img + static_cast<ptrdiff_t>(std::clamp(y + sy + 1, 0, height - 1)) * imgStride;
        const uint8_t* rr = ref + static_cast<ptrdiff_t>(y) * refStride;
        for (int x = x0; x < x0 + ww; ++x) {
            const int a = std::clamp(x + sx, 0, width - 1), b = std::clamp(x + sx + 1, 0, width - 1);
            const int v = w00 * r0[a] + w10 * r0[b] + w01 * r1[a] + w11 * r1[b];
            // Scaling the reference by 16 keeps the comparison exact, with no division or
            // rounding. The difference is at most 4080 in size, its square about 16.6 million, and
            // a full 160 x 160 window can reach about 4.3 x 10^11, so the cost needs 64 bits.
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
        // Reads n + step bytes of each row even when the right-hand weights are zero, so callers
        // must provide one sample beyond the last. One call adds at most 16 x 255 = 4080 to a luma
        // sum and 64 x 255 = 16320 to a chroma sum, so a 32-bit chroma sum holds over 260,000
        // frames.
        sum[i] += static_cast<uint32_t>(w00 * row0[i] + w10 * row0[i + step] + w01 * row1[i] + w11 * row1[i + step]);
    }
}

// The source row extended by clamping: out[s * step + k] =
// src[clamp(first + s) * step + k] for count samples.
void paddedRow(const uint8_t* src, int samples, int step, int first, uint8_t* out, int count) {
    // Outputs before lo repeat the first sample, those from hi on repeat the last. With 8 samples
    // and count 5, first = -2 gives lo = 2, hi = 5 and samples 0 0 0 1 2, while first = 6 gives lo
    // = 0, hi = 2 and samples 6 7 7 7 7.
    const int lo = std::clamp(-first, 0, count);
    // The lower bound lo keeps the middle run from going negative when the requested range lies
    // wholly outside the row; the output is then one border sample repeated.
    const int hi = std::clamp(samples - first, lo, count);
    for (int s = 0; s < lo; ++s) std::memcpy(out + s * step, src, static_cast<size_t>(step));
    if (hi > lo) std::memcpy(out + lo * step, src + (first + lo) * step, static_cast<size_t>(hi - lo) * step);
    for (int s = hi; s < count; ++s) std::memcpy(out + s * step, src + (samples - 1) * step, static_cast<size_t>(step));
}

// Adds one plane (luma step 1 or interleaved chroma step 2) at a shift of
// (qx, qy) / den samples, over samples [s0, s1) of rows [r0, r1).
bool addPlane(const uint8_t* src, int stride, uint32_t* sum, int samples, int rows, int step, int qx, int qy,
              int den, int s0, int s1, int r0, int r1, uint8_t* pad0, uint8_t* pad1,
              const std::atomic<int32_t>& cancel) {
    const int sx = floorDiv(qx, den), fx = floorMod(qx, den);
    const int sy = floorDiv(qy, den), fy = floorMod(qy, den);
    // The weights sum to den x den, 16 for luma and 64 for chroma, which are the factors average
    // divides out again.
    const int w00 = (den - fx) * (den - fy), w10 = fx * (den - fy), w01 = (den - fx) * fy, w11 = fx * fy;
    const int n = samples * step;
    const int count = s1 - s0;
    for (int y = r0; y < r1; ++y) {
        // Counting from r0 polls the flag before the first row too. Rows added before a cancel
        // stay in the sums, so the same call cannot simply be repeated on them.
        if ((y - r0) % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const uint8_t* a = src + static_cast<ptrdiff_t>(std::clamp(y + sy, 0, rows - 1)) * stride;
        const uint8_t* b = src + static_cast<ptrdiff_t>(std::clamp(y + sy + 1, 0, rows - 1)) * stride;
        // Sum rows are packed at n values, whatever the stride of the source.
        uint32_t* out = sum + static_cast<ptrdiff_t>(y) * n + static_cast<ptrdiff_t>(s0) * step;
        // The extra 1 is the right neighbour of the last sample. A region covering the whole width
        // therefore takes the padded branch at any shift, even zero: 0 + 640 + 1 exceeds 640.
        if (s0 + sx >= 0 && s1 + sx + 1 <= samples) {
            addRow(a + (s0 + sx) * step, b + (s0 + sx) * step, step, out, count * step, w00, w10, w01, w11);
        } else {
            // One sample more than count, for the right neighbour addRow reads. The pad rows start
            // at the shifted position, so addRow reads them from offset 0.
            paddedRow(a, samples, step, s0 + sx, pad0, count + 1);
            paddedRow(b, samples, step, s0 + sx, pad1, count + 1);
            addRow(pad0, pad1, step, out, count * step, w00, w10, w01, w11);
        }
    }
    return true;
}

}  // namespace

size_t alignWorkBytes(int width, int height) { return imaging::translationWorkBytes(width, height); }

bool alignQuarter(const uint8_t* ref, int refStride, const uint8_t* img, int imgStride, int width, int height,
                  uint8_t* work, const std::atomic<int32_t>& cancel, QuarterShift& shift) {
    // The whole-pixel estimate only sets the centre of the search below; a true shift outside the
    // refined range around it cannot be found.
    const imaging::Kyv_translation_t t =
            imaging::estimateTranslation(ref, refStride, img, imgStride, width, height, kMaxShift, work);
    const int ww = std::min(width, kWindow), wh = std::min(height, kWindow);
    const int x0 = (width - ww) / 2, y0 = (height - wh) / 2;
    QuarterShift best{4 * t.dx, 4 * t.dy};
    uint64_t bestCost = std::numeric_limits<uint64_t>::max();
    // A fixed copy is needed because best changes inside the loops whose bounds depend on it.
    const QuarterShift centre = best;
    for (int qy = centre.qy - kRefineQuarters; qy <= centre.qy + kRefineQuarters; ++qy) {
        if (cancel.load(std::memory_order_relaxed) != 0) return false;
        for (int qx = centre.qx - kRefineQuarters; qx <= centre.qx + kRefineQuarters; ++qx) {
            const uint64_t cost = windowCost(ref, refStride, img, imgStride, width, height, x0, y0, ww, wh, qx, qy);
            // The strict comparison keeps the first of equal candidates, the one with the smallest
            // qy and then the smallest qx.
            if (cost < bestCost) {
                bestCost = cost;
                best = {qx, qy};
            }
        }
    }
    // Written only after the full search, so a cancelled call leaves the caller's shift as it was.
    shift = best;
    return true;
}

// Two pad rows. Luma needs up to width + 1 bytes in each, and chroma up to width / 2 + 1 pairs,
// that is width + 2 bytes, so a change to the padding in addPlane must still fit here.
size_t accumulateWorkBytes(int width) { return 2 * (static_cast<size_t>(width) + 4); }

// Luma goes first and both planes share the two pad rows in turn. If the cancel comes during
// chroma, the luma sums already hold this frame, so both sums are to be dropped together.
bool accumulate(const uint8_t* y, int yStride, const uint8_t* uv, int uvStride, uint32_t* sumY, uint32_t* sumUV,
                int width, int height, Crop region, QuarterShift shift, const std::atomic<int32_t>& cancel,
                uint8_t* work) {
    uint8_t* pad0 = work;
    uint8_t* pad1 = work + static_cast<size_t>(width) + 4;
    const int x1 = region.left + region.width, y1 = region.top + region.height;
    if (!addPlane(y, yStride, sumY, width, height, 1, shift.qx, shift.qy, 4, region.left, x1, region.top, y1, pad0,
                  pad1, cancel)) {
        return false;
    }
    // Chroma samples are twice as far apart: the same shift is eighths of them.
    return addPlane(uv, uvStride, sumUV, width / 2, height / 2, 2, shift.qx, shift.qy, 8, region.left / 2, x1 / 2,
                    region.top / 2, y1 / 2, pad0, pad1, cancel);
}

bool average(const uint32_t* sumY, const uint32_t* sumUV, uint8_t* y, uint8_t* uv, int width, Crop region,
             int count, const std::atomic<int32_t>& cancel) {
    // Adding half the divisor rounds to nearest. Two frames with luma 100 and 101 sum to 1600 +
    // 1616 = 3216, and (3216 + 16) / 32 gives 101. count must be at least 1 and equal the number
    // of frames accumulated, as a zero would divide by zero.
    const uint32_t dy = 16u * static_cast<uint32_t>(count), duv = 64u * static_cast<uint32_t>(count);
    for (int r = region.top; r < region.top + region.height; ++r) {
        if ((r - region.top) % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const size_t at = static_cast<size_t>(r) * width;
        for (int x = region.left; x < region.left + region.width; ++x) {
            y[at + x] = static_cast<uint8_t>((sumY[at + x] + dy / 2) / dy);
        }
    }
    for (int r = region.top / 2; r < (region.top + region.height) / 2; ++r) {
        if ((r - region.top / 2) % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const size_t at = static_cast<size_t>(r) * width;
        // The interleaved chroma row has as many bytes as the luma row has pixels, so with an even
        // left the luma bounds also select whole chroma pairs.
        for (int x = region.left; x < region.left + region.width; ++x) {
            uv[at + x] = static_cast<uint8_t>((sumUV[at + x] + duv / 2) / duv);
        }
    }
    return true;
}

Crop neededRegion(Crop crop, int width, int height, int margin) {
    Crop r;
    // Rounding down to even keeps the region aligned with chroma pairs, which accumulate and
    // average find by halving the bounds.
    r.left = std::max(0, crop.left - margin) & ~1;
    r.top = std::max(0, crop.top - margin) & ~1;
    // The right edge rounds up. A crop at 101 of width 50 with margin 4 starts at 97, lowered to
    // 96, and ends at 155, raised to 156, so the region is 60 wide.
    const int right = std::min(width, (crop.left + crop.width + margin + 1) & ~1);
    const int bottom = std::min(height, (crop.top + crop.height + margin + 1) & ~1);
    r.width = right - r.left;
    r.height = bottom - r.top;
    return r;
}

Crop centredCrop(int width, int height, double scale, int centreX, int centreY) {
    Crop c;
    // Rounding half the size and doubling it gives an even number: width 100 at scale 0.25 is
    // 12.5, rounded to 13, hence 26. The frame must be at least 2 pixels wide and high, or the
    // clamp bounds would cross.
    c.width = std::clamp(2 * static_cast<int>(std::lround(width * scale / 2.0)), 2, width & ~1);
    c.height = std::clamp(2 * static_cast<int>(std::lround(height * scale / 2.0)), 2, height & ~1);
    // Near a border the crop slides inward and keeps its size: a width of 1000 centred at 100
    // would start at -400 and starts at 0 instead. The start may be odd; neededRegion evens it
    // out.
    c.left = std::clamp(centreX - c.width / 2, 0, width - c.width);
    c.top = std::clamp(centreY - c.height / 2, 0, height - c.height);
    return c;
}

// The layout is width landing columns, then width fractions, then float space in which splat
// builds its spread row. splat and splatRef compute these offsets themselves, so the order must
// match there.
size_t splatWorkBytes(int width, int outWidth) {
    return static_cast<size_t>(width) * (sizeof(int32_t) + sizeof(float)) +
           2 * static_cast<size_t>(std::max(outWidth, 0)) * sizeof(float);
}

// Adds to both sum and weight without clearing them, so the two grids must be zeroed before the
// first frame and then collect all of them.
bool splatRef(const uint8_t* y, int stride, int width, int height, QuarterShift shift, Crop crop, int outWidth,
           int outHeight, float* sum, float* weight, const std::atomic<int32_t>& cancel, uint8_t* work) {
    const double dx = shift.qx / 4.0, dy = shift.qy / 4.0;
    // Output pixels per crop pixel; the crop must not be empty.
    const double zx = static_cast<double>(outWidth) / crop.width, zy = static_cast<double>(outHeight) / crop.height;
    // Frame pixels whose place on the reference grid lies within a pixel of the crop.
    const int i0 = std::clamp(static_cast<int>(std::floor(crop.left - 1 + dx)), 0, width);
    // The end is exclusive. With left 100, width 50 and dx = 0.75, the columns run from
    // floor(99.75) = 99 up to but not including ceil(151.75) = 152.
    const int i1 = std::clamp(static_cast<int>(std::ceil(crop.left + crop.width + 1 + dx)), 0, width);
    const int j0 = std::clamp(static_cast<int>(std::floor(crop.top - 1 + dy)), 0, height);
    const int j1 = std::clamp(static_cast<int>(std::ceil(crop.top + crop.height + 1 + dy)), 0, height);
    // Where each column lands on the output grid: its left neighbour and the
    // weight of the right one. Columns whose both neighbours fall outside
    // are left out.
    auto* cols = reinterpret_cast<int32_t*>(work);
    auto* fracs = reinterpret_cast<float*>(work + static_cast<size_t>(width) * sizeof(int32_t));
    for (int i = i0; i < i1; ++i) {
        // The halves convert between pixel indexes and pixel centres. At zoom 2 with dx = 0.5, the
        // frame column one right of crop.left lands at (1 - 0.5 + 0.5) x 2 - 0.5 = 1.5, so it
        // feeds output columns 1 and 2 equally.
        const double ox = (i - dx - crop.left + 0.5) * zx - 0.5;
        const int x0 = static_cast<int>(std::floor(ox));
        cols[i] = x0;
        fracs[i] = static_cast<float>(ox - x0);
    }
    for (int j = j0; j < j1; ++j) {
        if ((j - j0) % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const double oy = (j - dy - crop.top + 0.5) * zy - 0.5;
        const int y0 = static_cast<int>(std::floor(oy));
        const float fy = static_cast<float>(oy - y0);
        const uint8_t* row = y + static_cast<ptrdiff_t>(j) * stride;
        // The two rows are tested separately, since at the grid's border only one exists: y0 = -1
        // has just the lower, y0 = outHeight - 1 just the upper.
        const bool top = y0 >= 0 && y0 < outHeight, bottom = y0 + 1 >= 0 && y0 + 1 < outHeight;
        float* s0 = top ? sum + static_cast<ptrdiff_t>(y0) * outWidth : nullptr;
        float* w0 = top ? weight + static_cast<ptrdiff_t>(y0) * outWidth : nullptr;
        float* s1 = bottom ? sum + static_cast<ptrdiff_t>(y0 + 1) * outWidth : nullptr;
        float* w1 = bottom ? weight + static_cast<ptrdiff_t>(y0 + 1) * outWidth : nullptr;
        for (int i = i0; i < i1; ++i) {
            const int x0 = cols[i];
            const float fx = fracs[i];
            const float v = row[i];
            const float wl = 1.0f - fx;
            const bool left = x0 >= 0 && x0 < outWidth, right = x0 + 1 >= 0 && x0 + 1 < outWidth;
            if (top) {
                const float wt = 1.0f - fy;
                if (left) {
                    // The four weights sum to 1 for a sample inside the grid: fx = 0.25, fy = 0.5
                    // gives 0.375 and 0.125 on each row. Value and weight take the same factor, so
                    // their quotient is a weighted mean.
                    s0[x0] += wl * wt * v;
                    w0[x0] += wl * wt;
                }
                if (right) {
                    s0[x0 + 1] += fx * wt * v;
                    w0[x0 + 1] += fx * wt;
                }
            }
            if (bottom) {
                if (left) {
                    s1[x0] += wl * fy * v;
                    w1[x0] += wl * fy;
                }
                if (right) {
                    s1[x0 + 1] += fx * fy * v;
                    w1[x0 + 1] += fx * fy;
                }
            }
        }
    }
    return true;
}

namespace {

// dst[x] += k * src[x] over n floats.
KYV_IMAGING_CLONES
void addScaled(float* dst, const float* src, float k, int n) {
    for (int x = 0; x < n; ++x) dst[x] += k * src[x];
}

// One frame row spread along the output row: out[cols[i]] gains (1 - fracs[i])
// v[i], out[cols[i] + 1] gains fracs[i] v[i], for columns [i0, i1) of which
// [ia, ib) have both neighbours inside [0, outWidth).
void spreadRow(const uint8_t* v, const int32_t* cols, const float* fracs, int i0, int ia, int ib, int i1,
               int outWidth, float* out) {
    // Tests each neighbour by itself, for columns that may have only one inside the row.
    auto edge = [&](int i) {
        const int x0 = cols[i];
        const float fx = fracs[i];
        const float value = v[i];
        if (x0 >= 0 && x0 < outWidth) out[x0] += (1.0f - fx) * value;
        if (x0 + 1 >= 0 && x0 + 1 < outWidth) out[x0 + 1] += fx * value;
    };
    for (int i = i0; i < ia; ++i) edge(i);
    // No bounds tests here: the caller guarantees that both neighbours exist for the whole range.
    for (int i = ia; i < ib; ++i) {
        const float value = v[i];
        const float right = fracs[i] * value;
        out[cols[i]] += value - right;
        out[cols[i] + 1] += right;
    }
    // Starting at the larger bound keeps a column from being deposited twice should ib lie below
    // ia.
    for (int i = std::max(ib, ia); i < i1; ++i) edge(i);
}

}  // namespace

// sum gathers all frames, while columnWeight and rowWeight belong to this frame alone, so each
// frame needs its own pair of arrays. A cancelled call leaves rowWeight incomplete as well as sum.
bool splat(const uint8_t* y, int stride, int width, int height, QuarterShift shift, Crop crop, int outWidth,
           int outHeight, float* sum, float* columnWeight, float* rowWeight, const std::atomic<int32_t>& cancel,
           uint8_t* work) {
    // Cleared before the early return below, so a frame that misses the crop leaves zero weights
    // and counts for nothing in blendSplat.
    std::fill(columnWeight, columnWeight + std::max(outWidth, 0), 0.0f);
    std::fill(rowWeight, rowWeight + std::max(outHeight, 0), 0.0f);
    const double dx = shift.qx / 4.0, dy = shift.qy / 4.0;
    const double zx = static_cast<double>(outWidth) / crop.width, zy = static_cast<double>(outHeight) / crop.height;
    const int i0 = std::clamp(static_cast<int>(std::floor(crop.left - 1 + dx)), 0, width);
    const int i1 = std::clamp(static_cast<int>(std::ceil(crop.left + crop.width + 1 + dx)), 0, width);
    const int j0 = std::clamp(static_cast<int>(std::floor(crop.top - 1 + dy)), 0, height);
    const int j1 = std::clamp(static_cast<int>(std::ceil(crop.top + crop.height + 1 + dy)), 0, height);
    // Without this, cols[i0] and cols[i1 - 1] below would read entries that were not filled.
    // Having nothing to add is a success, not a cancel.
    if (i0 >= i1 || outWidth < 1) return true;
    auto* cols = reinterpret_cast<int32_t*>(work);
    auto* fracs = reinterpret_cast<float*>(work + static_cast<size_t>(width) * sizeof(int32_t));
    float* spread = fracs + width;  // one frame row along the output row
    // Columns in [ia, ib) have both output neighbours inside the grid (the
    // landing column grows with the frame column).
    int ia = i1, ib = i0;
    for (int i = i0; i < i1; ++i) {
        const double ox = (i - dx - crop.left + 0.5) * zx - 0.5;
        const int x0 = static_cast<int>(std::floor(ox));
        cols[i] = x0;
        fracs[i] = static_cast<float>(ox - x0);
        // Since landing columns do not decrease, the matches form one unbroken run, and its first
        // and last members are enough to describe it.
        if (x0 >= 0 && x0 + 1 < outWidth) {
            ia = std::min(ia, i);
            ib = i + 1;
        }
    }
    // No column qualified, as happens when outWidth is 1. The empty range at i0 makes spreadRow
    // handle every column with its bounds tests.
    if (ia > ib) ia = ib = i0;
    // The output columns a row touches.
    const int xs = std::clamp(cols[i0], 0, outWidth);
    // The last frame column also writes to the column after its landing one, hence + 2 for an
    // exclusive end. Clearing and adding are confined to this span, so it must cover everything
    // spreadRow writes.
    const int xe = std::clamp(cols[i1 - 1] + 2, xs, outWidth);
    const int span = xe - xs;
    // Done once per frame because the column weights do not depend on the row. A sample's weight
    // is its column part times its row part, so the totals at (x, y) factor into columnWeight[x] x
    // rowWeight[y].
    for (int i = i0; i < i1; ++i) {
        const int x0 = cols[i];
        const float fx = fracs[i];
        if (x0 >= 0 && x0 < outWidth) columnWeight[x0] += 1.0f - fx;
        if (x0 + 1 >= 0 && x0 + 1 < outWidth) columnWeight[x0 + 1] += fx;
    }
    for (int j = j0; j < j1; ++j) {
        if ((j - j0) % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        const double oy = (j - dy - crop.top + 0.5) * zy - 0.5;
        const int y0 = static_cast<int>(std::floor(oy));
        const float fy = static_cast<float>(oy - y0);
        const bool top = y0 >= 0 && y0 < outHeight, bottom = y0 + 1 >= 0 && y0 + 1 < outHeight;
        if (!top && !bottom) continue;
        // The spread row is reused for each frame row, and spreadRow only adds to it.
        std::fill(spread + xs, spread + xe, 0.0f);
        spreadRow(y + static_cast<ptrdiff_t>(j) * stride, cols, fracs, i0, ia, ib, i1, outWidth, spread);
        if (top) {
            addScaled(sum + static_cast<size_t>(y0) * outWidth + xs, spread + xs, 1.0f - fy, span);
            // Several frame rows can reach the same output row, so the weight accumulates. It must
            // use the same factor as the addScaled call, or blendSplat would divide by the wrong
            // weight.
            rowWeight[y0] += 1.0f - fy;
        }
        if (bottom) {
            addScaled(sum + static_cast<size_t>(y0 + 1) * outWidth + xs, spread + xs, fy, span);
            rowWeight[y0 + 1] += fy;
        }
    }
    return true;
}

namespace {

// Where no sample landed, s and w are 0 and the result is the prior. With w = 2, s = 240 and a
// prior of 100, it is (240 + 10) / 2.1, about 119. The constant in the divisor also rules out
// division by zero. Adding 0.5 before the cast rounds to nearest.
KYV_IMAGING_CLONES
void blendRow(const float* s, const float* w, const uint8_t* p, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x) {
        const float v = (s[x] + kPriorWeight * p[x]) / (w[x] + kPriorWeight);
        d[x] = static_cast<uint8_t>(std::min(255.0f, v + 0.5f));
    }
}

}  // namespace

// Runs after every frame has been splatted. Rebuilding the weights one row at a time needs only
// width + height floats per frame and one work row, not a full weight grid.
bool blendSplat(const float* sum, const float* columnWeights, const float* rowWeights, int frames,
                const uint8_t* prior, int priorStride, uint8_t* dst, int dstStride, int width, int height,
                const std::atomic<int32_t>& cancel, float* work) {
    for (int r = 0; r < height; ++r) {
        if (r % kBandRows == 0 && cancel.load(std::memory_order_relaxed) != 0) return false;
        // This row's weights: each frame's column weights at its row weight.
        std::fill(work, work + width, 0.0f);
        for (int f = 0; f < frames; ++f) {
            const float k = rowWeights[static_cast<size_t>(f) * height + r];
            // A zero row weight means the frame put nothing on this row, so its columns are
            // skipped.
            if (k != 0.0f) addScaled(work, columnWeights + static_cast<size_t>(f) * width, k, width);
        }
        blendRow(sum + static_cast<size_t>(r) * width, work, prior + static_cast<ptrdiff_t>(r) * priorStride,
                 dst + static_cast<ptrdiff_t>(r) * dstStride, width);
    }
    return true;
}

// The reference blend over a grid of summed weights, kept for the tests' comparisons.
void blendSplatGrid(const float* sum, const float* weight, const uint8_t* prior, int priorStride, uint8_t* dst,
                    int dstStride, int width, int height) {
    for (int r = 0; r < height; ++r) {
        const float* s = sum + static_cast<size_t>(r) * width;
        const float* w = weight + static_cast<size_t>(r) * width;
        const uint8_t* p = prior + static_cast<ptrdiff_t>(r) * priorStride;
        uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dstStride;
        for (int x = 0; x < width; ++x) {
            // The same formula as in blendRow; the two must change together for comparisons to
            // stay meaningful.
            const float v = (s[x] + kPriorWeight * p[x]) / (w[x] + kPriorWeight);
            d[x] = static_cast<uint8_t>(std::min(255.0f, v + 0.5f));
        }
    }
}

KYV_IMAGING_CLONES
double gradientEnergy(const uint8_t* y, int stride, Crop crop) {
    uint64_t total = 0;
    // Stops one row early because q reads the row below.
    for (int r = crop.top; r < crop.top + crop.height - 1; ++r) {
        const uint8_t* p = y + static_cast<ptrdiff_t>(r) * stride + crop.left;
        const uint8_t* q = p + stride;
        uint32_t row = 0;  // at most 2 x 255^2 x 4096 per row fits
        // The cap keeps the 32-bit row sum from overflowing: 2 x 65025 x 4096 is about 533
        // million. Columns past it go straight into the 64-bit total in the second loop.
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
    // A crop one pixel wide or high has no differences to average and scores 0 instead of dividing
    // by zero. Two equal rows of 10 20 20 give squares 100 and 0 over two pixels, a score of 50.
    return pixels > 0 ? static_cast<double>(total) / pixels : 0.0;
}

}  // namespace kyv::superres
