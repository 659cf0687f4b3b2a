// KyvUtilsKernels: the pixel kernels that no library provides, each as a plain reference loop and the fast form the public functions use.
#include "KyvUtilsKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

// On x86-64 Linux the hot kernels are also built for AVX2 and picked at load
// time; elsewhere (arm64 has NEON as its baseline) one build serves. The
// load-time choice runs before a sanitizer's runtime is ready, so sanitizer
// builds take the single build too.
#if defined(__x86_64__) && defined(__linux__) && !defined(__ANDROID__) && defined(__GNUC__) && \
        !defined(__clang__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KYV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KYV_VECTOR_CLONES
#endif

namespace kyv::kernels {
namespace {

// Bytes per block whose sums fit 32-bit accumulators: 32768 x 255^2 < 2^32.
constexpr size_t kByteBlock = 32768;

// One contiguous run of bytes into the sums, in blocks the compiler
// vectorises (widening adds, min/max of bytes).
KYV_VECTOR_CLONES
void addByteRun(const uint8_t* p, size_t n, Kyv_byteSums_t& out) {
    // The extremes continue from what earlier runs left in out, which is how planeSums can feed a
    // plane row by row. Only the low eight bits of the incoming values are kept.
    uint8_t lo = static_cast<uint8_t>(out.min);
    uint8_t hi = static_cast<uint8_t>(out.max);
    while (n > 0) {
        const size_t len = std::min(n, kByteBlock);
        // The 32-bit accumulators restart with each block. A full block of 255s gives a square sum
        // of 2130739200, which still fits; carrying them over further blocks would wrap.
        uint32_t s = 0;
        uint32_t q = 0;
        uint8_t blockLo = 255;
        uint8_t blockHi = 0;
        for (size_t i = 0; i < len; ++i) {
            const uint32_t v = p[i];
            s += v;
            q += v * v;
            blockLo = p[i] < blockLo ? p[i] : blockLo;
            blockHi = p[i] > blockHi ? p[i] : blockHi;
        }
        out.sum += s;
        out.sumSquares += q;
        lo = std::min(lo, blockLo);
        hi = std::max(hi, blockHi);
        // The count grows here, so callers of this function must not add it again; addWordRun
        // leaves that to its callers.
        out.count += len;
        p += len;
        n -= len;
    }
    out.min = lo;
    out.max = hi;
}

// Same block scheme as addByteRun, applied to the absolute difference of two runs of n bytes. Both
// runs must hold n readable bytes.
KYV_VECTOR_CLONES
void addDiffRun(const uint8_t* a, const uint8_t* b, size_t n, Kyv_byteSums_t& out) {
    uint8_t lo = static_cast<uint8_t>(out.min);
    uint8_t hi = static_cast<uint8_t>(out.max);
    while (n > 0) {
        const size_t len = std::min(n, kByteBlock);
        uint32_t s = 0;
        uint32_t q = 0;
        uint8_t blockLo = 255;
        uint8_t blockHi = 0;
        for (size_t i = 0; i < len; ++i) {
            // Subtracting the smaller from the larger keeps the difference within a byte: 10 and
            // 250 give 240, where a plain 10 - 250 cut to eight bits would give 16.
            const uint8_t d = a[i] > b[i] ? static_cast<uint8_t>(a[i] - b[i])
                                          : static_cast<uint8_t>(b[i] - a[i]);
            s += d;
            q += static_cast<uint32_t>(d) * d;
            blockLo = d < blockLo ? d : blockLo;
            blockHi = d > blockHi ? d : blockHi;
        }
        out.sum += s;
        out.sumSquares += q;
        lo = std::min(lo, blockLo);
        hi = std::max(hi, blockHi);
        out.count += len;
        a += len;
        b += len;
        n -= len;
    }
    out.min = lo;
    out.max = hi;
}

// Values of at most 2047 in magnitude: 1024 squares fit 32 bits.
constexpr int kSmallWordBlock = 1024;

// One run of signed 16-bit values into the sums: values that all lie within
// +-2047 (as gradients do) use 32-bit square sums per block, others 64-bit.
KYV_VECTOR_CLONES
void addWordRun(const int16_t* p, int n, Kyv_wordSums_t& out) {
    // Each block is read twice: first for its sum and extremes, then for the squares, whose
    // accumulator width depends on those extremes. out.count is left alone, so the caller has to
    // set it.
    int16_t lo = static_cast<int16_t>(out.min);
    int16_t hi = static_cast<int16_t>(out.max);
    int x = 0;
    while (x < n) {
        const int len = std::min(n - x, kSmallWordBlock);
        int16_t blockLo = 32767;
        int16_t blockHi = -32768;
        // 1024 values of magnitude 32768 add up to 33554432, so a signed 32-bit sum is enough for
        // a block.
        int32_t s = 0;
        for (int i = x; i < x + len; ++i) {
            blockLo = p[i] < blockLo ? p[i] : blockLo;
            blockHi = p[i] > blockHi ? p[i] : blockHi;
            s += p[i];
        }
        // 2047 is the exact limit: 1024 x 2047^2 is 4290774016, just under 2^32, while 1024 x
        // 2048^2 is 2^32 itself and would wrap to 0. Raising the block length means lowering this
        // bound.
        if (blockLo >= -2047 && blockHi <= 2047) {
            uint32_t q = 0;
            for (int i = x; i < x + len; ++i) q += static_cast<uint32_t>(p[i] * p[i]);
            out.sumSquares += q;
        } else {
            uint64_t q = 0;
            // One square still fits 32 bits, since -32768 squared is 2^30; only their sum needs
            // the wider accumulator.
            for (int i = x; i < x + len; ++i) q += static_cast<uint32_t>(p[i] * p[i]);
            out.sumSquares += q;
        }
        out.sum += s;
        lo = std::min(lo, blockLo);
        hi = std::max(hi, blockHi);
        x += len;
    }
    out.min = lo;
    out.max = hi;
}

// Mode 1 gives the Euclidean length rounded to nearest, any other mode the sum of the magnitudes.
// For gx = 100 and gy = 50 that is 112 (from 111.8) or 150.
inline int16_t magnitudeOf(int gx, int gy, int mode) {
    if (mode == 1) {
        return static_cast<int16_t>(std::sqrt(static_cast<double>(gx * gx + gy * gy)) + 0.5);
    }
    return static_cast<int16_t>(std::abs(gx) + std::abs(gy));
}

}  // namespace

// Plain definition of the byte statistics, one pixel at a time. planeSums must give the same sums,
// extremes and count. An empty plane leaves out in its freshly constructed state.
void planeSumsRef(const uint8_t* src, int stride, int width, int height, Kyv_byteSums_t& out) {
    out = Kyv_byteSums_t{};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t v = src[static_cast<size_t>(y) * stride + x];
            out.sum += v;
            out.sumSquares += v * v;
            out.min = std::min(out.min, v);
            out.max = std::max(out.max, v);
            ++out.count;
        }
    }
}

