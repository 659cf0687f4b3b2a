// KyvBlurFilter: the faster forms of the conversions and of the running-sum box filter; byte for byte the reference loops.
// The integer arithmetic is the reference's, regrouped: chroma terms once per
// pixel pair, the three channels of a row in one pass, and the horizontal
// sums kept for only the 2r + 2 rows the vertical window spans.
#include "KyvBlurFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

// On x86-64 Linux the row kernels are also built for AVX2 and picked at load
// time (integer code and one double multiply without contraction: the same
// bytes either way); sanitizer builds and other targets take one build.
#if defined(__x86_64__) && defined(__linux__) && !defined(__ANDROID__) && defined(__GNUC__) && \
        !defined(__clang__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KYV_BLUR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KYV_BLUR_CLONES
#endif

namespace kyv {
namespace {

inline uint8_t clampByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One row of NV12ToRGB_RGB: terms holds 3 x (width + 1) ints, planes 3 x
// width bytes.
KYV_BLUR_CLONES
void nv12RowToRgb(uint8_t* out, const uint8_t* lumaRow, const uint8_t* chromaRow, int32_t width, int uIndex,
                  int32_t* terms, uint8_t* planes) {
    const int32_t pairs = (width + 1) / 2;
    int32_t* rTerm = terms;
    int32_t* gTerm = terms + width + 1;
    int32_t* bTerm = terms + 2 * (width + 1);
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t d = chromaRow[2 * p + uIndex] - 128;
        const int32_t e = chromaRow[2 * p + 1 - uIndex] - 128;
        rTerm[2 * p] = rTerm[2 * p + 1] = 409 * e + 128;
        gTerm[2 * p] = gTerm[2 * p + 1] = -100 * d - 208 * e + 128;
        bTerm[2 * p] = bTerm[2 * p + 1] = 516 * d + 128;
    }
    uint8_t* red = planes;
    uint8_t* green = planes + width;
    uint8_t* blue = planes + 2 * width;
    for (int32_t j = 0; j < width; ++j) {
        const int32_t c = 298 * (lumaRow[j] - 16);
        red[j] = static_cast<uint8_t>(std::min(std::max((c + rTerm[j]) >> 8, 0), 255));
        green[j] = static_cast<uint8_t>(std::min(std::max((c + gTerm[j]) >> 8, 0), 255));
        blue[j] = static_cast<uint8_t>(std::min(std::max((c + bTerm[j]) >> 8, 0), 255));
    }
    for (int32_t j = 0; j < width; ++j) {
        out[3 * j] = red[j];
        out[3 * j + 1] = green[j];
        out[3 * j + 2] = blue[j];
    }
}

// One row of RGBToNV12_RGB; chromaRow is null on odd rows. planes holds 3 x
// width bytes.
KYV_BLUR_CLONES
void rgbRowToNv12(const uint8_t* in, uint8_t* lumaRow, uint8_t* chromaRow, int32_t width, int uIndex,
                  uint8_t* planes) {
    uint8_t* red = planes;
    uint8_t* green = planes + width;
    uint8_t* blue = planes + 2 * width;
    for (int32_t j = 0; j < width; ++j) {
        red[j] = in[3 * j];
        green[j] = in[3 * j + 1];
        blue[j] = in[3 * j + 2];
    }
    for (int32_t j = 0; j < width; ++j) {
        const int32_t luma = ((66 * red[j] + 129 * green[j] + 25 * blue[j] + 128) >> 8) + 16;
        lumaRow[j] = static_cast<uint8_t>(std::min(luma, 255));
    }
    if (chromaRow == nullptr) return;
    for (int32_t j = 0; j < width; j += 2) {
        const int32_t r = red[j];
        const int32_t g = green[j];
        const int32_t b = blue[j];
        chromaRow[j + uIndex] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        chromaRow[j + 1 - uIndex] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
}

// Horizontal running sums of one row, the three channels interleaved.
KYV_BLUR_CLONES
void horizontalSums(const uint8_t* in, int32_t* sums, int32_t r, int32_t width) {
    int32_t s0 = 0, s1 = 0, s2 = 0;
    for (int32_t col = 0; col <= r; ++col) {
        s0 += in[3 * col];
        s1 += in[3 * col + 1];
        s2 += in[3 * col + 2];
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    // Columns that only gain a pixel, then gain and lose one, then only lose.
    const int32_t gainEnd = std::min(r + 1, width - r);
    int32_t x = 1;
    for (; x < gainEnd; ++x) {
        s0 += in[3 * (x + r)];
        s1 += in[3 * (x + r) + 1];
        s2 += in[3 * (x + r) + 2];
        sums[3 * x] = s0;
        sums[3 * x + 1] = s1;
        sums[3 * x + 2] = s2;
    }
    for (; x < width; ++x) {
        if (x > r) {
            s0 -= in[3 * (x - r - 1)];
            s1 -= in[3 * (x - r - 1) + 1];
            s2 -= in[3 * (x - r - 1) + 2];
        }
        if (x < width - r) {
            s0 += in[3 * (x + r)];
            s1 += in[3 * (x + r) + 1];
            s2 += in[3 * (x + r) + 2];
        }
        sums[3 * x] = s0;
        sums[3 * x + 1] = s1;
        sums[3 * x + 2] = s2;
    }
}

// n / divisor, truncated, for 0 <= n <= 255 x divisor: floor((n + 0.5) /
// divisor) is the same quotient, and (n + 0.5) lies at least 0.5 away from a
// multiple of divisor, far more than the rounding of the double product
// (relative 2^-52 of a quotient below 256).
struct ExactDivider {
    explicit ExactDivider(int32_t divisor) : inverse(1.0 / static_cast<double>(divisor)) {}
    int32_t operator()(int32_t n) const { return static_cast<int32_t>((static_cast<double>(n) + 0.5) * inverse); }
    double inverse;
};

// Column sums += entering - leaving (either may be null), then the row's
// bytes.
KYV_BLUR_CLONES
void verticalRow(int32_t* columnSums, const int32_t* entering, const int32_t* leaving, uint8_t* out, size_t count,
                 double inverse) {
    if (entering != nullptr && leaving != nullptr) {
        for (size_t k = 0; k < count; ++k) columnSums[k] += entering[k] - leaving[k];
    } else if (entering != nullptr) {
        for (size_t k = 0; k < count; ++k) columnSums[k] += entering[k];
    } else if (leaving != nullptr) {
        for (size_t k = 0; k < count; ++k) columnSums[k] -= leaving[k];
    }
    for (size_t k = 0; k < count; ++k) {
        out[k] = static_cast<uint8_t>(static_cast<int32_t>((static_cast<double>(columnSums[k]) + 0.5) * inverse));
    }
}

}  // namespace

void KyvBlurFilter::NV12ToRGB_RGB_Fast(uint8_t* rgb, const uint8_t* y, const uint8_t* uv, int32_t width,
                                       int32_t height, int32_t stride, bool vuOrder) {
    // Per pixel chroma terms (each pair's term twice) and planar channels of one row.
    std::vector<int32_t> terms(3 * static_cast<size_t>(width + 1));
    std::vector<uint8_t> planes(3 * static_cast<size_t>(width));
    for (int32_t i = 0; i < height; ++i) {
        nv12RowToRgb(rgb + static_cast<size_t>(i) * width * 3, y + static_cast<size_t>(i) * stride,
                     uv + static_cast<size_t>(i / 2) * stride, width, vuOrder ? 1 : 0, terms.data(), planes.data());
    }
}

void KyvBlurFilter::RGBToNV12_RGB_Fast(const uint8_t* rgb, uint8_t* y, uint8_t* uv, int32_t width,
                                       int32_t height, int32_t stride, bool vuOrder) {
    std::vector<uint8_t> planes(3 * static_cast<size_t>(width));
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* chromaRow = (i & 1) == 0 ? uv + static_cast<size_t>(i / 2) * stride : nullptr;
        rgbRowToNv12(rgb + static_cast<size_t>(i) * width * 3, y + static_cast<size_t>(i) * stride, chromaRow, width,
                     vuOrder ? 1 : 0, planes.data());
    }
}

void KyvBlurFilter::BoxFilterBlurRows2D3_RGB(const uint8_t* src, uint8_t* dst, int32_t* rowSums, int32_t* columnSums,
                                             int32_t r, int32_t width, int32_t height) {
    const size_t rowValues = static_cast<size_t>(width) * 3;
    const int32_t slots = 2 * r + 2;  // rows y - r - 1 .. y + r
    const auto slot = [&](int32_t row) { return rowSums + static_cast<size_t>(row % slots) * rowValues; };
    const ExactDivider divide((2 * r + 1) * (2 * r + 1));
    std::fill(columnSums, columnSums + rowValues, 0);
    for (int32_t row = 0; row <= r; ++row) {
        int32_t* sums = slot(row);
        horizontalSums(src + row * rowValues, sums, r, width);
        for (size_t k = 0; k < rowValues; ++k) columnSums[k] += sums[k];
    }
    for (int32_t row = 0; row < height; ++row) {
        const int32_t* entering = nullptr;
        const int32_t* leaving = nullptr;
        if (row > 0 && row < height - r) {
            horizontalSums(src + (row + r) * rowValues, slot(row + r), r, width);
            entering = slot(row + r);
        }
        if (row > r) leaving = slot(row - r - 1);
        verticalRow(columnSums, entering, leaving, dst + row * rowValues, rowValues, divide.inverse);
    }
}

}  // namespace kyv
