// KyvBlurFilter: colour conversions, the three blurs and the rectangle copies, as plain exact loops.
// This file is compiled with -ffp-contract=off: the convolution's bytes depend
// on every multiply and add being rounded on its own.
#include "KyvBlurFilter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace kyv {
namespace {

// The colour sums can leave the byte range on both sides, and a plain cast would wrap. Luma 0 with
// neutral chroma gives (298 * -16 + 128) >> 8 = -19, which becomes 0 here instead of 237.
inline uint8_t clampByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Returns null when the buffer has no memory behind it, so init can test the handle alone.
sp<KyvAdvBuffer> zeroedBuffer(size_t size) {
    sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, size);
    if (buffer->getData() == nullptr) return nullptr;
    std::memset(buffer->getData(), 0, size);
    return buffer;
}

// For 1450 the window has 2901 x 2901 pixels and a largest sum of 2146029255, just under
// 2147483647. A radius of 1451 would already give 2148989295.
static_assert(int64_t{2 * KyvBlurFilter::kMaxRadius + 1} * (2 * KyvBlurFilter::kMaxRadius + 1) * 255 <= INT32_MAX,
              "a full window of the largest radius fits the 32-bit sums");

}  // namespace

KyvBlurFilter::~KyvBlurFilter() {
    freeBlur();
}

int KyvBlurFilter::init(int32_t width, int32_t height, int32_t stride, int32_t inputType,
                        int32_t blurType, int32_t radius) {
    // Releasing first means that each failure below leaves the engine uninitialised, even if an
    // earlier init had succeeded.
    freeBlur();
    if (width < 1 || height < 1 || stride < width) return -EINVAL;
    // A full window of 255s must fit the 32-bit sums; the running sums also
    // need their first window (r + 1 pixels) inside the image. The
    // convolution skips the taps outside the image, so its window may be
    // larger than the image, and pixelation takes no radius.
    const bool runningSums = blurType != 1 && blurType != 2;
    // On an 8 x 6 image a requested radius of 10 becomes 5 for the running sums but stays 10 for
    // the convolution. Width and height are at least 1 here, so the limit is never negative and
    // the clamp below is valid.
    const int32_t radiusMax = runningSums ? std::min({width - 1, height - 1, kMaxRadius}) : kMaxRadius;
    const int32_t r = std::clamp(radius, 0, radiusMax);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The running-sum filter keeps 3 x width ints of column sums in this buffer.
    const size_t columnBytes = std::max(pixels * 3 / 2, static_cast<size_t>(width) * 3 * sizeof(int32_t));
    mBoxKernel = zeroedBuffer(static_cast<size_t>(2 * r + 1) * sizeof(float));
    mFloatWork = zeroedBuffer(pixels * 3 * sizeof(float));
    // Below 8 rows the column sums decide this size: 16 x 4 pixels give 96 bytes by the first
    // term, but 3 x 16 ints need 192.
    mColumnSums = zeroedBuffer(columnBytes);
    mSrcRgb = zeroedBuffer(pixels * 3);
    mDstRgb = zeroedBuffer(pixels * 3);
    mRowSums = zeroedBuffer(static_cast<size_t>(2 * r + 2) * width * 3 * sizeof(int32_t));
    // One missing buffer releases the others too, so the engine holds either its full set or none.
    if (!mBoxKernel || !mFloatWork || !mColumnSums || !mSrcRgb || !mDstRgb || !mRowSums) {
        freeBlur();
        return -EINVAL;
    }
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mInputType = inputType;
    mBlurType = blurType;
    mRadius = r;
    ComputeBoxKernel1D(reinterpret_cast<float*>(mBoxKernel->getData()), r);
    // Set last, once buffers, geometry and kernel agree, because blurImageYUV relies on this flag
    // alone before it uses them.
    mInitialised = 1;
    return 0;
}