void planeSums(const uint8_t* src, int stride, int width, int height, Kyv_byteSums_t& out) {
    out = Kyv_byteSums_t{};
    // Without padding the whole plane is one contiguous run, so the blocks can span rows. With
    // padding, each row is added separately to keep the padding out of the statistics: at width
    // 640 and stride 704, 64 bytes per row are skipped.
    if (stride == width) {
        addByteRun(src, static_cast<size_t>(width) * height, out);
        return;
    }
    for (int y = 0; y < height; ++y) addByteRun(src + static_cast<size_t>(y) * stride, width, out);
}

// Reference for diffSums: statistics of the absolute difference per pixel. The two planes may have
// different strides but share width and height.
void diffSumsRef(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width,
                 int height, Kyv_byteSums_t& out) {
    out = Kyv_byteSums_t{};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int va = a[static_cast<size_t>(y) * strideA + x];
            const int vb = b[static_cast<size_t>(y) * strideB + x];
            const uint32_t d = static_cast<uint32_t>(std::abs(va - vb));
            out.sum += d;
            out.sumSquares += d * d;
            out.min = std::min(out.min, d);
            out.max = std::max(out.max, d);
            ++out.count;
        }
    }
}

void diffSums(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width, int height,
              Kyv_byteSums_t& out) {
    out = Kyv_byteSums_t{};
    // Both planes must be free of padding for a single run; if just one has it, the rows no longer
    // line up at equal offsets.
    if (strideA == width && strideB == width) {
        addDiffRun(a, b, static_cast<size_t>(width) * height, out);
        return;
    }
    for (int y = 0; y < height; ++y) {
        addDiffRun(a + static_cast<size_t>(y) * strideA, b + static_cast<size_t>(y) * strideB,
                   width, out);
    }
}

// Reference for wordSums. The stride counts 16-bit elements, not bytes, as the pointer arithmetic
// on src shows.
void wordSumsRef(const int16_t* src, int stride, int width, int height, Kyv_wordSums_t& out) {
    out = Kyv_wordSums_t{};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int32_t v = src[static_cast<size_t>(y) * stride + x];
            out.sum += v;
            out.sumSquares += static_cast<uint64_t>(static_cast<int64_t>(v) * v);
            out.min = std::min(out.min, v);
            out.max = std::max(out.max, v);
            ++out.count;
        }
    }
}

void wordSums(const int16_t* src, int stride, int width, int height, Kyv_wordSums_t& out) {
    out = Kyv_wordSums_t{};
    for (int y = 0; y < height; ++y) addWordRun(src + static_cast<size_t>(y) * stride, width, out);
    // addWordRun does not count, so the number of values is set once from the dimensions.
    out.count = static_cast<uint64_t>(width) * height;
}

