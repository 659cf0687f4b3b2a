// KyvCvUtils: computer-vision primitives on 8-bit planes (scaling, rotation, transposition, colour conversions, flood fill, Gaussian, averages) and the device tests.
#include "KyvCvUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

// Works on 8-bit image planes given as a pointer, a size and a row stride in bytes. Each plane
// operation checks its arguments first, logs and returns KYV_INVALID_OPERATION before touching a
// pixel if they are bad, and otherwise passes the work to libyuv, to the shared kernels or to a
// loop written here. Where a destination stride can be given, 0 stands for tightly packed rows. No
// state is kept between calls.
#define LOG_TAG "KyvCvUtils"
#include "KyvLog.h"
#include "KyvStatus.h"
#include "KyvUtilsKernels.h"

namespace kyv {
namespace {

// rowBytes counts bytes, not pixels, so callers with two-byte pairs pass 2 * width. The upper
// limits make the later casts to int exact, and a stride shorter than the row is refused because
// rows would run into each other.
bool validPlane(const void* p, uint32_t rowBytes, uint32_t rows, uint32_t stride) {
    return p != nullptr && rowBytes >= 1 && rows >= 1 && rowBytes <= 0x7FFFFFFF &&
           rows <= 0x7FFFFFFF && stride >= rowBytes && stride <= 0x7FFFFFFF;
}

libyuv::RotationMode toRotationMode(int32_t degree) {
    switch (degree) {
        case KyvCvUtils::KYV_ROTATE_90: return libyuv::kRotate90;
        case KyvCvUtils::KYV_ROTATE_180: return libyuv::kRotate180;
        // Stands for 270 degrees only, because callers refuse everything that validDegree does not
        // accept.
        default: return libyuv::kRotate270;
    }
}

bool validDegree(int32_t degree) {
    return degree == KyvCvUtils::KYV_ROTATE_90 || degree == KyvCvUtils::KYV_ROTATE_180 ||
           degree == KyvCvUtils::KYV_ROTATE_270;
}

// Whether [a, a + aBytes) and [b, b + bBytes) share a byte.
bool overlaps(const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes) {
    // Compared as integers, since C++ gives no portable order for pointers into separate buffers.
    // The ends are exclusive: 10 bytes at 100 and 10 bytes at 110 do not overlap.
    const auto ua = reinterpret_cast<uintptr_t>(a);
    const auto ub = reinterpret_cast<uintptr_t>(b);
    return ua < ub + bBytes && ub < ua + aBytes;
}

// The last row counts without its padding: stride 16, 10 bytes a row and 3 rows give 16 * 2 + 10 =
// 42. rows must be at least 1, or rows - 1 would wrap. The cast comes first so that the product is
// formed in size_t.
size_t planeBytes(uint32_t stride, uint32_t rowBytes, uint32_t rows) {
    return static_cast<size_t>(stride) * (rows - 1) + rowBytes;
}

}  // namespace

// These three answers are constants; the device is not probed.
bool KyvCvUtils::isFastCvDevice() { return false; }
bool KyvCvUtils::isNeoCvDevice() { return true; }
bool KyvCvUtils::isMmCvDevice() { return false; }

// src0 supplies the even bytes and src1 the odd ones: rows 1 2 and 3 4 become 1 3 2 4. width
// counts the samples of one source plane.
int KyvCvUtils::interleaveu8(const uint8_t* src0, const uint8_t* src1, uint32_t width,
                             uint32_t height, uint32_t src0Stride, uint32_t src1Stride,
                             uint8_t* dst, uint32_t dstStride) {
    if (dstStride == 0) dstStride = 2 * width;
    // For a width that the source checks accept, 2 * width cannot wrap in 32 bits; if it exceeds
    // the int range, the destination check refuses it.
    if (!validPlane(src0, width, height, src0Stride) || !validPlane(src1, width, height, src1Stride) ||
        !validPlane(dst, 2 * width, height, dstStride)) {
        KYV_LOGE("%s: invalid planes (%ux%u strides %u %u %u)", __func__, width, height,
                 src0Stride, src1Stride, dstStride);
        return KYV_INVALID_OPERATION;
    }
    libyuv::MergeUVPlane(src0, static_cast<int>(src0Stride), src1, static_cast<int>(src1Stride),
                         dst, static_cast<int>(dstStride), static_cast<int>(width),
                         static_cast<int>(height));
    return KYV_OK;
}

int KyvCvUtils::rotateImageu8(const uint8_t* src, uint32_t width, uint32_t height,
                              uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                              int32_t degree) {
    // A quarter turn swaps the sides, so a 640x480 source needs a 480x640 destination and a
    // default stride of 480. An unsupported degree also counts as a swap here, but is refused
    // before any pixel is read.
    const bool swaps = degree != KYV_ROTATE_180;
    const uint32_t dstWidth = swaps ? height : width;
    const uint32_t dstHeight = swaps ? width : height;
    if (dstStride == 0) dstStride = dstWidth;
    if (!validDegree(degree) || !validPlane(src, width, height, srcStride) ||
        !validPlane(dst, dstWidth, dstHeight, dstStride)) {
        KYV_LOGE("%s: invalid arguments (%ux%u strides %u %u degree %d)", __func__, width, height,
                 srcStride, dstStride, degree);
        return KYV_INVALID_OPERATION;
    }
    libyuv::RotatePlane(src, static_cast<int>(srcStride), dst, static_cast<int>(dstStride),
                        static_cast<int>(width), static_cast<int>(height), toRotationMode(degree));
    return KYV_OK;
}

// Rotates two-byte pairs as units, so the order within a pair is kept. width and height count
// pairs, while the strides count bytes.
int KyvCvUtils::rotateImageInterleavedu8(const uint8_t* src, uint32_t width, uint32_t height,
                                         uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                                         int32_t degree) {
    const bool swaps = degree != KYV_ROTATE_180;
    const uint32_t dstWidth = swaps ? height : width;
    const uint32_t dstHeight = swaps ? width : height;
    if (dstStride == 0) dstStride = 2 * dstWidth;
    // The limits keep 2 * width and 2 * dstWidth within int: 2 * 0x3FFFFFFF is 0x7FFFFFFE.
    if (!validDegree(degree) || width > 0x3FFFFFFF || height > 0x3FFFFFFF ||
        !validPlane(src, 2 * width, height, srcStride) ||
        !validPlane(dst, 2 * dstWidth, dstHeight, dstStride)) {
        KYV_LOGE("%s: invalid arguments (%ux%u strides %u %u degree %d)", __func__, width, height,
                 srcStride, dstStride, degree);
        return KYV_INVALID_OPERATION;
    }
    // The 16-bit path reads through uint16_t pointers and takes strides in samples, so both
    // addresses and both strides must be even. Otherwise the loop below moves the pairs one by
    // one.
    const bool aligned = (reinterpret_cast<uintptr_t>(src) % 2) == 0 &&
                         (reinterpret_cast<uintptr_t>(dst) % 2) == 0 && srcStride % 2 == 0 &&
                         dstStride % 2 == 0;
    if (aligned) {
        // Each pair is one 16-bit sample.
        libyuv::RotatePlane_16(reinterpret_cast<const uint16_t*>(src), static_cast<int>(srcStride / 2),
                               reinterpret_cast<uint16_t*>(dst), static_cast<int>(dstStride / 2),
                               static_cast<int>(width), static_cast<int>(height),
                               toRotationMode(degree));
        return KYV_OK;
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t dx = 0;
            uint32_t dy = 0;
            // The turn is clockwise: in a source 3 wide and 2 high, the pair at (0, 0) goes to dx
            // = 2 - 1 - 0 = 1, dy = 0, the top right corner. For 270 degrees it goes to dx = 0, dy
            // = 3 - 1 - 0 = 2, the bottom left.
            if (degree == KYV_ROTATE_90) {
                dx = height - 1 - y;
                dy = x;
            } else if (degree == KYV_ROTATE_180) {
                dx = width - 1 - x;
                dy = height - 1 - y;
            } else {
                dx = y;
                dy = width - 1 - x;
            }
            // memcpy makes no demand on alignment, which is why this path can take odd addresses
            // and strides.
            std::memcpy(dst + static_cast<size_t>(dy) * dstStride + 2 * static_cast<size_t>(dx),
                        src + static_cast<size_t>(y) * srcStride + 2 * static_cast<size_t>(x), 2);
        }
    }
    return KYV_OK;
}

