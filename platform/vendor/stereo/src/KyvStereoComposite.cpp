// KyvStereoComposite: the render's blurred picture and blend weight scaled up from the blur grid and laid under the picture, a row at a time.
#include "KyvStereoComposite.h"

#include <cstring>
#include <utility>
#include <vector>

#include <libyuv.h>

#include "KyvStereoBuffer.h"

namespace kyv::stereo_kernels {

// The row loops get a wider-vector version on x86-64, picked at load time,
// as the other kernels of the core (not under ThreadSanitizer, whose
// runtime is not ready when the pick runs).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KYV_COMPOSITE_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define KYV_COMPOSITE_WIDE
#endif

namespace {

// The bilinear enlargement of libyuv, in 16.16 fixed point: destination
// index i samples source position i step, step = ((source << 16) - 0x10001)
// / (destination - 1), so that the last destination index falls just short
// of the last source one. Rows are filtered across first: luma takes
// (a (128 - f) + b f + 64) >> 7 and an interleaved U/V pair
// (a (127 - f) + b f) >> 7 per channel, f the position's 7 bits below the
// integer; the two filtered rows bracketing a destination row are then
// mixed by its 8 bits below the integer g: (r0 (256 - g) + r1 g + 128) >> 8.
int enlargeStep(int source, int destination) {
    return static_cast<int>(((static_cast<int64_t>(source) << 16) - 0x00010001) / (destination - 1));
}

inline uint8_t filterLuma(const uint8_t* row, int position) {
    const int i = position >> 16, f = (position >> 9) & 0x7f;
    return static_cast<uint8_t>((row[i] * (128 - f) + row[i + 1] * f + 64) >> 7);
}

inline uint8_t filterChroma(const uint8_t* row, int position, int channel) {
    const int i = position >> 16, f = (position >> 9) & 0x7f;
    return static_cast<uint8_t>((row[2 * i + channel] * (0x7f ^ f) + row[2 * i + 2 + channel] * f) >> 7);
}

inline uint8_t mixRows(uint8_t r0, uint8_t r1, int g) {
    return static_cast<uint8_t>((r0 * (256 - g) + r1 * g + 128) >> 8);
}

inline uint8_t blendOver(uint8_t blur, uint8_t picture, uint8_t a) {
    return static_cast<uint8_t>((blur * a + picture * (255 - a) + 255) >> 8);
}

// Whether libyuv scales a plane of sw x sh up to dw x dh by its general
// bilinear enlargement (the path the fast form repeats).
bool generalEnlargement(int sw, int sh, int dw, int dh) {
    return sw >= 2 && sh >= 2 && dw > sw && dh > sh && !((dw + 1) / 2 == sw && (dh + 1) / 2 == sh);
}

}  // namespace

bool compositeOverBlurRef(const uint8_t* blurY, int blurYStride, const uint8_t* blurUV, int blurUVStride,
                          const uint8_t* alpha, int alphaStride, int gridWidth, int gridHeight,
                          const uint8_t* srcY, int srcYStride, const uint8_t* srcUV, int srcUVStride,
                          uint8_t* dstY, int dstYStride, uint8_t* dstUV, int dstUVStride, int width, int height,
                          const Kyv_weightRowFn& weightRow, const Kyv_stereoCancel_t* cancel) {
    auto due = [cancel](int y) {
        return cancel != nullptr && y % Kyv_stereoCancel_t::kRowsBetweenChecks == 0 && cancel->isRequested();
    };
    const int cw = gridWidth / 2, ch = gridHeight / 2;
    WorkBuffer<uint8_t> alphaFull(static_cast<size_t>(width) * height);
    if (!generalEnlargement(gridWidth, gridHeight, width, height) ||
        !generalEnlargement(cw, ch, width / 2, height / 2)) {
        libyuv::ScalePlane(blurY, blurYStride, gridWidth, gridHeight, dstY, dstYStride, width, height,
                           libyuv::kFilterBilinear);
        libyuv::UVScale(blurUV, blurUVStride, cw, ch, dstUV, dstUVStride, width / 2, height / 2,
                        libyuv::kFilterBilinear);
        libyuv::ScalePlane(alpha, alphaStride, gridWidth, gridHeight, alphaFull.data(), width, width, height,
                           libyuv::kFilterBilinear);
    } else {
        // The enlargement written out, pixel by pixel.
        const int dx = enlargeStep(gridWidth, width), dy = enlargeStep(gridHeight, height);
        for (int y = 0; y < height; ++y) {
            const int py = y * dy, row = py >> 16, g = (py >> 8) & 0xff;
            for (int x = 0; x < width; ++x) {
                const int px = x * dx;
                auto at = [&](const uint8_t* plane, int stride) {
                    const uint8_t* r0 = plane + static_cast<size_t>(row) * stride;
                    return mixRows(filterLuma(r0, px), filterLuma(r0 + stride, px), g);
                };
                dstY[static_cast<size_t>(y) * dstYStride + x] = at(blurY, blurYStride);
                alphaFull[static_cast<size_t>(y) * width + x] = at(alpha, alphaStride);
            }
        }
        const int cdx = enlargeStep(cw, width / 2), cdy = enlargeStep(ch, height / 2);
        for (int y = 0; y < height / 2; ++y) {
            const int py = y * cdy, row = py >> 16, g = (py >> 8) & 0xff;
            const uint8_t* r0 = blurUV + static_cast<size_t>(row) * blurUVStride;
            for (int x = 0; x < width; ++x) {
                const int px = (x / 2) * cdx;
                dstUV[static_cast<size_t>(y) * dstUVStride + x] =
                    mixRows(filterChroma(r0, px, x % 2), filterChroma(r0 + blurUVStride, px, x % 2), g);
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        if (due(y)) return false;
        uint8_t* a = alphaFull.data() + static_cast<size_t>(y) * width;
        if (weightRow) weightRow(y, a);
        uint8_t* d = dstY + static_cast<size_t>(y) * dstYStride;
        const uint8_t* s = srcY + static_cast<size_t>(y) * srcYStride;
        for (int x = 0; x < width; ++x) d[x] = blendOver(d[x], s[x], a[x]);
    }
    for (int y = 0; y < height / 2; ++y) {
        if (due(y)) return false;
        const uint8_t* a = alphaFull.data() + static_cast<size_t>(2 * y) * width;
        uint8_t* d = dstUV + static_cast<size_t>(y) * dstUVStride;
        const uint8_t* s = srcUV + static_cast<size_t>(y) * srcUVStride;
        for (int x = 0; x < width; ++x) d[x] = blendOver(d[x], s[x], a[x]);
    }
    return true;
}

namespace {

// A filtered row's destination bytes in blocks of kBlock: each block reads
// the 16 source bytes from its first one on (a block's sources lie within
// 16 bytes: the destination is larger) and takes, per destination byte, the
// bytes at two offsets of them and their weights; out = (a wa + b wb +
// round) >> 7. Blocks whose 16 bytes would pass the row's end, and the
// bytes after the last whole block, are left to a plain loop.
constexpr int kBlock = 8;
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint8_t U8x8 __attribute__((vector_size(8)));
struct FilterBlock {
    U8x16 offsets;   // a's offsets, then b's
    U16x16 weights;  // wa, then wb
    int32_t first;   // first source byte
};

struct FilterTable {
    std::vector<int32_t> a;  // per destination byte: a's and b's source bytes, their weights
    std::vector<int32_t> b;
    std::vector<uint8_t> wa;
    std::vector<uint8_t> wb;
    std::vector<FilterBlock> blocks;  // the leading blocks that read within the row
    int round = 0;

    // Luma (channels 1) or interleaved U/V (channels 2) of source pixels
    // across, to destination pixels across.
    FilterTable(int source, int destination, int channels) {
        const int step = enlargeStep(source, destination);
        const int bytes = destination * channels;
        a.resize(static_cast<size_t>(bytes));
        b.resize(a.size());
        wa.resize(a.size());
        wb.resize(a.size());
        round = channels == 1 ? 64 : 0;
        for (int x = 0; x < bytes; ++x) {
            const int p = (x / channels) * step, i = p >> 16, f = (p >> 9) & 0x7f, c = x % channels;
            a[static_cast<size_t>(x)] = i * channels + c;
            b[static_cast<size_t>(x)] = (i + 1) * channels + c;
            wa[static_cast<size_t>(x)] = static_cast<uint8_t>(channels == 1 ? 128 - f : 0x7f ^ f);
            wb[static_cast<size_t>(x)] = static_cast<uint8_t>(f);
        }
        for (int x0 = 0; x0 + kBlock <= bytes; x0 += kBlock) {
            const int first = a[static_cast<size_t>(x0)];
            if (first + 16 > source * channels) break;
            FilterBlock block;
            block.first = first;
            for (int k = 0; k < kBlock; ++k) {
                const size_t x = static_cast<size_t>(x0 + k);
                block.offsets[k] = static_cast<uint8_t>(a[x] - first);
                block.offsets[k + kBlock] = static_cast<uint8_t>(b[x] - first);
                block.weights[k] = wa[x];
                block.weights[k + kBlock] = wb[x];
            }
            blocks.push_back(block);
        }
    }
};

// The bytes of v at the given offsets (each below 16): one byte shuffle
// where the compiler has a variable one.
inline U8x16 shuffleBytes(U8x16 v, U8x16 offsets) {
#if defined(__GNUC__) && !defined(__clang__)
    return __builtin_shuffle(v, offsets);
#else
    U8x16 out;
    for (int k = 0; k < 16; ++k) out[k] = v[offsets[k] & 15];
    return out;
#endif
}

KYV_COMPOSITE_WIDE void filterRow(const uint8_t* src, const FilterTable& table, uint8_t* dst) {
    const size_t blocks = table.blocks.size();
    const FilterBlock* block = table.blocks.data();
    const uint16_t round = static_cast<uint16_t>(table.round);
    for (size_t k = 0; k < blocks; ++k) {
        U8x16 window;
        std::memcpy(&window, src + block[k].first, sizeof window);
        const U16x16 pairs = __builtin_convertvector(shuffleBytes(window, block[k].offsets), U16x16) *
                             block[k].weights;
        U16x8 lo, hi;
        std::memcpy(&lo, &pairs, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&pairs) + sizeof lo, sizeof hi);
        const U8x8 out = __builtin_convertvector((lo + hi + round) >> 7, U8x8);
        std::memcpy(dst + k * kBlock, &out, sizeof out);
    }
    const size_t bytes = table.a.size();
    for (size_t x = blocks * kBlock; x < bytes; ++x) {
        dst[x] = static_cast<uint8_t>((src[table.a[x]] * table.wa[x] + src[table.b[x]] * table.wb[x] + table.round) >> 7);
    }
}

KYV_COMPOSITE_WIDE void mixRow(const uint8_t* r0, const uint8_t* r1, int g, int width, uint8_t* dst) {
    const uint16_t g1 = static_cast<uint16_t>(g), g0 = static_cast<uint16_t>(256 - g);
    for (int x = 0; x < width; ++x) {
        dst[x] = static_cast<uint8_t>(static_cast<uint16_t>(r0[x] * g0 + r1[x] * g1 + 128) >> 8);
    }
}

KYV_COMPOSITE_WIDE void mixBlendRow(const uint8_t* r0, const uint8_t* r1, int g, const uint8_t* src,
                                    const uint8_t* a, int width, uint8_t* dst) {
    const uint16_t g1 = static_cast<uint16_t>(g), g0 = static_cast<uint16_t>(256 - g);
    for (int x = 0; x < width; ++x) {
        const uint16_t blur = static_cast<uint16_t>(r0[x] * g0 + r1[x] * g1 + 128) >> 8;
        const uint16_t w = a[x];
        dst[x] = static_cast<uint8_t>(static_cast<uint16_t>(blur * w + src[x] * (255 - w) + 255) >> 8);
    }
}

// The two filtered rows of a grid plane that bracket the destination row at
// hand, refiltered as the destination moves down (one grid row at a time:
// the destination is larger).
class BracketRows {
public:
    BracketRows(const uint8_t* plane, int stride, int rowBytes) : mPlane(plane), mStride(stride) {
        mRows[0].resize(static_cast<size_t>(rowBytes));
        mRows[1].resize(static_cast<size_t>(rowBytes));
    }
    // Rows row and row + 1, filtered by filter(source row, dst).
    template <typename Filter>
    void moveTo(int row, Filter filter) {
        if (row == mRow) return;
        if (row == mRow + 1) {
            std::swap(mRows[0], mRows[1]);
        } else {
            filter(mPlane + static_cast<size_t>(row) * mStride, mRows[0].data());
        }
        filter(mPlane + static_cast<size_t>(row + 1) * mStride, mRows[1].data());
        mRow = row;
    }
    const uint8_t* upper() const { return mRows[0].data(); }
    const uint8_t* lower() const { return mRows[1].data(); }

private:
    const uint8_t* mPlane;
    int mStride;
    int mRow = -2;
    WorkBuffer<uint8_t> mRows[2];
};

}  // namespace

bool compositeOverBlur(const uint8_t* blurY, int blurYStride, const uint8_t* blurUV, int blurUVStride,
                       const uint8_t* alpha, int alphaStride, int gridWidth, int gridHeight, const uint8_t* srcY,
                       int srcYStride, const uint8_t* srcUV, int srcUVStride, uint8_t* dstY, int dstYStride,
                       uint8_t* dstUV, int dstUVStride, int width, int height, const Kyv_weightRowFn& weightRow,
                       const Kyv_stereoCancel_t* cancel) {
    const int cw = gridWidth / 2, ch = gridHeight / 2;
    if (!generalEnlargement(gridWidth, gridHeight, width, height) ||
        !generalEnlargement(cw, ch, width / 2, height / 2)) {
        return compositeOverBlurRef(blurY, blurYStride, blurUV, blurUVStride, alpha, alphaStride, gridWidth,
                                    gridHeight, srcY, srcYStride, srcUV, srcUVStride, dstY, dstYStride, dstUV,
                                    dstUVStride, width, height, weightRow, cancel);
    }
    const FilterTable lumaTable(gridWidth, width, 1), chromaTable(cw, width / 2, 2);
    auto lumaFilter = [&](const uint8_t* src, uint8_t* dst) { filterRow(src, lumaTable, dst); };
    auto chromaFilter = [&](const uint8_t* src, uint8_t* dst) { filterRow(src, chromaTable, dst); };
    BracketRows blurRows(blurY, blurYStride, width), alphaRows(alpha, alphaStride, width);
    BracketRows chromaRows(blurUV, blurUVStride, width);
    WorkBuffer<uint8_t> a(static_cast<size_t>(width));
    const int dy = enlargeStep(gridHeight, height), cdy = enlargeStep(ch, height / 2);
    // The picture's rows a little ahead are asked for early: the guided
    // weight reads them first, a few runs of bytes here and there that the
    // processor's own prefetch does not foresee.
    auto prefetchRow = [](const uint8_t* row, int bytes) {
        for (int x = 0; x < bytes; x += 64) __builtin_prefetch(row + x);
    };
    constexpr int kAhead = 2;
    for (int y = 0; y < height; ++y) {
        if (cancel != nullptr && y % Kyv_stereoCancel_t::kRowsBetweenChecks == 0 && cancel->isRequested()) {
            return false;
        }
        if (y + kAhead < height) {
            prefetchRow(srcY + static_cast<size_t>(y + kAhead) * srcYStride, width);
            if ((y + kAhead) % 2 == 0) prefetchRow(srcUV + static_cast<size_t>((y + kAhead) / 2) * srcUVStride, width);
        }
        const int py = y * dy, row = py >> 16, g = (py >> 8) & 0xff;
        alphaRows.moveTo(row, lumaFilter);
        mixRow(alphaRows.upper(), alphaRows.lower(), g, width, a.data());
        if (weightRow) weightRow(y, a.data());
        blurRows.moveTo(row, lumaFilter);
        mixBlendRow(blurRows.upper(), blurRows.lower(), g, srcY + static_cast<size_t>(y) * srcYStride, a.data(),
                    width, dstY + static_cast<size_t>(y) * dstYStride);
        if (y % 2 != 0) continue;
        const int cy = y / 2, cpy = cy * cdy;
        chromaRows.moveTo(cpy >> 16, chromaFilter);
        mixBlendRow(chromaRows.upper(), chromaRows.lower(), (cpy >> 8) & 0xff,
                    srcUV + static_cast<size_t>(cy) * srcUVStride, a.data(), width,
                    dstUV + static_cast<size_t>(cy) * dstUVStride);
    }
    return true;
}

}  // namespace kyv::stereo_kernels