// Reference for sobel. srcStride counts bytes of the 8-bit source, dstStride counts 16-bit
// elements and is shared by the three output planes.
void sobelRef(const uint8_t* src, int srcStride, int16_t* gx, int16_t* gy, int16_t* mag,
              int dstStride, int width, int height, int mode) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t o = static_cast<size_t>(y) * dstStride + x;
            // Pixels on the frame of the image lack some neighbours, so their gradients and
            // magnitude are set to 0 and no read leaves the source.
            if (y == 0 || x == 0 || y == height - 1 || x == width - 1) {
                gx[o] = 0;
                gy[o] = 0;
                mag[o] = 0;
                continue;
            }
            auto at = [&](int dx, int dy) {
                return static_cast<int>(src[static_cast<size_t>(y + dy) * srcStride + x + dx]);
            };
            // Horizontal gradient: right column minus left column, weighted 1-2-1. With 0 on the
            // left and 255 on the right it reaches 4 x 255 = 1020, the largest value possible, so
            // 16 bits suffice.
            const int sx = (at(1, -1) + 2 * at(1, 0) + at(1, 1)) -
                           (at(-1, -1) + 2 * at(-1, 0) + at(-1, 1));
            // Vertical gradient: the row below minus the row above, with the same weights and the
            // same range.
            const int sy = (at(-1, 1) + 2 * at(0, 1) + at(1, 1)) -
                           (at(-1, -1) + 2 * at(0, -1) + at(1, -1));
            gx[o] = static_cast<int16_t>(sx);
            gy[o] = static_cast<int16_t>(sy);
            mag[o] = magnitudeOf(sx, sy, mode);
        }
    }
}

// Produces the same three planes as sobelRef and, in the same pass, the statistics of the
// magnitude over the inner pixels. The planes must not overlap one another or the source, because
// the row pointers are declared __restrict. The first output row is cleared unconditionally, so
// each output needs room for at least one row.
KYV_VECTOR_CLONES
void sobel(const uint8_t* src, int srcStride, int16_t* gx, int16_t* gy, int16_t* mag,
           int dstStride, int width, int height, int mode, Kyv_wordSums_t& innerSums) {
    innerSums = Kyv_wordSums_t{};
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(int16_t);
    std::memset(gx, 0, rowBytes);
    std::memset(gy, 0, rowBytes);
    std::memset(mag, 0, rowBytes);
    // With a single row, the first and the last row are the same and are already cleared.
    if (height > 1) {
        const size_t last = static_cast<size_t>(height - 1) * dstStride;
        std::memset(gx + last, 0, rowBytes);
        std::memset(gy + last, 0, rowBytes);
        std::memset(mag + last, 0, rowBytes);
    }
    // No pixel has all its neighbours here, so the remaining rows are cleared as well. innerSums
    // keeps its initial state, and the early return avoids the width - 2 and height - 2 below
    // going negative.
    if (width < 3 || height < 3) {
        for (int y = 1; y < height - 1; ++y) {
            std::memset(gx + static_cast<size_t>(y) * dstStride, 0, rowBytes);
            std::memset(gy + static_cast<size_t>(y) * dstStride, 0, rowBytes);
            std::memset(mag + static_cast<size_t>(y) * dstStride, 0, rowBytes);
        }
        return;
    }
    // Separable: per row, the vertical 1-2-1 sums and the vertical
    // differences of each column, then the horizontal steps over them.
    std::vector<int16_t> columns(2 * static_cast<size_t>(width));
    // One allocation holds both row arrays: the sums in its first half, the differences in its
    // second.
    int16_t* __restrict sums = columns.data();
    int16_t* __restrict diffs = sums + width;
    const int inner = width - 2;
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* __restrict r0 = src + static_cast<size_t>(y - 1) * srcStride;
        const uint8_t* __restrict r1 = r0 + srcStride;
        const uint8_t* __restrict r2 = r1 + srcStride;
        int16_t* __restrict ox = gx + static_cast<size_t>(y) * dstStride;
        int16_t* __restrict oy = gy + static_cast<size_t>(y) * dstStride;
        int16_t* __restrict om = mag + static_cast<size_t>(y) * dstStride;
        for (int i = 0; i < width; ++i) {
            // The weighted sum is at most 4 x 255 = 1020 and the difference stays within +-255, so
            // both fit 16 bits.
            sums[i] = static_cast<int16_t>(r0[i] + 2 * r1[i] + r2[i]);
            diffs[i] = static_cast<int16_t>(r2[i] - r0[i]);
        }
        for (int i = 0; i < inner; ++i) {
            // Column i + 1 is the centre, with i and i + 2 as its neighbours. The centre column
            // has weight 0 in the horizontal gradient but weight 2 in the vertical one.
            ox[i + 1] = static_cast<int16_t>(sums[i + 2] - sums[i]);
            oy[i + 1] = static_cast<int16_t>(diffs[i] + 2 * diffs[i + 1] + diffs[i + 2]);
        }
        if (mode == 1) {
            for (int i = 1; i <= inner; ++i) {
                const int32_t a = ox[i];
                const int32_t b = oy[i];
                // Has to stay the same formula as magnitudeOf, or the result would drift from
                // sobelRef. The squares add up to at most 2 x 1020^2 = 2080800, well inside 32
                // bits.
                om[i] = static_cast<int16_t>(std::sqrt(static_cast<double>(a * a + b * b)) + 0.5);
            }
        } else {
            for (int i = 1; i <= inner; ++i) {
                const int16_t a = ox[i];
                const int16_t b = oy[i];
                om[i] = static_cast<int16_t>((a < 0 ? -a : a) + (b < 0 ? -b : b));
            }
        }
        // The row loops write only columns 1 to width - 2, so the two outer columns are cleared
        // here.
        ox[0] = oy[0] = om[0] = 0;
        ox[width - 1] = oy[width - 1] = om[width - 1] = 0;
        // Magnitudes are at most 1020 + 1020 = 2040, which keeps addWordRun on its 32-bit square
        // sums. The zeroed outer pixels are left out, so they do not pull down the minimum or the
        // mean.
        addWordRun(om + 1, inner, innerSums);
    }
    // Set here because addWordRun leaves the count alone; it matches the inner pixels that were
    // added, for example 4 for a 4x4 image.
    innerSums.count = static_cast<uint64_t>(width - 2) * (height - 2);
}