// The pixel at column x, row y goes to column y, row x, so the destination is height pixels wide
// and its packed stride is height.
int KyvCvUtils::transposeu8(const uint8_t* src, uint32_t width, uint32_t height,
                            uint32_t srcStride, uint8_t* dst, uint32_t dstStride) {
    if (dstStride == 0) dstStride = height;
    if (!validPlane(src, width, height, srcStride) || !validPlane(dst, height, width, dstStride)) {
        KYV_LOGE("%s: invalid planes (%ux%u strides %u %u)", __func__, width, height, srcStride,
                 dstStride);
        return KYV_INVALID_OPERATION;
    }
    libyuv::TransposePlane(src, static_cast<int>(srcStride), dst, static_cast<int>(dstStride),
                           static_cast<int>(width), static_cast<int>(height));
    return KYV_OK;
}

// src is one buffer with width * height luma bytes, directly followed by the interleaved chroma
// rows. dst is packed at 4 * width bytes a row; libyuv names ABGR after the little-endian word, so
// the bytes in memory run R, G, B, A.
int KyvCvUtils::colorYUV420toRGB8888u8(const uint8_t* src, uint32_t width, uint32_t height,
                                       uint8_t* dst) {
    // The width limit keeps 4 * width within int: 4 * 0x1FFFFFFF is 0x7FFFFFFC.
    if (src == nullptr || dst == nullptr || width < 1 || height < 1 || width > 0x1FFFFFFF ||
        height > 0x7FFFFFFF) {
        KYV_LOGE("%s: invalid arguments (src=%p dst=%p %ux%u)", __func__, src, dst, width, height);
        return KYV_INVALID_OPERATION;
    }
    // Rounded up to even, because an odd last column still needs a whole chroma pair: width 5
    // gives 6 bytes.
    const uint32_t chromaStride = (width + 1) & ~1u;
    libyuv::NV12ToABGR(src, static_cast<int>(width), src + static_cast<size_t>(width) * height,
                       static_cast<int>(chromaStride), dst, static_cast<int>(4 * width),
                       static_cast<int>(width), static_cast<int>(height));
    return KYV_OK;
}

