// StabiliserMerge: block means, sharpness, alignment on the shared kernels, noise level, the judged merge and the edge-keeping smoothing.
#include "StabiliserMerge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace kyv::stabiliser {

namespace {

// The shift search: threshold bitmaps of a central window sampled every
// kSampleStep pixels, every whole-pixel shift within reach compared.
constexpr int kAlignWindowX = 512;
constexpr int kAlignWindowY = 384;
constexpr int kSampleStep = 4;
// Half-width of the band around the median: values up to 3 away from it count as undecided, so
// that noise near the threshold does not flip bits.
constexpr int kExclusion = 4;
// Least share of decided samples, asked first of the reference alone and then of each shift. A
// full window has 128 * 96 = 12288 samples, so at least 246 must be decided.
constexpr double kMinCoverage = 0.02;
// Largest share of differing bits still taken as a match; bitmaps split at the median that have
// nothing in common differ in about half.
constexpr double kMaxDisagreement = 0.35;

// 65536 / k rounded: the mean of k values by a multiply.
struct Reciprocals {
    // Index 0 stays 0 and is not meant to be used. The last index is 17, which is the reference
    // plus 16 taken frames in mergeRows.
    std::array<uint32_t, 18> value{};
    Reciprocals() {
        for (size_t k = 1; k < value.size(); ++k) value[k] = static_cast<uint32_t>((65536 + k / 2) / k);
    }
};
// The constructor fills the table at start-up, so mergeRows must not be called from another source
// file's static initialisers, which may run earlier.
const Reciprocals kReciprocals;

// Returns the smallest value at which the running count reaches half of total, hence the lower
// median: for 10, 10, 20, 30 it is 10. An empty histogram gives 0; total must equal the sum of the
// 256 bins.
int medianOf(const uint32_t* histogram, size_t total) {
    if (total == 0) return 0;
    size_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen * 2 >= total) return v;
    }
    return 255;
}

}  // namespace

// Writes the means without padding, width / 4 per row. Pixels beyond the last whole block are
// dropped: a width of 66 gives 16 blocks and ignores two columns.
void blockMeans4(const uint8_t* luma, int stride, int width, int height, uint8_t* out) {
    const int sw = width / 4;
    const int sh = height / 4;
    for (int by = 0; by < sh; ++by) {
        const uint8_t* rows[4];
        for (int r = 0; r < 4; ++r) rows[r] = luma + static_cast<size_t>(by * 4 + r) * stride;
        uint8_t* dst = out + static_cast<size_t>(by) * sw;
        for (int bx = 0; bx < sw; ++bx) {
            uint32_t sum = 0;
            for (int r = 0; r < 4; ++r) {
                const uint8_t* p = rows[r] + bx * 4;
                sum += static_cast<uint32_t>(p[0] + p[1] + p[2] + p[3]);
            }
            // Adding 8 rounds to the nearest value, and the largest sum, 16 * 255 = 4080, still
            // yields 255.
            dst[bx] = static_cast<uint8_t>((sum + 8) / 16);
        }
    }
}

// Mean squared step to the right and lower neighbours. With 10, 14 in the first row and 7 below
// the 10, a 2x2 plane scores 4 * 4 + 3 * 3 = 25; a flat plane scores 0. There is no stride
// argument, so rows must lie back to back, as blockMeans4 writes them.
double sharpness(const uint8_t* plane, int width, int height) {
    if (width < 2 || height < 2) return 0.0;
    uint64_t energy = 0;
    for (int y = 0; y + 1 < height; ++y) {
        const uint8_t* row = plane + static_cast<size_t>(y) * width;
        const uint8_t* below = row + width;
        for (int x = 0; x + 1 < width; ++x) {
            const int h = row[x + 1] - row[x];
            const int v = below[x] - row[x];
            energy += static_cast<uint64_t>(h * h + v * v);
        }
    }
    return static_cast<double>(energy) / (static_cast<double>(width - 1) * (height - 1));
}