// Adds to the counts already in bins and does not clear them, so the caller must zero them first
// or may accumulate several planes. histogram256 behaves the same way.
void histogram256Ref(const uint8_t* src, int stride, int width, int height, uint32_t bins[256]) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ++bins[src[static_cast<size_t>(y) * stride + x]];
    }
}

void histogram256(const uint8_t* src, int stride, int width, int height, uint32_t bins[256]) {
    // Four partial histograms, so that runs of equal bytes do not wait on one
    // counter; merged at the end.
    std::vector<uint32_t> parts(4 * 256, 0);
    uint32_t* h0 = parts.data();
    uint32_t* h1 = h0 + 256;
    uint32_t* h2 = h1 + 256;
    uint32_t* h3 = h2 + 256;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src + static_cast<size_t>(y) * stride;
        int x = 0;
        // Eight bytes are loaded at once, and each partial histogram takes two of them. memcpy is
        // used because the row need not be aligned for a 64-bit read.
        for (; x + 8 <= width; x += 8) {
            uint64_t w;
            std::memcpy(&w, p + x, 8);
            // Byte order does not matter: every byte is counted once.
            ++h0[w & 0xFF];
            ++h1[(w >> 8) & 0xFF];
            ++h2[(w >> 16) & 0xFF];
            ++h3[(w >> 24) & 0xFF];
            ++h0[(w >> 32) & 0xFF];
            ++h1[(w >> 40) & 0xFF];
            ++h2[(w >> 48) & 0xFF];
            ++h3[w >> 56];
        }
        // Up to seven bytes remain at the end of a row; which partial histogram takes them is
        // irrelevant, since the four are added together.
        for (; x < width; ++x) ++h0[p[x]];
    }
    // Added rather than assigned, so that counts from earlier calls survive.
    for (int i = 0; i < 256; ++i) bins[i] += h0[i] + h1[i] + h2[i] + h3[i];
}

// Reference for gaussian3x3. Border pixels are either copied unchanged or, with blurBorder,
// blurred with the missing neighbours counted as 0.
void gaussian3x3Ref(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, bool blurBorder) {
    static const int kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool border = y == 0 || x == 0 || y == height - 1 || x == width - 1;
            if (border && !blurBorder) {
                dst[static_cast<size_t>(y) * dstStride + x] =
                        src[static_cast<size_t>(y) * srcStride + x];
                continue;
            }
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sy = y + dy;
                    const int sx = x + dx;
                    // A neighbour outside adds nothing, yet the divisor stays 16, so a blurred
                    // border darkens. On a plane of 100s, a corner has weight 9 and becomes (900 +
                    // 8) >> 4 = 56, an edge pixel has weight 12 and becomes 75.
                    if (sy < 0 || sx < 0 || sy >= height || sx >= width) continue;
                    sum += kWeights[dy + 1][dx + 1] * src[static_cast<size_t>(sy) * srcStride + sx];
                }
            }
            // The weights add up to 16, so adding 8 before the shift rounds to nearest, and a
            // neighbourhood of 255s gives 255 again.
            dst[static_cast<size_t>(y) * dstStride + x] = static_cast<uint8_t>((sum + 8) >> 4);
        }
    }
}