// Expands the chroma by repetition: each pair serves a block of 2x2 pixels, with no interpolation.
// dstFirst receives the first byte of each pair and dstSecond the second, so the caller's choice
// of planes settles which is Cb and which Cr.
int KyvCvUtils::colorYCbCr420PseudoPlanarToYCbCr444Planaru8(
        const uint8_t* srcY, const uint8_t* srcC, uint32_t width, uint32_t height,
        uint32_t srcYStride, uint32_t srcCStride, uint8_t* dstY, uint8_t* dstFirst,
        uint8_t* dstSecond, uint32_t dstYStride, uint32_t dstFirstStride,
        uint32_t dstSecondStride) {
    if (dstYStride == 0) dstYStride = width;
    if (dstFirstStride == 0) dstFirstStride = width;
    if (dstSecondStride == 0) dstSecondStride = width;
    // Whole pairs for odd widths as well: width 5 gives 2 * 3 = 6. A width large enough to wrap
    // the addition is refused by the limit below.
    const uint32_t pairBytes = 2 * ((width + 1) / 2);
    if (width > 0x3FFFFFFF || !validPlane(srcY, width, height, srcYStride) ||
        !validPlane(srcC, pairBytes, (height + 1) / 2, srcCStride) ||
        !validPlane(dstY, width, height, dstYStride) ||
        !validPlane(dstFirst, width, height, dstFirstStride) ||
        !validPlane(dstSecond, width, height, dstSecondStride)) {
        KYV_LOGE("%s: invalid planes (%ux%u)", __func__, width, height);
        return KYV_INVALID_OPERATION;
    }
    // With the same address and stride the luma is already in place, so a conversion that keeps
    // its Y plane skips the copy.
    if (dstY != srcY || dstYStride != srcYStride) {
        libyuv::CopyPlane(srcY, static_cast<int>(srcYStride), dstY, static_cast<int>(dstYStride),
                          static_cast<int>(width), static_cast<int>(height));
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Rows 0 and 1 read chroma row 0, rows 2 and 3 read row 1. __restrict promises the
        // compiler that the three rows do not overlap, so the chroma outputs must be kept apart
        // from srcC and from each other.
        const uint8_t* __restrict c = srcC + static_cast<size_t>(y / 2) * srcCStride;
        uint8_t* __restrict first = dstFirst + static_cast<size_t>(y) * dstFirstStride;
        uint8_t* __restrict second = dstSecond + static_cast<size_t>(y) * dstSecondStride;
        for (uint32_t x = 0; x < width; ++x) {
            // Dividing first rounds down to the start of the pair: x = 4 and x = 5 both read bytes
            // 4 and 5.
            first[x] = c[2 * (x / 2)];
            second[x] = c[2 * (x / 2) + 1];
        }
    }
    return KYV_OK;
}