// Upper bound of what alignFrame uses: the window here is not reduced by the search reach, while r
// is computed the same way. For a large frame and maxShift 24, r is 7 and the size 12288 + 16 *
// 142 * 110 = 262208 bytes. A change to the grid layout in alignFrame must be made here too.
size_t alignWorkBytes(int width, int height, int maxShift) {
    const int r = (maxShift + 1) / kSampleStep + 1;
    const size_t sx = static_cast<size_t>(std::min(kAlignWindowX, width) / kSampleStep);
    const size_t sy = static_cast<size_t>(std::min(kAlignWindowY, height) / kSampleStep);
    // The reference's sampled codes, then the frame's for each sampling phase.
    return sx * sy + static_cast<size_t>(kSampleStep * kSampleStep) * (sx + 2 * r) * (sy + 2 * r);
}

namespace {

// The median of a window's pixels (every second row and column).
int windowMedian(const uint8_t* plane, int stride, int x0, int y0, int w, int h) {
    uint32_t histogram[256] = {};
    size_t total = 0;
    for (int y = y0; y < y0 + h; y += 2) {
        const uint8_t* row = plane + static_cast<size_t>(y) * stride;
        for (int x = x0; x < x0 + w; x += 2) {
            ++histogram[row[x]];
            ++total;
        }
    }
    return medianOf(histogram, total);
}

// 0 below the threshold, 1 above, 2 within the exclusion band.
inline uint8_t code(int v, int threshold) {
    // With a median below 4 no pixel can get 0, and with one above 251 none can get 1. The numbers
    // 0, 1 and 2 are chosen to suit the bit tests in alignFrame's inner loop.
    if (v <= threshold - kExclusion) return 0;
    if (v >= threshold + kExclusion) return 1;
    return 2;
}

}  // namespace