// The rectangles are copied, so the caller's array may go away afterwards. They are not checked
// against the image here, since the geometry may still change with a later init; restoreCrops
// clips them at each run.
void KyvBlurFilter::setCrop(const cropType* rectangles, int32_t count) {
    mCropCount = (rectangles == nullptr || count <= 0) ? 0 : std::min(count, kMaxCrops);
    for (int32_t i = 0; i < mCropCount; ++i) mCrops[i] = rectangles[i];
}

// The rectangles and the geometry fields keep their values; the cleared flag is what stops
// blurImageYUV from using them with released buffers.
void KyvBlurFilter::freeBlur() {
    mInitialised = 0;
    mBoxKernel.clear();
    mFloatWork.clear();
    mColumnSums.clear();
    mSrcRgb.clear();
    mDstRgb.clear();
    mRowSums.clear();
}

void KyvBlurFilter::blurImageYUV(const uint8_t* srcY, const uint8_t* srcUV, uint8_t* dstY,
                                 uint8_t* dstUV) {
    if (!mInitialised || srcY == nullptr || srcUV == nullptr || dstY == nullptr || dstUV == nullptr) {
        return;
    }
    const bool vuOrder = mInputType == 1;
    uint8_t* src = mSrcRgb->getData();
    uint8_t* dst = mDstRgb->getData();
    // The three blurs read this RGB image and write to the other one, so it still holds the sharp
    // pixels when restoreCrops needs them.
    NV12ToRGB_RGB_Fast(src, srcY, srcUV, mWidth, mHeight, mStride, vuOrder);
    switch (mBlurType) {
        // Despite the name of the function, the kernel passed is the box kernel, so this type is a
        // box blur by convolution. It accepts a window larger than the image.
        case 1:
            GaussianBlur2D3_RGB(src, dst, reinterpret_cast<float*>(mFloatWork->getData()),
                                reinterpret_cast<const float*>(mBoxKernel->getData()), mRadius, mWidth,
                                mHeight);
            break;
        // The block size is fixed at 16, so the radius has no effect on this type.
        case 2:
            Pixelate2D3_RGB(src, dst, kPixelateBlockSize, mWidth, mHeight);
            break;
        // Type 0 and any unknown type land here. init clamps the radius by the same test of types
        // 1 and 2, so the two places must change together.
        default:
            BoxFilterBlurRows2D3_RGB(src, dst, reinterpret_cast<int32_t*>(mRowSums->getData()),
                                     reinterpret_cast<int32_t*>(mColumnSums->getData()), mRadius, mWidth, mHeight);
            break;
    }
    // Must run between the blur, which would overwrite the rectangles, and the conversion back,
    // which reads the finished image.
    restoreCrops();
    RGBToNV12_RGB_Fast(dst, dstY, dstUV, mWidth, mHeight, mStride, vuOrder);
}

// Each rectangle is clipped to the image and addressed with the working
// images' own pitch; one wholly outside is ignored.
void KyvBlurFilter::restoreCrops() {
    for (int32_t i = 0; i < mCropCount; ++i) {
        // 64-bit values keep the additions and subtractions below from overflowing for extreme
        // corners and sizes.
        int64_t x = mCrops[i].x;
        int64_t y = mCrops[i].y;
        int64_t w = mCrops[i].width;
        int64_t h = mCrops[i].height;
        if (x >= mWidth || y >= mHeight) continue;
        // The part left of the image is cut from the width: x = -4 with width 10 becomes x = 0
        // with width 6. The top edge is treated alike.
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        w = std::min<int64_t>(w, mWidth - x);
        h = std::min<int64_t>(h, mHeight - y);
        // Catches rectangles wholly left of or above the image, whose size has dropped to 0 or
        // less, and those given without a positive size.
        if (w <= 0 || h <= 0) continue;
        copy2DCrop3_RGB(mDstRgb->getData(), mSrcRgb->getData(), static_cast<int32_t>(w),
                        static_cast<int32_t>(h), mWidth, mWidth, static_cast<int32_t>(x),
                        static_cast<int32_t>(y));
    }
}