void gaussian3x3(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height, bool blurBorder) {
    // Separable: a vertical 1-2-1 pass into 16-bit column sums (with a zero
    // column on each side), then a horizontal 1-2-1 pass with rounding.
    std::vector<uint16_t> columns(static_cast<size_t>(width) + 2, 0);
    // Stands in for the row above the first and the row below the last when the border is blurred.
    std::vector<uint8_t> zeros(static_cast<size_t>(width), 0);
    // Shifted by one so that t[-1] and t[width] are valid and stay 0; they act as the missing
    // columns left and right.
    uint16_t* __restrict t = columns.data() + 1;
    for (int y = 0; y < height; ++y) {
        // Source and destination must not overlap: the row above is read again for the next output
        // row, so writing in place would feed blurred values back in.
        const uint8_t* __restrict mid = src + static_cast<size_t>(y) * srcStride;
        uint8_t* __restrict out = dst + static_cast<size_t>(y) * dstStride;
        const bool borderRow = y == 0 || y == height - 1;
        if (borderRow && !blurBorder) {
            std::memcpy(out, mid, static_cast<size_t>(width));
            continue;
        }
        const uint8_t* __restrict up = y > 0 ? mid - srcStride : zeros.data();
        const uint8_t* __restrict down = y < height - 1 ? mid + srcStride : zeros.data();
        for (int x = 0; x < width; ++x) {
            t[x] = static_cast<uint16_t>(up[x] + 2 * mid[x] + down[x]);
        }
        for (int x = 0; x < width; ++x) {
            // Rounding happens only in this second pass, on the full sum. Rounding the column sums
            // as well would make results differ from gaussian3x3Ref.
            out[x] = static_cast<uint8_t>((t[x - 1] + 2 * t[x] + t[x + 1] + 8) >> 4);
        }
        // The horizontal pass has blurred the first and last pixel too, so their source values are
        // put back.
        if (!blurBorder) {
            out[0] = mid[0];
            out[width - 1] = mid[width - 1];
        }
    }
}

// Reference for rotatePlane. It walks the destination and maps each pixel centre back into the
// source, so each destination pixel is written exactly once and the result has no holes. channels
// is the number of interleaved bytes per pixel, at most 2 as fill has two entries.
void rotatePlaneRef(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                    int dstStride, int dstWidth, int dstHeight, int channels,
                    const Kyv_rotation_t& r, const uint8_t fill[2]) {
    for (int y = 0; y < dstHeight; ++y) {
        for (int x = 0; x < dstWidth; ++x) {
            // The half moves from the pixel index to its centre: pixel 0 covers 0 to 1 and lies at
            // 0.5.
            const double px = x + 0.5 - r.dstCx;
            const double py = y + 0.5 - r.dstCy;
            const double sx = r.cosA * px + r.sinA * py + r.srcCx;
            const double sy = -r.sinA * px + r.cosA * py + r.srcCy;
            uint8_t* out = dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(x) * channels;
            // Positions exactly on the right or bottom edge still count as inside; the clamping
            // below keeps their reads within the plane.
            if (sx < 0.0 || sy < 0.0 || sx > srcWidth || sy > srcHeight) {
                for (int c = 0; c < channels; ++c) out[c] = fill[c];
                continue;
            }
            // Back from positions to sample indices, whose values sit at pixel centres. At sx = 0,
            // u is -0.5 and x0 is -1, and both columns clamp to 0, so the edge sample is repeated.
            const double u = sx - 0.5;
            const double v = sy - 0.5;
            const int x0 = static_cast<int>(std::floor(u));
            const int y0 = static_cast<int>(std::floor(v));
            const double fx = u - x0;
            const double fy = v - y0;
            const int xa = std::clamp(x0, 0, srcWidth - 1);
            const int xb = std::clamp(x0 + 1, 0, srcWidth - 1);
            const int ya = std::clamp(y0, 0, srcHeight - 1);
            const int yb = std::clamp(y0 + 1, 0, srcHeight - 1);
            for (int c = 0; c < channels; ++c) {
                auto at = [&](int sxi, int syi) {
                    const size_t at = static_cast<size_t>(syi) * srcStride +
                                      static_cast<size_t>(sxi) * channels + c;
                    return static_cast<double>(src[at]);
                };
                // Bilinear mix, first along the two rows and then between them; the 0.5 rounds to
                // nearest.
                const double top = at(xa, ya) * (1.0 - fx) + at(xb, ya) * fx;
                const double bottom = at(xa, yb) * (1.0 - fx) + at(xb, yb) * fx;
                out[c] = static_cast<uint8_t>(top * (1.0 - fy) + bottom * fy + 0.5);
            }
        }
    }
}