// Finds the shift at which frame pixel (x + dx, y + dy) matches reference pixel (x, y). It returns
// a Shift without setting valid when the window is too small, the reference has too few decided
// samples, no shift agrees well enough, or the best one lies beyond maxShift. The work buffer
// needs alignWorkBytes for the same size and maxShift.
Shift alignFrame(const uint8_t* refLuma, int refStride, const uint8_t* luma, int stride, int width, int height,
                 int maxShift, uint8_t* work) {
    Shift shift;
    const int reach = maxShift + 1;  // one step beyond, so that a shift just out of reach shows as such
    // Leaving the reach free on both sides keeps the shifted window inside the frame. A width of
    // 500 with maxShift 24 leaves 500 - 50 = 450, cut to 448, or 112 samples.
    const int ww = std::min(kAlignWindowX, width - 2 * reach) / kSampleStep * kSampleStep;
    const int wh = std::min(kAlignWindowY, height - 2 * reach) / kSampleStep * kSampleStep;
    if (ww < 16 * kSampleStep || wh < 16 * kSampleStep) return shift;
    const int x0 = (width - ww) / 2;
    const int y0 = (height - wh) / 2;
    const int sx = ww / kSampleStep;
    const int sy = wh / kSampleStep;
    const size_t samples = static_cast<size_t>(sx) * sy;
    // Threshold bitmaps at each plane's median (exposure does not matter),
    // sampled every kSampleStep pixels; the frame's for every phase of the shift.
    const int refThreshold = windowMedian(refLuma, refStride, x0, y0, ww, wh);
    const int threshold = windowMedian(luma, stride, x0, y0, ww, wh);
    uint8_t* refCodes = work;
    size_t taking = 0;
    for (int j = 0; j < sy; ++j) {
        const uint8_t* row = refLuma + static_cast<size_t>(y0 + j * kSampleStep) * refStride + x0;
        for (int i = 0; i < sx; ++i) {
            refCodes[static_cast<size_t>(j) * sx + i] = code(row[i * kSampleStep], refThreshold);
            taking += refCodes[static_cast<size_t>(j) * sx + i] < 2 ? 1 : 0;
        }
    }
    // A nearly uniform reference has hardly any decided sample, so the search is skipped before
    // the costly phase grids are built.
    if (static_cast<double>(taking) < kMinCoverage * static_cast<double>(samples)) return shift;
    // Phase (px, py) holds the frame's codes at (x0 + i * step + px + k * step, ...) for the
    // offsets k the search reaches: a grid of (sx + 2 r) x (sy + 2 r) with r = reach / step + 1.
    const int r = reach / kSampleStep + 1;
    const int gx = sx + 2 * r;
    const int gy = sy + 2 * r;
    uint8_t* phases = work + samples;
    // Cells that fall outside the frame are skipped by the loops below and keep code 2, so they
    // are not compared.
    std::memset(phases, 2, static_cast<size_t>(kSampleStep * kSampleStep) * gx * gy);
    // Coding the frame once per phase lets each shift compare consecutive bytes. With a reach of
    // 25 there are 51 * 51 = 2601 shifts, so coding pixels inside the search would repeat the same
    // work many times.
    for (int py = 0; py < kSampleStep; ++py) {
        for (int px = 0; px < kSampleStep; ++px) {
            uint8_t* grid = phases + static_cast<size_t>(py * kSampleStep + px) * gx * gy;
            for (int j = 0; j < gy; ++j) {
                const int y = y0 + (j - r) * kSampleStep + py;
                if (y < 0 || y >= height) continue;
                const uint8_t* row = luma + static_cast<size_t>(y) * stride;
                for (int i = 0; i < gx; ++i) {
                    const int x = x0 + (i - r) * kSampleStep + px;
                    if (x < 0 || x >= width) continue;
                    grid[static_cast<size_t>(j) * gx + i] = code(row[x], threshold);
                }
            }
        }
    }
    // A share is at most 1, so the first shift with enough coverage replaces this. If none has it,
    // 2.0 remains and fails the kMaxDisagreement test.
    double best = 2.0;
    int bestX = 0;
    int bestY = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        // C++ remainders take the sign of the dividend, so the second step brings the phase into 0
        // .. 3. For dy = -25 and r = 7 the phase is 3 and the offset (-25 - 3) / 4 + 7 = 0, the
        // first row of the grid; for dy = 25 they are 1 and 13.
        const int py = ((dy % kSampleStep) + kSampleStep) % kSampleStep;
        const int oy = (dy - py) / kSampleStep + r;
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = ((dx % kSampleStep) + kSampleStep) % kSampleStep;
            const int ox = (dx - px) / kSampleStep + r;
            const uint8_t* grid = phases + static_cast<size_t>(py * kSampleStep + px) * gx * gy;
            uint32_t differ = 0;
            uint32_t compared = 0;
            for (int j = 0; j < sy; ++j) {
                const uint8_t* a = refCodes + static_cast<size_t>(j) * sx;
                const uint8_t* b = grid + static_cast<size_t>(j + oy) * gx + ox;
                for (int i = 0; i < sx; ++i) {
                    // The XOR is 1 only for the pair 0 and 1, since a 2 on either side gives 0, 2
                    // or 3. The OR is below 2 only when both samples are decided.
                    differ += (a[i] ^ b[i]) == 1 ? 1u : 0u;
                    compared += (a[i] | b[i]) < 2 ? 1u : 0u;
                }
            }
            // This also guards the division: the window has at least 256 samples, so a shift that
            // passes has compared some.
            if (compared < kMinCoverage * static_cast<double>(samples)) continue;
            const double share = static_cast<double>(differ) / compared;
            // Ties go to the smaller shift.
            if (share < best - 1e-9 || (std::fabs(share - best) <= 1e-9 &&
                                        std::abs(dx) + std::abs(dy) < std::abs(bestX) + std::abs(bestY))) {
                best = share;
                bestX = dx;
                bestY = dy;
            }
        }
    }
    // A best match on the extra ring means the true motion may lie further out, so it is refused
    // instead of being clamped to maxShift.
    if (best > kMaxDisagreement || std::abs(bestX) > maxShift || std::abs(bestY) > maxShift) return shift;
    shift.dx = bestX;
    shift.dy = bestY;
    shift.valid = true;
    return shift;
}