int KyvCvUtils::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(
        const uint8_t* srcY, const uint8_t* srcFirst, const uint8_t* srcSecond, uint32_t width,
        uint32_t height, uint32_t srcYStride, uint32_t srcFirstStride, uint32_t srcSecondStride,
        uint8_t* dstY, uint8_t* dstC, uint32_t dstYStride, uint32_t dstCStride) {
    if (dstYStride == 0) dstYStride = width;
    const uint32_t pairBytes = 2 * ((width + 1) / 2);
    if (dstCStride == 0) dstCStride = pairBytes;
    if (width > 0x3FFFFFFF || !validPlane(srcY, width, height, srcYStride) ||
        !validPlane(srcFirst, width, height, srcFirstStride) ||
        !validPlane(srcSecond, width, height, srcSecondStride) ||
        !validPlane(dstY, width, height, dstYStride) ||
        !validPlane(dstC, pairBytes, (height + 1) / 2, dstCStride)) {
        KYV_LOGE("%s: invalid planes (%ux%u)", __func__, width, height);
        return KYV_INVALID_OPERATION;
    }
    if (dstY != srcY || dstYStride != srcYStride) {
        libyuv::CopyPlane(srcY, static_cast<int>(srcYStride), dstY, static_cast<int>(dstYStride),
                          static_cast<int>(width), static_cast<int>(height));
    }
    // Averages each 2x2 block of both chroma planes and writes the two results as a pair, the one
    // from srcFirst first. Odd sizes are rounded up, as the check of dstC allows for.
    libyuv::HalfMergeUVPlane(srcFirst, static_cast<int>(srcFirstStride), srcSecond,
                             static_cast<int>(srcSecondStride), dstC, static_cast<int>(dstCStride),
                             static_cast<int>(width), static_cast<int>(height));
    return KYV_OK;
}

int KyvCvUtils::scaleu8_v2(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                           uint32_t srcStride, uint8_t* dst, uint32_t dstWidth, uint32_t dstHeight,
                           uint32_t dstStride, int32_t interpolation, int32_t borderType,
                           uint8_t borderValue) {
    (void)borderValue;
    if (dstStride == 0) dstStride = dstWidth;
    libyuv::FilterMode filter = libyuv::kFilterNone;
    switch (interpolation) {
        case KYV_CV_INTERPOLATION_NEAREST: filter = libyuv::kFilterNone; break;
        case KYV_CV_INTERPOLATION_BILINEAR: filter = libyuv::kFilterBilinear; break;
        case KYV_CV_INTERPOLATION_AREA: filter = libyuv::kFilterBox; break;
        // An unknown mode is turned into -1 so that the joint check below refuses it; the log then
        // shows -1 rather than the caller's number.
        default: interpolation = -1; break;
    }
    if (interpolation < 0 || borderType < KYV_CV_BORDER_UNDEFINED ||
        borderType > KYV_CV_BORDER_REPLICATE || !validPlane(src, srcWidth, srcHeight, srcStride) ||
        !validPlane(dst, dstWidth, dstHeight, dstStride)) {
        KYV_LOGE("%s: invalid arguments (%ux%u -> %ux%u interpolation %d border %d)", __func__,
                 srcWidth, srcHeight, dstWidth, dstHeight, interpolation, borderType);
        return KYV_INVALID_OPERATION;
    }
    const size_t srcBytes = planeBytes(srcStride, srcWidth, srcHeight);
    std::vector<uint8_t> copy;
    // When the planes share memory, scaling would overwrite source rows still to be read, so the
    // source is copied first with its stride unchanged. copy is declared outside this block
    // because src points into it until ScalePlane returns.
    if (overlaps(src, srcBytes, dst, planeBytes(dstStride, dstWidth, dstHeight))) {
        copy.assign(src, src + srcBytes);
        src = copy.data();
    }
    libyuv::ScalePlane(src, static_cast<int>(srcStride), static_cast<int>(srcWidth),
                       static_cast<int>(srcHeight), dst, static_cast<int>(dstStride),
                       static_cast<int>(dstWidth), static_cast<int>(dstHeight), filter);
    return KYV_OK;
}