void KyvBlurFilter::NV12ToRGB_RGB(uint8_t* rgb, const uint8_t* y, const uint8_t* uv, int32_t width,
                                  int32_t height, int32_t stride, bool vuOrder) {
    // Position of U within a chroma pair; V takes the other byte, 1 - uIndex.
    const int uIndex = vuOrder ? 1 : 0;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* lumaRow = y + static_cast<size_t>(i) * stride;
        const uint8_t* chromaRow = uv + static_cast<size_t>(i / 2) * stride;
        uint8_t* out = rgb + static_cast<size_t>(i) * width * 3;
        for (int32_t j = 0; j < width; ++j) {
            // Fixed-point conversion scaled by 256, where adding 128 rounds before the shift. With
            // neutral chroma, luma 16 gives 0 and luma 235 gives (298 * 219 + 128) >> 8 = 255.
            const int32_t c = lumaRow[j] - 16;
            // j & ~1 is the start of the pair shared by two columns: columns 4 and 5 both read
            // bytes 4 and 5. Likewise i / 2 gives two luma rows the same chroma row.
            const int32_t d = chromaRow[(j & ~1) + uIndex] - 128;
            const int32_t e = chromaRow[(j & ~1) + 1 - uIndex] - 128;
            out[3 * j] = clampByte((298 * c + 409 * e + 128) >> 8);
            out[3 * j + 1] = clampByte((298 * c - 100 * d - 208 * e + 128) >> 8);
            out[3 * j + 2] = clampByte((298 * c + 516 * d + 128) >> 8);
        }
    }
}

void KyvBlurFilter::RGBToNV12_RGB(const uint8_t* rgb, uint8_t* y, uint8_t* uv, int32_t width,
                                  int32_t height, int32_t stride, bool vuOrder) {
    const int uIndex = vuOrder ? 1 : 0;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* in = rgb + static_cast<size_t>(i) * width * 3;
        uint8_t* lumaRow = y + static_cast<size_t>(i) * stride;
        uint8_t* chromaRow = uv + static_cast<size_t>(i / 2) * stride;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t r = in[3 * j];
            const int32_t g = in[3 * j + 1];
            const int32_t b = in[3 * j + 2];
            // No lower clamp is needed, as all three weights are positive: black gives 16 and
            // white (220 * 255 + 128) >> 8, plus 16, which is 235.
            lumaRow[j] = static_cast<uint8_t>(std::min(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, 255));
            // Chroma comes from the top-left pixel of each 2 x 2 block, not from a mean: the pixel
            // at column 4, row 2 decides for columns 4 and 5 of rows 2 and 3.
            if ((i & 1) == 0 && (j & 1) == 0) {
                chromaRow[j + uIndex] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                chromaRow[j + 1 - uIndex] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            }
        }
    }
}

// Two passes: rows into floatWork without rounding, then columns into dst. The weights are not
// rescaled at the borders, so edges darken: a flat 90 with a box kernel of radius 1 falls to about
// 60 along an edge and 40 in a corner.
void KyvBlurFilter::GaussianBlur2D3_RGB(const uint8_t* src, uint8_t* dst, float* floatWork,
                                        const float* kernel, int32_t r, int32_t width, int32_t height) {
    const size_t rowValues = static_cast<size_t>(width) * 3;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = src + row * rowValues;
        float* out = floatWork + row * rowValues;
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                // The taps must be added in this order, because float rounding depends on it and
                // the result is truncated later.
                for (int32_t t = 0; t <= 2 * r; ++t) {
                    const int32_t col = x + t - r;
                    if (col < 0 || col >= width) continue;
                    const float product = kernel[t] * static_cast<float>(in[3 * col + c]);
                    sum = sum + product;
                }
                out[3 * x + c] = sum;
            }
        }
    }
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* out = dst + row * rowValues;
        for (size_t k = 0; k < rowValues; ++k) {
            float sum = 0.0f;
            for (int32_t t = 0; t <= 2 * r; ++t) {
                const int32_t line = row + t - r;
                if (line < 0 || line >= height) continue;
                const float product = kernel[t] * floatWork[line * rowValues + k];
                sum = sum + product;
            }
            // Clamping comes before the cast because rounded weights may lift a sum slightly above
            // 255, and a float outside the byte range must not be converted. The cast then
            // truncates, so 59.9 becomes 59.
            sum = std::min(std::max(sum, 0.0f), 255.0f);
            out[k] = static_cast<uint8_t>(sum);
        }
    }
}