// Estimates the deviation from the median absolute difference of samples 2 * step bytes apart, on
// every fourth row. The median keeps edges from raising the result while they touch fewer than
// half of the pairs. The factor 1.4826 turns a median absolute value into a standard deviation for
// normal noise: a median of 3 gives about 3.1. A median of 0, or no pairs at all, gives 0.
double noiseSigma(const uint8_t* plane, int stride, int widthBytes, int height, int step) {
    uint32_t histogram[256] = {};
    size_t total = 0;
    for (int y = 0; y < height; y += 4) {
        const uint8_t* row = plane + static_cast<size_t>(y) * stride;
        for (int x = 0; x + 2 * step < widthBytes; ++x) {
            ++histogram[std::abs(row[x + 2 * step] - row[x])];
            ++total;
        }
    }
    // The difference of two independent pixels has sqrt(2) times their deviation.
    return 1.4826 * medianOf(histogram, total) / std::sqrt(2.0);
}

// Share of sampled pixels, every fourth in both directions, that differ from the reference by more
// than threshold. A difference equal to the threshold agrees, just as mergeRows accepts it.
// Without overlap the answer is 1.0, full disagreement.
double disagreement(const uint8_t* ref, int refStride, const uint8_t* luma, int stride, int width, int height,
                    Shift shift, int threshold) {
    size_t total = 0;
    size_t beyond = 0;
    // Limits x so that x + dx stays in the row: for width 100, dx = 5 leaves 0 .. 94 and dx = -5
    // leaves 5 .. 99.
    const int xa = std::max(0, -shift.dx);
    const int xb = std::min(width, width - shift.dx);
    for (int y = 0; y < height; y += 4) {
        const int sy = y + shift.dy;
        if (sy < 0 || sy >= height) continue;
        const uint8_t* r = ref + static_cast<size_t>(y) * refStride;
        const uint8_t* a = luma + static_cast<size_t>(sy) * stride + shift.dx;
        for (int x = xa; x < xb; x += 4) {
            ++total;
            if (std::abs(a[x] - r[x]) > threshold) ++beyond;
        }
    }
    return total != 0 ? static_cast<double>(beyond) / static_cast<double>(total) : 1.0;
}