int KyvCvUtils::scaleDownu8_v2(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                               uint32_t srcStride, uint8_t* dst, uint32_t dstWidth,
                               uint32_t dstHeight, uint32_t dstStride) {
    // Equal sizes pass. Null pointers, zero sizes and bad strides are left to the checks in
    // scaleu8_v2.
    if (dstWidth > srcWidth || dstHeight > srcHeight) {
        KYV_LOGE("%s: %ux%u is not a down-scale of %ux%u", __func__, dstWidth, dstHeight,
                 srcWidth, srcHeight);
        return KYV_INVALID_OPERATION;
    }
    return scaleu8_v2(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride,
                      KYV_CV_INTERPOLATION_AREA, KYV_CV_BORDER_UNDEFINED, 0);
}

int KyvCvUtils::averageu8(const uint8_t* src, uint32_t width, uint32_t height, uint32_t srcStride,
                          float* average) {
    // A plane accepted here has at least one row and one byte in it, so there is something to
    // average.
    if (average == nullptr || !validPlane(src, width, height, srcStride)) {
        KYV_LOGE("%s: invalid arguments (src=%p %ux%u stride %u out=%p)", __func__, src, width,
                 height, srcStride, average);
        return KYV_INVALID_OPERATION;
    }
    kernels::Kyv_byteSums_t sums;
    kernels::planeSums(src, static_cast<int>(srcStride), static_cast<int>(width),
                       static_cast<int>(height), sums);
    *average = static_cast<float>(static_cast<double>(sums.sum) / static_cast<double>(sums.count));
    return KYV_OK;
}

int KyvCvUtils::filterGaussian3x3u8(const uint8_t* src, uint32_t width, uint32_t height,
                                    uint8_t* dst, int32_t blurBorder) {
    // Both planes are tightly packed, so width serves as the stride too. Filtering in place is
    // refused, because each output pixel needs the original values of its neighbours.
    if (!validPlane(src, width, height, width) || !validPlane(dst, width, height, width) ||
        (blurBorder != 0 && blurBorder != 1) ||
        overlaps(src, static_cast<size_t>(width) * height, dst, static_cast<size_t>(width) * height)) {
        KYV_LOGE("%s: invalid arguments (src=%p dst=%p %ux%u border %d)", __func__, src, dst, width,
                 height, blurBorder);
        return KYV_INVALID_OPERATION;
    }
    kernels::gaussian3x3(src, static_cast<int>(width), dst, static_cast<int>(width),
                         static_cast<int>(width), static_cast<int>(height), blurBorder == 1);
    return KYV_OK;
}