void KyvBlurFilter::FAST_BoxFilterBlur2D3_RGB(const uint8_t* src, uint8_t* dst, int32_t* intWork,
                                              int32_t* columnSums, int32_t r, int32_t width,
                                              int32_t height) {
    const size_t rowValues = static_cast<size_t>(width) * 3;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = src + row * rowValues;
        int32_t* sums = intWork + row * rowValues;
        for (int c = 0; c < 3; ++c) {
            int32_t s = 0;
            // The first window holds columns 0 to r, which is why r must be below the width. For
            // the row 1, 2, 3, 4 and r = 1 the sums are 3, 6, 9, 7: the old pixel leaves once x >
            // r, and a new one enters while x < width - r.
            for (int32_t col = 0; col <= r; ++col) s += in[3 * col + c];
            sums[c] = s;
            for (int32_t x = 1; x < width; ++x) {
                if (x > r) s -= in[3 * (x - r - 1) + c];
                if (x < width - r) s += in[3 * (x + r) + c];
                sums[3 * x + c] = s;
            }
        }
    }
    // The divisor is the full window at the borders too, so pixels outside count as zero. It also
    // keeps each quotient within 255, and no clamp is needed.
    const int32_t divisor = (2 * r + 1) * (2 * r + 1);
    // Column sums kept per channel: first, second and third width ints.
    int32_t* channelSums[3] = {columnSums, columnSums + width, columnSums + 2 * static_cast<size_t>(width)};
    // Builds the window of row 0 from rows 0 to r; the loop below slides it down by one row at a
    // time.
    for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            int32_t s = 0;
            for (int32_t row = 0; row <= r; ++row) s += intWork[row * rowValues + 3 * x + c];
            channelSums[c][x] = s;
        }
    }
    for (int32_t row = 0; row < height; ++row) {
        if (row > 0) {
            // A null pointer marks a window that is cut by the image: nothing leaves up to row r,
            // and nothing enters from row height - r on.
            const int32_t* leaving = row > r ? intWork + (row - r - 1) * rowValues : nullptr;
            const int32_t* entering = row < height - r ? intWork + (row + r) * rowValues : nullptr;
            for (int32_t x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    if (leaving != nullptr) channelSums[c][x] -= leaving[3 * x + c];
                    if (entering != nullptr) channelSums[c][x] += entering[3 * x + c];
                }
            }
        }
        uint8_t* out = dst + row * rowValues;
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint8_t>(channelSums[c][x] / divisor);
        }
    }
}