// Averages the reference with count other frames over luma rows y0 up to but not including y1,
// plus their chroma rows. The reference must not be among the frames, as it is added separately.
// count may be at most 16, the reach of kReciprocals. rowSums needs at least width + width / 2
// entries and rowCounts width; both are overwritten, so concurrent calls need their own.
void mergeRows(const Plane2& ref, const Plane2* frames, const Shift* shifts, const int* thresholds,
               const int* chromaThresholds, int count, int width, int height, int y0, int y1, uint8_t* outLuma,
               int outLumaStride, uint8_t* outChroma, int outChromaStride, uint16_t* rowSums, uint8_t* rowCounts) {
    uint16_t* sums = rowSums;
    uint16_t* sumsV = rowSums + width;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* r = ref.luma + static_cast<size_t>(y) * ref.lumaStride;
        std::memset(sums, 0, sizeof(uint16_t) * static_cast<size_t>(width));
        std::memset(rowCounts, 0, static_cast<size_t>(width));
        for (int i = 0; i < count; ++i) {
            const int sy = y + shifts[i].dy;
            if (sy < 0 || sy >= height) continue;
            const int dx = shifts[i].dx;
            const int xa = std::max(0, -dx);
            const int xb = std::min(width, width - dx);
            const uint8_t* a = frames[i].luma + static_cast<size_t>(sy) * frames[i].lumaStride + dx;
            const int t = thresholds[i];
            for (int x = xa; x < xb; ++x) {
                const int v = a[x];
                const int d = v - r[x];
                // The decision is a number instead of a branch around the sums, which keeps the
                // loop body uniform over x. A rejected pixel adds 0 to both sum and count.
                const int take = (d <= t && d >= -t) ? 1 : 0;
                sums[x] = static_cast<uint16_t>(sums[x] + (take != 0 ? v : 0));
                rowCounts[x] = static_cast<uint8_t>(rowCounts[x] + take);
            }
        }
        uint8_t* o = outLuma + static_cast<size_t>(y) * outLumaStride;
        for (int x = 0; x < width; ++x) {
            // The reference always counts, so a pixel that no frame agrees with is multiplied by
            // 65536 and comes out unchanged. With reference 100 and accepted values 102 and 103,
            // 305 * 21845 + 32768 shifted by 16 gives 102, the rounded mean.
            const uint32_t total = static_cast<uint32_t>(sums[x]) + r[x];
            o[x] = static_cast<uint8_t>((total * kReciprocals.value[rowCounts[x] + 1u] + 32768u) >> 16);
        }
    }
    // The chroma rows of these luma rows (even starts cover whole pairs).
    const int pairs = width / 2;
    // A chroma row belongs to the call that holds its even luma row, so adjoining bands neither
    // skip nor repeat one: rows 0 .. 4 cover chroma 0 .. 2, and a band starting at 5 begins with
    // chroma 3.
    for (int cy = (y0 + 1) / 2; cy < (y1 + 1) / 2 && cy < height / 2; ++cy) {
        const uint8_t* r = ref.chroma + static_cast<size_t>(cy) * ref.chromaStride;
        std::memset(sums, 0, sizeof(uint16_t) * static_cast<size_t>(pairs));
        std::memset(sumsV, 0, sizeof(uint16_t) * static_cast<size_t>(pairs));
        std::memset(rowCounts, 0, static_cast<size_t>(pairs));
        for (int i = 0; i < count; ++i) {
            // The right shift rounds down, so an odd luma shift lands on the lower chroma
            // position: 3 becomes 1 and -3 becomes -2.
            const int cdx = shifts[i].dx >> 1;
            const int sy = cy + (shifts[i].dy >> 1);
            if (sy < 0 || sy >= height / 2) continue;
            const int pa = std::max(0, -cdx);
            const int pb = std::min(pairs, pairs - cdx);
            const uint8_t* a = frames[i].chroma + static_cast<size_t>(sy) * frames[i].chromaStride + 2 * cdx;
            const int t = chromaThresholds[i];
            for (int p = pa; p < pb; ++p) {
                const int u = a[2 * p];
                const int v = a[2 * p + 1];
                const int du = u - r[2 * p];
                const int dv = v - r[2 * p + 1];
                // Both channels must agree for the pair to be taken. That keeps the two values of
                // an output pair from the same set of frames and lets one count serve both sums.
                const int take = (du <= t && du >= -t && dv <= t && dv >= -t) ? 1 : 0;
                sums[p] = static_cast<uint16_t>(sums[p] + (take != 0 ? u : 0));
                sumsV[p] = static_cast<uint16_t>(sumsV[p] + (take != 0 ? v : 0));
                rowCounts[p] = static_cast<uint8_t>(rowCounts[p] + take);
            }
        }
        uint8_t* o = outChroma + static_cast<size_t>(cy) * outChromaStride;
        for (int p = 0; p < pairs; ++p) {
            const uint32_t k = kReciprocals.value[rowCounts[p] + 1u];
            o[2 * p] = static_cast<uint8_t>(((static_cast<uint32_t>(sums[p]) + r[2 * p]) * k + 32768u) >> 16);
            o[2 * p + 1] = static_cast<uint8_t>(((static_cast<uint32_t>(sumsV[p]) + r[2 * p + 1]) * k + 32768u) >> 16);
        }
    }
}