// Fills the connected region of src pixels equal to the one at the seed, writing newValue into dst
// only. dst also records what is done, so pixels that already hold newValue there are not entered
// or counted and act as borders.
int KyvCvUtils::floodfillSimpleu8(const uint8_t* src, uint32_t width, uint32_t height,
                                  uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                                  uint32_t xBegin, uint32_t yBegin, uint8_t newValue,
                                  Kyv_cvConnectedComponent_t* component, uint8_t connectivity) {
    if (dstStride == 0) dstStride = width;
    if (!validPlane(src, width, height, srcStride) || !validPlane(dst, width, height, dstStride) ||
        xBegin >= width || yBegin >= height || (connectivity != 4 && connectivity != 8)) {
        KYV_LOGE("%s: invalid arguments (%ux%u seed %u,%u connectivity %u)", __func__, width,
                 height, xBegin, yBegin, connectivity);
        return KYV_INVALID_OPERATION;
    }
    // Held by value, so the comparison stays the same when src and dst are one buffer and the seed
    // pixel is overwritten.
    const uint8_t seed = src[static_cast<size_t>(yBegin) * srcStride + xBegin];
    auto fillable = [&](int64_t x, int64_t y) {
        return src[static_cast<size_t>(y) * srcStride + static_cast<size_t>(x)] == seed &&
               dst[static_cast<size_t>(y) * dstStride + static_cast<size_t>(x)] != newValue;
    };
    Kyv_cvConnectedComponent_t found;
    // Signed 64-bit coordinates let y - 1 become -1 at the top edge, where an unsigned type would
    // wrap.
    int64_t minX = xBegin, maxX = xBegin, minY = yBegin, maxY = yBegin;
    const int64_t w = width;
    const int64_t h = height;
    // With 8-connectivity the scan of the neighbouring rows is one pixel wider on each side, to
    // catch diagonals: a run from 3 to 5 scans 2 to 6, and only 3 to 5 with 4-connectivity.
    const int64_t reach = connectivity == 8 ? 1 : 0;
    // Span fill: each popped seed grows into the run of fillable pixels on
    // its row; the rows above and below are scanned for new runs.
    std::vector<std::pair<int64_t, int64_t>> stack;
    stack.emplace_back(xBegin, yBegin);
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        // A run can be pushed from more than one row, so by the time its seed is popped it may
        // have been filled already.
        if (!fillable(x, y)) continue;
        int64_t left = x;
        int64_t right = x;
        while (left > 0 && fillable(left - 1, y)) --left;
        while (right < w - 1 && fillable(right + 1, y)) ++right;
        uint8_t* row = dst + static_cast<size_t>(y) * dstStride;
        // Writing newValue makes these pixels no longer fillable, which is what brings the loop to
        // an end.
        std::fill(row + left, row + right + 1, newValue);
        found.area += static_cast<uint32_t>(right - left + 1);
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        for (int64_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h) continue;
            bool inRun = false;
            for (int64_t nx = std::max<int64_t>(0, left - reach);
                 nx <= std::min<int64_t>(w - 1, right + reach); ++nx) {
                const bool f = fillable(nx, ny);
                // Only the start of each run found is pushed, since the run grows again when
                // popped: a scan that reads yes, yes, no, yes pushes its first and fourth columns.
                if (f && !inRun) stack.emplace_back(nx, ny);
                inRun = f;
            }
        }
    }
    if (component != nullptr) {
        // The area is 0 when dst already held newValue at the seed. The box is then left as
        // constructed, and the call still succeeds.
        if (found.area > 0) {
            found.left = static_cast<int32_t>(minX);
            found.top = static_cast<int32_t>(minY);
            // Both ends belong to the region, hence the + 1: columns 3 to 5 give a width of 3.
            found.width = static_cast<int32_t>(maxX - minX + 1);
            found.height = static_cast<int32_t>(maxY - minY + 1);
        }
        *component = found;
    }
    return KYV_OK;
}

// Returns null for size 0, an alignment that is not a power of two, or lack of memory. The caller
// releases the block with memFree.
void* KyvCvUtils::memAlloc(size_t size, size_t alignment) {
    if (alignment == 0) alignment = 16;
    // A power of two shares no bit with the number below it: 32 & 31 is 0, while 24 & 23 is 16 and
    // is refused.
    if (size == 0 || (alignment & (alignment - 1)) != 0) {
        KYV_LOGE("%s: invalid size %zu or alignment %zu", __func__, size, alignment);
        return nullptr;
    }
    // posix_memalign demands a multiple of sizeof(void*), so with 8-byte pointers an alignment of
    // 4 is raised to 8.
    alignment = std::max(alignment, sizeof(void*));
    void* ptr = nullptr;
    if (posix_memalign(&ptr, alignment, size) != 0) {
        KYV_LOGE("%s: no memory for %zu bytes", __func__, size);
        return nullptr;
    }
    return ptr;
}

// Memory from posix_memalign is released with plain free, and a null pointer does nothing.
void KyvCvUtils::memFree(void* ptr) { std::free(ptr); }

}  // namespace kyv