void KyvBlurFilter::Pixelate2D3_RGB(const uint8_t* src, uint8_t* dst, int32_t blockSize, int32_t width,
                                    int32_t height) {
    int32_t n = 1;
    int32_t log2n = 0;
    // Rounds the block size up to a power of two, so 10 becomes 16. For 16, log2n is 4 and the
    // shift 8, a division by the 256 pixels of a whole block.
    while (n < blockSize) {
        n <<= 1;
        ++log2n;
    }
    const int32_t shift = 2 * log2n;
    const size_t rowValues = static_cast<size_t>(width) * 3;
    for (int32_t by = 0; by < height; by += n) {
        const int32_t rows = std::min(n, height - by);
        for (int32_t bx = 0; bx < width; bx += n) {
            const int32_t cols = std::min(n, width - bx);
            // Each block is summed completely before its mean is written, and blocks do not
            // overlap, so src and dst may be the same image.
            uint32_t sums[3] = {0, 0, 0};
            for (int32_t y = by; y < by + rows; ++y) {
                const uint8_t* in = src + y * rowValues;
                for (int32_t x = bx; x < bx + cols; ++x) {
                    for (int c = 0; c < 3; ++c) sums[c] += in[3 * x + c];
                }
            }
            uint8_t mean[3];
            const bool whole = rows == n && cols == n;
            const uint32_t count = static_cast<uint32_t>(rows) * static_cast<uint32_t>(cols);
            // A block cut by the right or bottom edge averages its in-image pixels.
            for (int c = 0; c < 3; ++c) {
                // In an image 20 wide and 16 high the second block has 4 x 16 pixels, so it
                // divides by 64; the shift by 8 would make it four times too dark.
                mean[c] = static_cast<uint8_t>(whole ? (sums[c] >> shift) : (sums[c] / count));
            }
            for (int32_t y = by; y < by + rows; ++y) {
                uint8_t* out = dst + y * rowValues;
                for (int32_t x = bx; x < bx + cols; ++x) {
                    for (int c = 0; c < 3; ++c) out[3 * x + c] = mean[c];
                }
            }
        }
    }
}

void KyvBlurFilter::ComputeGaussianKernel1D(float* kernel, int32_t r) {
    // Radius 0 would make sigma 0 and the exponent a division by zero, so the kernel becomes a
    // single tap of weight 1.
    if (r <= 0) {
        kernel[0] = 1.0f;
        return;
    }
    const float sigma = static_cast<float>(r) / 3.0f;
    float sum = 0.0f;
    for (int32_t x = -r; x <= r; ++x) {
        const float xf = static_cast<float>(x);
        const float weight = sigma * 0.3989423f * std::exp(-(xf * xf) / (2.0f * sigma * sigma));
        kernel[x + r] = weight;
        sum = sum + weight;
    }
    // Dividing by the sum makes the weights add up to 1 within float rounding, which also cancels
    // the constant factor above. For r = 3 sigma is 1, and the outermost weight is about 0.011 of
    // the centre one.
    for (int32_t t = 0; t <= 2 * r; ++t) kernel[t] = kernel[t] / sum;
}

// Fills 2r + 1 equal weights, 1/3 each for r = 1. Radius 0 gives one weight of 1, which passes the
// pixel through.
void KyvBlurFilter::ComputeBoxKernel1D(float* kernel, int32_t r) {
    const float weight = 1.0f / static_cast<float>(2 * r + 1);
    for (int32_t t = 0; t <= 2 * r; ++t) kernel[t] = weight;
}

// The same corner applies to both images and nothing is clipped, so the rectangle must lie inside
// both; restoreCrops sees to that for its calls. The images must not overlap, as memcpy requires.
void KyvBlurFilter::copy2DCrop3_RGB(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h,
                                    int32_t dstPitch, int32_t srcPitch, int32_t x, int32_t y) {
    for (int32_t j = 0; j < h; ++j) {
        std::memcpy(dst + (static_cast<size_t>(y + j) * dstPitch + x) * 3,
                    src + (static_cast<size_t>(y + j) * srcPitch + x) * 3, static_cast<size_t>(w) * 3);
    }
}

void KyvBlurFilter::copy2DCropAlpha(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h,
                                    int32_t dstPitch, int32_t srcPitch, int32_t x, int32_t y,
                                    int32_t alpha) {
    for (int32_t j = 0; j < h; ++j) {
        uint8_t* out = dst + static_cast<size_t>(y + j) * dstPitch + x;
        const uint8_t* in = src + static_cast<size_t>(y + j) * srcPitch + x;
        for (int32_t i = 0; i < w; ++i) {
            // The weights add up to 255 while the shift divides by 256, so the ends are not exact
            // copies: alpha 255 turns a source of 200 into 199, and alpha 0 turns a destination of
            // 200 into 199.
            out[i] = static_cast<uint8_t>((alpha * in[i] + (255 - alpha) * out[i]) >> 8);
        }
    }
}

}  // namespace kyv
