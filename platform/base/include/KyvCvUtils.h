// KyvCvUtils: computer-vision primitives on 8-bit planes (scaling, rotation, transposition, colour conversions, flood fill, Gaussian, averages) and the device tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv {

// A region found by floodfillSimpleu8: pixel count and bounding box.
struct Kyv_cvConnectedComponent_t {
    uint32_t area = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// All functions: any thread; planes are borrowed for the call. Functions that
// return int give 0, or 2 (one log line, destination untouched) for a null
// plane, a size below 1, a stride below the row length or an unknown code.
// A destination stride of 0 means "packed" (the destination's row length).
class KyvCvUtils {
public:
    // Turns clockwise in steps of 90 degrees.
    enum RotateDegree : int32_t {
        KYV_ROTATE_90 = 1,
        KYV_ROTATE_180 = 2,
        KYV_ROTATE_270 = 3,
    };

    // Interpolation and border codes of scaleu8_v2.
    enum Kyv_cvInterpolation_e : int32_t {
        KYV_CV_INTERPOLATION_NEAREST = 0,
        KYV_CV_INTERPOLATION_BILINEAR = 1,
        KYV_CV_INTERPOLATION_AREA = 2,
    };
    enum Kyv_cvBorder_e : int32_t {
        KYV_CV_BORDER_UNDEFINED = 0,
        KYV_CV_BORDER_CONSTANT = 1,
        KYV_CV_BORDER_REPLICATE = 2,
    };

    // Which computer-vision back end the device offers. This library carries
    // its own portable implementation and reports it as the NEON-class back
    // end; the vendor back ends are absent.
    static bool isFastCvDevice();
    static bool isNeoCvDevice();
    static bool isMmCvDevice();

    // Interleaves two planes of width x height into one plane of pairs
    // (a sample of src0 first in each pair).
    static int interleaveu8(const uint8_t* src0, const uint8_t* src1, uint32_t width,
                            uint32_t height, uint32_t src0Stride, uint32_t src1Stride,
                            uint8_t* dst, uint32_t dstStride);

    // Turns a plane of width x height by degree into dst (width and height
    // swap for 90 and 270 degrees).
    static int rotateImageu8(const uint8_t* src, uint32_t width, uint32_t height,
                             uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                             int32_t degree);
    // The same for a plane of width x height interleaved pairs (strides in
    // bytes); the pairs stay together.
    static int rotateImageInterleavedu8(const uint8_t* src, uint32_t width, uint32_t height,
                                        uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                                        int32_t degree);
    // dst(y, x) = src(x, y).
    static int transposeu8(const uint8_t* src, uint32_t width, uint32_t height, uint32_t srcStride,
                           uint8_t* dst, uint32_t dstStride);

    // A packed 4:2:0 image (luma width x height, then chroma pairs Cb, Cr at
    // half resolution, rows width bytes apart) to RGBA8888 (bytes R, G, B, A;
    // alpha 255; rows 4 x width bytes apart). BT.601 limited range.
    static int colorYUV420toRGB8888u8(const uint8_t* src, uint32_t width, uint32_t height,
                                      uint8_t* dst);

    // Interleaved 4:2:0 to planar 4:4:4: the luma is copied (nothing to do
    // when dstY is srcY with the same stride), the first byte of each chroma
    // pair goes to dstFirst and the second to dstSecond, each sample covering
    // its 2 x 2 pixels. srcC holds (height + 1) / 2 rows of pairs.
    static int colorYCbCr420PseudoPlanarToYCbCr444Planaru8(
            const uint8_t* srcY, const uint8_t* srcC, uint32_t width, uint32_t height,
            uint32_t srcYStride, uint32_t srcCStride, uint8_t* dstY, uint8_t* dstFirst,
            uint8_t* dstSecond, uint32_t dstYStride, uint32_t dstFirstStride,
            uint32_t dstSecondStride);
    // Planar 4:4:4 to interleaved 4:2:0: the luma is copied (nothing to do
    // when dstY is srcY with the same stride); each chroma pair is the rounded
    // mean of its 2 x 2 block of srcFirst (first byte) and srcSecond.
    static int colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(
            const uint8_t* srcY, const uint8_t* srcFirst, const uint8_t* srcSecond, uint32_t width,
            uint32_t height, uint32_t srcYStride, uint32_t srcFirstStride,
            uint32_t srcSecondStride, uint8_t* dstY, uint8_t* dstC, uint32_t dstYStride,
            uint32_t dstCStride);

    // Scales a plane to dstWidth x dstHeight. Interpolation: nearest,
    // bilinear or area (box). Scaling keeps every destination sample inside
    // the source, so the border code and value have nothing to fill; both are
    // checked. Source and destination may share memory.
    static int scaleu8_v2(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                          uint32_t srcStride, uint8_t* dst, uint32_t dstWidth,
                          uint32_t dstHeight, uint32_t dstStride, int32_t interpolation,
                          int32_t borderType, uint8_t borderValue);
    // Box-filtered down-scale (dst no larger than src in either direction).
    static int scaleDownu8_v2(const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                              uint32_t srcStride, uint8_t* dst, uint32_t dstWidth,
                              uint32_t dstHeight, uint32_t dstStride);

    // Mean of the width x height bytes of a plane.
    static int averageu8(const uint8_t* src, uint32_t width, uint32_t height, uint32_t srcStride,
                         float* average);

    // 3x3 Gaussian (1 2 1 / 2 4 2 / 1 2 1 over 16, rounded) of a plane whose
    // rows are width bytes apart. blurBorder 0 copies the outermost pixels;
    // 1 blurs them as if the plane were surrounded by zeros. src and dst must
    // not overlap.
    static int filterGaussian3x3u8(const uint8_t* src, uint32_t width, uint32_t height,
                                   uint8_t* dst, int32_t blurBorder);

    // Writes newValue into every dst pixel of the region around (xBegin,
    // yBegin) whose src pixels equal the src seed pixel and are connected to
    // it (connectivity 4 or 8). dst pixels that already hold newValue stop
    // the fill. component (optional) receives the area and bounding box. dst
    // may be src (same stride) when newValue differs from the seed value.
    static int floodfillSimpleu8(const uint8_t* src, uint32_t width, uint32_t height,
                                 uint32_t srcStride, uint8_t* dst, uint32_t dstStride,
                                 uint32_t xBegin, uint32_t yBegin, uint8_t newValue,
                                 Kyv_cvConnectedComponent_t* component, uint8_t connectivity);

    // size bytes aligned to alignment (a power of two; 0 means 16); null when
    // memory is short or the arguments are bad. Release with memFree.
    static void* memAlloc(size_t size, size_t alignment);
    static void memFree(void* ptr);
};

}  // namespace kyv