// Fixed-point counterpart of rotatePlaneRef. Since its weights are rounded to 1/256, a value may
// differ slightly from the reference.
void rotatePlane(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst,
                 int dstStride, int dstWidth, int dstHeight, int channels,
                 const Kyv_rotation_t& r, const uint8_t fill[2]) {
    // Source positions in 32.32 fixed point, stepped along each row; each row
    // starts from an exact position so that errors do not build up.
    constexpr double kOne = 4294967296.0;
    constexpr int64_t kHalf = int64_t{1} << 31;
    // The step along a row is constant because the mapping is linear in x. Rounding it costs at
    // most half a unit of 2^-32 per pixel, so after 4096 pixels the position is off by no more
    // than 2^-21 of a pixel.
    const int64_t stepX = std::llround(r.cosA * kOne);
    const int64_t stepY = std::llround(-r.sinA * kOne);
    const int64_t limitX = static_cast<int64_t>(srcWidth) << 32;
    const int64_t limitY = static_cast<int64_t>(srcHeight) << 32;
    for (int y = 0; y < dstHeight; ++y) {
        const double px = 0.5 - r.dstCx;
        const double py = y + 0.5 - r.dstCy;
        int64_t sx = std::llround((r.cosA * px + r.sinA * py + r.srcCx) * kOne);
        int64_t sy = std::llround((-r.sinA * px + r.cosA * py + r.srcCy) * kOne);
        uint8_t* out = dst + static_cast<size_t>(y) * dstStride;
        // Position and output pointer advance in the loop header, so they also move on when the
        // body continues after a fill.
        for (int x = 0; x < dstWidth; ++x, sx += stepX, sy += stepY, out += channels) {
            if (sx < 0 || sy < 0 || sx > limitX || sy > limitY) {
                out[0] = fill[0];
                if (channels == 2) out[1] = fill[1];
                continue;
            }
            const int64_t u = sx - kHalf;
            const int64_t v = sy - kHalf;
            // The shift rounds down for negative values too, as floor does in the reference: u =
            // -0.5 gives -1, while a division would give 0.
            const int x0 = static_cast<int>(u >> 32);
            const int y0 = static_cast<int>(v >> 32);
            // Weights in 1/256, rounded.
            const uint32_t fx = std::min<uint32_t>(
                    static_cast<uint32_t>(((u & 0xFFFFFFFF) + (int64_t{1} << 23)) >> 24), 256);
            // Rounding can carry a fraction up to a full 256: 0.999 becomes 255.7 + 0.5, cut to
            // 256. The second row then has all the weight and the first has 0.
            const uint32_t fy = std::min<uint32_t>(
                    static_cast<uint32_t>(((v & 0xFFFFFFFF) + (int64_t{1} << 23)) >> 24), 256);
            // Both neighbours are clamped separately, so at the edges they fall on the same sample
            // and no read leaves the plane.
            const int xa = x0 < 0 ? 0 : (x0 > srcWidth - 1 ? srcWidth - 1 : x0);
            const int xb = x0 + 1 < 0 ? 0 : (x0 + 1 > srcWidth - 1 ? srcWidth - 1 : x0 + 1);
            const int ya = y0 < 0 ? 0 : (y0 > srcHeight - 1 ? srcHeight - 1 : y0);
            const int yb = y0 + 1 < 0 ? 0 : (y0 + 1 > srcHeight - 1 ? srcHeight - 1 : y0 + 1);
            const uint8_t* rowA = src + static_cast<size_t>(ya) * srcStride;
            const uint8_t* rowB = src + static_cast<size_t>(yb) * srcStride;
            for (int c = 0; c < channels; ++c) {
                const uint32_t p00 = rowA[xa * channels + c];
                const uint32_t p10 = rowA[xb * channels + c];
                const uint32_t p01 = rowB[xa * channels + c];
                const uint32_t p11 = rowB[xb * channels + c];
                // The two weights add up to 256, so this sum is the value times 256, at most
                // 65280.
                const uint32_t top = p00 * (256 - fx) + p10 * fx;
                const uint32_t bottom = p01 * (256 - fx) + p11 * fx;
                // The second weighting brings the scale to 65536, and 32768 is half of that for
                // rounding. The largest sum is 65280 x 256 + 32768 = 16744448, which fits 32 bits
                // and gives 255 after the shift.
                out[c] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
        }
    }
}

// Reference for halveChroma: each output sample is the rounded mean of a 2x2 block. Width and
// height are those of the source in samples, and odd sizes round up, so 5x3 becomes 3x2.
void halveChromaRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, int channels) {
    const int outW = (width + 1) / 2;
    const int outH = (height + 1) / 2;
    for (int y = 0; y < outH; ++y) {
        const uint8_t* r0 = src + static_cast<size_t>(2 * y) * srcStride;
        // An odd height leaves the last output row with only one source row, which is then used
        // twice.
        const uint8_t* r1 = 2 * y + 1 < height ? r0 + srcStride : r0;
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        for (int x = 0; x < outW; ++x) {
            const int x0 = 2 * x * channels;
            // The same for the last column of an odd width.
            const int x1 = 2 * x + 1 < width ? x0 + channels : x0;
            for (int c = 0; c < channels; ++c) {
                const int sum = r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c];
                // An edge sample counts twice: (2a + 2b + 2) >> 2 = (a + b + 1) >> 1.
                d[x * channels + c] = static_cast<uint8_t>((sum + 2) >> 2);
            }
        }
    }
}

