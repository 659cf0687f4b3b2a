// KyvBlurFilter: the pixel engine of the blur plug-in (semi-planar frame to RGB, box, convolution or pixelation blur, sharp rectangles, back).
#pragma once

#include <cstdint>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "RefBase.h"

namespace kyv {

// Blurs a semi-planar 4:2:0 frame (luma plane, plane of interleaved chroma
// pairs at half resolution, both with the same row pitch) into a frame of the
// same geometry. Every step works on packed 8-bit RGB working images, 3 x
// width bytes per row. The arithmetic is exact and pinned: integer formulas,
// float accumulation in increasing tap order, clamping and truncation decide
// every output byte.
//
// Owned by one wrapper and used by one thread at a time; no locks.
class KYV_ALG_EXPORT KyvBlurFilter {
public:
    // A rectangle kept sharp: size, the caller's row pitch (not used: the
    // working images are addressed with their own pitch) and top-left corner.
    struct cropType {
        int32_t width;
        int32_t height;
        int32_t stride;
        int32_t x;
        int32_t y;
    };
    static constexpr int32_t kMaxCrops = 10;
    static constexpr int32_t kPixelateBlockSize = 16;
    // (2r + 1)^2 x 255 stays below 2^31.
    static constexpr int32_t kMaxRadius = 1450;

    KyvBlurFilter() = default;
    ~KyvBlurFilter();
    KyvBlurFilter(const KyvBlurFilter&) = delete;
    KyvBlurFilter& operator=(const KyvBlurFilter&) = delete;

    // Stores the geometry and the filter, (re)allocates every working buffer
    // and fills the box kernel; rectangles set earlier stay. The radius is
    // clamped to 0 .. kMaxRadius, and for the running-sum filter (any
    // blurType but 1 and 2) also to min(width - 1, height - 1): the
    // convolution takes any window. inputType 1: chroma pairs are V then U. 0, or -EINVAL (engine left uninitialised) for a width or
    // height below 1, a stride below the width, or memory that cannot be had.
    int init(int32_t width, int32_t height, int32_t stride, int32_t inputType, int32_t blurType,
             int32_t radius);
    // Keeps min(count, 10) rectangles; a count of 0 or less keeps none.
    void setCrop(const cropType* rectangles, int32_t count);
    // Converts, blurs, restores the sharp rectangles and converts back.
    // Nothing happens while the engine is not initialised. The source is
    // converted whole before anything is written, so source and destination
    // may be the same planes.
    void blurImageYUV(const uint8_t* srcY, const uint8_t* srcUV, uint8_t* dstY, uint8_t* dstUV);
    void blurImageYUV(uint8_t* y, uint8_t* uv) { blurImageYUV(y, uv, y, uv); }
    // Releases the working buffers; the engine must be initialised again.
    void freeBlur();

    bool isInitialised() const { return mInitialised != 0; }
    int32_t getWidth() const { return mWidth; }
    int32_t getHeight() const { return mHeight; }
    int32_t getStride() const { return mStride; }
    int32_t getRadius() const { return mRadius; }
    int32_t getCropCount() const { return mCropCount; }

    // ---- Building blocks; RGB images are packed at 3 x width bytes a row.
    static void NV12ToRGB_RGB(uint8_t* rgb, const uint8_t* y, const uint8_t* uv, int32_t width,
                              int32_t height, int32_t stride, bool vuOrder);
    static void RGBToNV12_RGB(const uint8_t* rgb, uint8_t* y, uint8_t* uv, int32_t width,
                              int32_t height, int32_t stride, bool vuOrder);
    // Faster forms of the two conversions and of the running-sum filter,
    // byte for byte the same. rowSums holds (2r + 2) x width x 3 ints,
    // columnSums width x 3 ints.
    static void NV12ToRGB_RGB_Fast(uint8_t* rgb, const uint8_t* y, const uint8_t* uv, int32_t width,
                                   int32_t height, int32_t stride, bool vuOrder);
    static void RGBToNV12_RGB_Fast(const uint8_t* rgb, uint8_t* y, uint8_t* uv, int32_t width,
                                   int32_t height, int32_t stride, bool vuOrder);
    static void BoxFilterBlurRows2D3_RGB(const uint8_t* src, uint8_t* dst, int32_t* rowSums,
                                         int32_t* columnSums, int32_t r, int32_t width, int32_t height);
    // Separable convolution with kernel[0 .. 2r]; taps outside the image
    // count as zero. floatWork holds width x height x 3 floats.
    static void GaussianBlur2D3_RGB(const uint8_t* src, uint8_t* dst, float* floatWork,
                                    const float* kernel, int32_t r, int32_t width, int32_t height);
    // Running-sum box filter, r < min(width, height). intWork holds width x
    // height x 3 ints, columnSums 3 x width ints.
    static void FAST_BoxFilterBlur2D3_RGB(const uint8_t* src, uint8_t* dst, int32_t* intWork,
                                          int32_t* columnSums, int32_t r, int32_t width,
                                          int32_t height);
    // Blocks of blockSize (raised to a power of two) from the top-left
    // corner; each pixel gets the mean of its block's in-image pixels.
    static void Pixelate2D3_RGB(const uint8_t* src, uint8_t* dst, int32_t blockSize, int32_t width,
                                int32_t height);
    static void ComputeGaussianKernel1D(float* kernel, int32_t r);
    static void ComputeBoxKernel1D(float* kernel, int32_t r);
    // w x 3 bytes per row for h rows from pixel (x, y) of both images;
    // pitches in pixels.
    static void copy2DCrop3_RGB(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h,
                                int32_t dstPitch, int32_t srcPitch, int32_t x, int32_t y);
    // One byte per pixel: dst = (alpha * src + (255 - alpha) * dst) >> 8;
    // pitches in bytes.
    static void copy2DCropAlpha(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h,
                                int32_t dstPitch, int32_t srcPitch, int32_t x, int32_t y,
                                int32_t alpha);

private:
    void restoreCrops();

    int32_t mInitialised = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    int32_t mRadius = 0;
    int32_t mInputType = 0;
    int32_t mBlurType = 0;
    int32_t mCropCount = 0;
    cropType mCrops[kMaxCrops] = {};
    sp<KyvAdvBuffer> mBoxKernel;
    sp<KyvAdvBuffer> mFloatWork;
    sp<KyvAdvBuffer> mColumnSums;
    sp<KyvAdvBuffer> mSrcRgb;
    sp<KyvAdvBuffer> mDstRgb;
    sp<KyvAdvBuffer> mRowSums;  // the faster running-sum filter's rows
};

}  // namespace kyv