// Smooths the plane in place, using scratch (widthBytes * height bytes) as the unsmoothed source.
// On a cancel it returns false: during the copy the plane is still untouched, during the second
// loop the rows already done stay smoothed. step is the byte distance between samples of one
// channel and must be 1 or 2, because the edge list below covers just two bytes at each end.
bool smoothBelow(uint8_t* plane, int stride, int widthBytes, int height, int step, float coeff, int limit,
                 const imaging::Kyv_imagingCancel_t& cancel, uint8_t* scratch) {
    if (coeff <= 0.0f || widthBytes < 1 || height < 1) return true;
    const int weight = static_cast<int>(std::lround(std::min(coeff, 1.0f) * 256.0f));
    for (int y = 0; y < height; ++y) {
        if (cancel.dueAt(y)) return false;
        // The whole plane is copied first because each row needs the original values of the row
        // above, which by then has been overwritten in the plane.
        std::memcpy(scratch + static_cast<size_t>(y) * widthBytes, plane + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(widthBytes));
    }
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, widthBytes - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<int>(scratch[static_cast<size_t>(y) * widthBytes + x]);
    };
    // Moves a pixel toward its blur by weight / 256, but leaves it alone when the two differ by
    // more than limit, which preserves edges. The signed rounding term treats both directions
    // alike: at weight 128 a difference of 3 moves the pixel by 2 and one of -3 by -2.
    auto blend = [&](uint8_t& out, int v, int blur) {
        const int d = blur - v;
        if (d > limit || d < -limit) return;
        out = static_cast<uint8_t>(std::clamp(v + ((d * weight + (d >= 0 ? 128 : -128)) / 256), 0, 255));
    };
    for (int y = 0; y < height; ++y) {
        if (cancel.dueAt(y)) return false;
        uint8_t* row = plane + static_cast<size_t>(y) * stride;
        const uint8_t* up = scratch + static_cast<size_t>(std::max(y - 1, 0)) * widthBytes;
        const uint8_t* mid = scratch + static_cast<size_t>(y) * widthBytes;
        const uint8_t* down = scratch + static_cast<size_t>(std::min(y + 1, height - 1)) * widthBytes;
        // Interior: every neighbour of the same channel lies inside the row.
        for (int x = step; x < widthBytes - step; ++x) {
            const int blur = (up[x - step] + 2 * up[x] + up[x + step] + 2 * mid[x - step] + 4 * mid[x] +
                              2 * mid[x + step] + down[x - step] + 2 * down[x] + down[x + step] + 8) >> 4;
            blend(row[x], mid[x], blur);
        }
        // The edges: a neighbour beyond the row is replaced by the pixel.
        for (int x : {0, 1, widthBytes - 2, widthBytes - 1}) {
            if (x < 0 || x >= widthBytes || (x >= step && x < widthBytes - step)) continue;
            // Clamping alone would mix channels: with step 2, the left neighbour of byte 1 would
            // clamp to byte 0, which belongs to the other channel. Taking column x instead stays
            // in the same channel.
            auto same = [&](int nx, int ny) { return (nx < 0 || nx >= widthBytes) ? at(x, ny) : at(nx, ny); };
            const int blur = (same(x - step, y - 1) + 2 * at(x, y - 1) + same(x + step, y - 1) +
                              2 * same(x - step, y) + 4 * at(x, y) + 2 * same(x + step, y) + same(x - step, y + 1) +
                              2 * at(x, y + 1) + same(x + step, y + 1) + 8) >> 4;
            blend(row[x], at(x, y), blur);
        }
    }
    return true;
}

}  // namespace kyv::stabiliser