void halveChroma(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height, int channels) {
    // The even part goes through libyuv's exact 2x box kernels.
    const int evenW = width & ~1;
    const int evenH = height & ~1;
    // A plane of one column or one row has no even part, so libyuv is skipped and the edge steps
    // below do all the work.
    if (evenW > 0 && evenH > 0) {
        if (channels == 2) {
            // The UV variant takes its widths in pairs, not bytes, so the same evenW serves both
            // calls.
            libyuv::UVScale(src, srcStride, evenW, evenH, dst, dstStride, evenW / 2, evenH / 2,
                            libyuv::kFilterBox);
        } else {
            libyuv::ScalePlane(src, srcStride, evenW, evenH, dst, dstStride, evenW / 2, evenH / 2,
                               libyuv::kFilterBox);
        }
    }
    const int outW = (width + 1) / 2;
    const int outH = (height + 1) / 2;
    if (width & 1) {  // last column: mean of two rows (or the lone corner sample)
        const int x = width - 1;
        // Runs over all output rows, including the corner when the height is odd too. There r1
        // equals r0, and (2a + 1) >> 1 gives a back unchanged.
        for (int y = 0; y < outH; ++y) {
            const uint8_t* r0 = src + static_cast<size_t>(2 * y) * srcStride + x * channels;
            const uint8_t* r1 = (2 * y + 1 < height) ? r0 + srcStride : r0;
            uint8_t* d = dst + static_cast<size_t>(y) * dstStride + (outW - 1) * channels;
            for (int c = 0; c < channels; ++c) d[c] = static_cast<uint8_t>((r0[c] + r1[c] + 1) >> 1);
        }
    }
    if (height & 1) {  // last row: mean of two columns
        const uint8_t* r = src + static_cast<size_t>(height - 1) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(outH - 1) * dstStride;
        // Stops at evenW / 2 because the column step has already written the corner. For 5x3,
        // libyuv fills 2x1 samples, the column step both rows of column 2, and this loop columns 0
        // and 1 of row 1.
        for (int x = 0; x < evenW / 2; ++x) {
            for (int c = 0; c < channels; ++c) {
                d[x * channels + c] = static_cast<uint8_t>(
                        (r[2 * x * channels + c] + r[(2 * x + 1) * channels + c] + 1) >> 1);
            }
        }
    }
}

// Reference for doubleChroma. Here width and height are those of the output; the source has half
// of each, rounded up.
void doubleChromaRef(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                     int height, int channels) {
    const int inW = (width + 1) / 2;
    const int inH = (height + 1) / 2;
    for (int y = 0; y < height; ++y) {
        const int i = y / 2;
        // Each source sample covers two outputs, and the second source row is the one on the
        // output's own side: the next for odd y, the previous for even y. At the borders it clamps
        // to the row itself.
        const int iNear = (y & 1) ? std::min(i + 1, inH - 1) : std::max(i - 1, 0);
        const uint8_t* a = src + static_cast<size_t>(i) * srcStride;
        const uint8_t* b = src + static_cast<size_t>(iNear) * srcStride;
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            const int j = x / 2;
            const int jNear = (x & 1) ? std::min(j + 1, inW - 1) : std::max(j - 1, 0);
            for (int c = 0; c < channels; ++c) {
                // Weights 9:3:3:1 are the product of 3:1 in each direction. For two columns 0 and
                // 16 with equal rows, the outputs are 0, 4, 12 and 16.
                const int sum = 9 * a[j * channels + c] + 3 * b[j * channels + c] +
                                3 * a[jNear * channels + c] + b[jNear * channels + c];
                d[x * channels + c] = static_cast<uint8_t>((sum + 8) >> 4);
            }
        }
    }
}

namespace {

// One output row of the doubling from sums of two input rows weighted 3:1
// (in). The interior has no clamping and consecutive stores, so the compiler
// vectorises it.
template <int kChannels>
void doubleRow(const uint16_t* in, int inW, uint8_t* out, int outW) {
    // Writes the two outputs of input sample j, using the left neighbour for the first and the
    // right one for the second. The callers pass clamped neighbour indices.
    auto put = [&](int j, int left, int right) {
        for (int c = 0; c < kChannels; ++c) {
            const uint32_t centre = 3u * in[j * kChannels + c];
            out[2 * j * kChannels + c] =
                    static_cast<uint8_t>((centre + in[left * kChannels + c] + 8u) >> 4);
            // With an odd output width, the last input sample has just one output; writing the
            // second would run past the row.
            if (2 * j + 1 < outW) {
                out[(2 * j + 1) * kChannels + c] =
                        static_cast<uint8_t>((centre + in[right * kChannels + c] + 8u) >> 4);
            }
        }
    };
    // With fewer than three samples there is no interior, so each one goes through put with both
    // neighbours clamped.
    if (inW < 3) {
        for (int j = 0; j < inW; ++j) put(j, j > 0 ? j - 1 : 0, j + 1 < inW ? j + 1 : inW - 1);
        return;
    }
    // The first sample has no left neighbour and uses itself.
    put(0, 0, 1);
    const uint16_t* __restrict src = in;
    uint8_t* __restrict dst = out;
    // No width check is needed here: j is at most inW - 2, so output 2j + 1 lies inside the row
    // even for an odd width.
    for (int j = 1; j < inW - 1; ++j) {
        for (int c = 0; c < kChannels; ++c) {
            // The inputs already hold 3a + b from the vertical step, so three times the centre
            // plus the neighbour yields the 9:3:3:1 weights of the reference. The largest sum is 4
            // x 1020 + 8 = 4088, which shifts down to 255.
            const uint32_t centre = 3u * src[j * kChannels + c];
            dst[2 * j * kChannels + c] =
                    static_cast<uint8_t>((centre + src[(j - 1) * kChannels + c] + 8u) >> 4);
            dst[(2 * j + 1) * kChannels + c] =
                    static_cast<uint8_t>((centre + src[(j + 1) * kChannels + c] + 8u) >> 4);
        }
    }
    // The last sample is its own right neighbour, and put drops its second output when the width
    // is odd.
    put(inW - 1, inW - 2, inW - 1);
}

// Does the vertical 3:1 weighting into rowSums, then lets doubleRow do the horizontal one. The
// channel count is a template parameter, so the inner loops have a fixed length.
template <int kChannels>
void doubleChromaOf(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height, uint16_t* rowSums) {
    const int inW = (width + 1) / 2;
    const int inH = (height + 1) / 2;
    const int rowBytes = inW * kChannels;
    for (int y = 0; y < height; ++y) {
        const int i = y / 2;
        const int iNear = (y & 1) ? std::min(i + 1, inH - 1) : std::max(i - 1, 0);
        const uint8_t* a = src + static_cast<size_t>(i) * srcStride;
        const uint8_t* b = src + static_cast<size_t>(iNear) * srcStride;
        // At most 4 x 255 = 1020, and left unrounded, so that the single rounding in doubleRow
        // matches the reference.
        for (int k = 0; k < rowBytes; ++k) rowSums[k] = static_cast<uint16_t>(3 * a[k] + b[k]);
        doubleRow<kChannels>(rowSums, inW, dst + static_cast<size_t>(y) * dstStride, width);
    }
}

}  // namespace

// rowSums is working space owned by the caller and is overwritten for each row. It needs ((width +
// 1) / 2) x channels entries, for example 1920 for a width of 1920 with two channels. Calls
// running at the same time need separate ones.
void doubleChroma(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                  int height, int channels, uint16_t* rowSums) {
    // Any channel count other than 2 is handled as a single channel.
    if (channels == 2) {
        doubleChromaOf<2>(src, srcStride, dst, dstStride, width, height, rowSums);
    } else {
        doubleChromaOf<1>(src, srcStride, dst, dstStride, width, height, rowSums);
    }
}

namespace {
// Weyl step of the stream (2^64 / golden ratio).
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
}  // namespace

// Mixes the bits of one word. Each step can be undone, since the shifts are XORed in and the
// multipliers are odd, so different inputs give different outputs; arithmetic wraps at 64 bits.
uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Reference for scramble: XORs the data with a stream derived from the two parameters and the byte
// position. Applying it again with the same parameters restores the input, provided that the data
// starts at the same position 0.
void scrambleRef(uint64_t param0, uint64_t param1, const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // One stream word serves eight bytes, lowest byte first, and words are numbered from 1.
        // Byte 10 uses word 2, shifted right by 16 bits.
        const uint64_t word = mix64(param0 ^ mix64(param1 + kGolden * (i / 8 + 1)));
        dst[i] = static_cast<uint8_t>(src[i] ^ static_cast<uint8_t>(word >> (8 * (i % 8))));
    }
}

void scramble(uint64_t param0, uint64_t param1, const uint8_t* src, uint8_t* dst, size_t n) {
    size_t i = 0;
    uint64_t k = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Whole words are possible only on little-endian machines, where the lowest byte of w is the
    // first byte in memory, as the reference expects. Elsewhere the loop below handles all the
    // data.
    for (; i + 8 <= n; i += 8, ++k) {
        uint64_t w;
        std::memcpy(&w, src + i, 8);
        w ^= mix64(param0 ^ mix64(param1 + kGolden * (k + 1)));
        // The word is read completely before it is written back, so src and dst may be the same
        // buffer.
        std::memcpy(dst + i, &w, 8);
    }
#endif
    // Continues with the i and k reached so far, so the stream has no break. For 13 bytes, the
    // fast loop covers 8 with word 1, and this one takes the other 5 from word 2.
    for (; i < n; i += 8, ++k) {
        const uint64_t word = mix64(param0 ^ mix64(param1 + kGolden * (k + 1)));
        // The second condition ends a partial last word at n, so neither buffer is touched beyond
        // its length.
        for (size_t j = 0; j < 8 && i + j < n; ++j) {
            dst[i + j] = static_cast<uint8_t>(src[i + j] ^ static_cast<uint8_t>(word >> (8 * j)));
        }
    }
}

}  // namespace kyv::kernels
