// Tests of the blur engine: pinned conversion bytes, the running sums against a plain window sum, the convolution, pixelation and the sharp rectangles.
#include "KyvBlurFilter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"

namespace kyv {
namespace {

using imaging_test::GuardedBuffer;
using imaging_test::fillRandom;

// One semi-planar frame in guarded buffers (the chroma plane has
// ceil(height / 2) rows).
struct Planes {
    // The width is not needed because a row takes the whole stride: height 21 with stride 40 gives
    // 840 luma bytes and 11 chroma rows of 40, 440 bytes. The cast comes before the product so
    // that it is computed in size_t.
    Planes(int32_t /*width*/, int32_t height, int32_t stride)
        : luma(static_cast<size_t>(stride) * height), chroma(static_cast<size_t>(stride) * ((height + 1) / 2)) {}
    GuardedBuffer luma;
    GuardedBuffer chroma;
};

// The window sum of the in-image pixels divided by the full window size.
std::vector<uint8_t> windowBox(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t r) {
    // This is the slow but plain reference for the running sums: it adds up the whole window anew
    // for every sample, so no state passes from one pixel to the next.
    std::vector<uint8_t> out(rgb.size());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t v = y - r; v <= y + r; ++v) {
                    for (int32_t u = x - r; u <= x + r; ++u) {
                        // Pixels outside the image add nothing but still count in the divisor
                        // below, which is why the result darkens towards the edges.
                        if (u >= 0 && u < width && v >= 0 && v < height) sum += rgb[(v * width + u) * 3 + c];
                    }
                }
                // Integer division cuts the fraction off, and the filters compared byte for byte
                // with this result must do the same.
                out[(y * width + x) * 3 + c] = static_cast<uint8_t>(sum / ((2 * r + 1) * (2 * r + 1)));
            }
        }
    }
    return out;
}

TEST(KyvBlurFilterTest, ColourConversion_WhenKnownColours_GivesPinnedBytes) {
    struct Case {
        uint8_t y, u, v;
        uint8_t r, g, b;
        uint8_t backY, backU, backV;
    };
    // The way back has its own columns because the round trip is not exact for every colour: red
    // enters with luma 81 and returns with 82. Grey 128 becomes 130 in RGB and returns as 128.
    const Case cases[] = {
        {81, 90, 240, 255, 0, 0, 82, 90, 240},      // pure red
        {128, 128, 128, 130, 130, 130, 128, 128, 128},
        {16, 128, 128, 0, 0, 0, 16, 128, 128},
        {235, 128, 128, 255, 255, 255, 235, 128, 128},
    };
    for (const Case& c : cases) {
        for (bool vuOrder : {false, true}) {
            // A 2x2 frame has one chroma pair for all four pixels, so with equal luma they must
            // come out equal.
            uint8_t luma[4] = {c.y, c.y, c.y, c.y};
            // The flag swaps the two bytes of the pair: false stores u first, true stores v first.
            // The colours expected are the same in both orders.
            uint8_t chroma[2] = {vuOrder ? c.v : c.u, vuOrder ? c.u : c.v};
            uint8_t rgb[12] = {};
            KyvBlurFilter::NV12ToRGB_RGB(rgb, luma, chroma, 2, 2, 2, vuOrder);
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(rgb[3 * p], c.r) << int(c.y) << " pixel " << p;
                EXPECT_EQ(rgb[3 * p + 1], c.g);
                EXPECT_EQ(rgb[3 * p + 2], c.b);
            }
            uint8_t backLuma[4] = {};
            uint8_t backChroma[2] = {};
            KyvBlurFilter::RGBToNV12_RGB(rgb, backLuma, backChroma, 2, 2, 2, vuOrder);
            EXPECT_EQ(backLuma[0], c.backY) << int(c.y);
            EXPECT_EQ(backChroma[vuOrder ? 1 : 0], c.backU) << int(c.y);
            EXPECT_EQ(backChroma[vuOrder ? 0 : 1], c.backV) << int(c.y);
        }
    }
}

TEST(KyvBlurFilterTest, RGBToNV12_WhenBlockDiffers_TakesChromaFromTopLeftPixel) {
    // Top-left red, the other three blue.
    const uint8_t rgb[12] = {255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    uint8_t luma[4] = {};
    uint8_t chroma[2] = {};
    KyvBlurFilter::RGBToNV12_RGB(rgb, luma, chroma, 2, 2, 2, false);
    // 90 and 240 are the chroma bytes pinned for pure red above. Averaging the block would mix in
    // three blue pixels and miss both.
    EXPECT_EQ(chroma[0], 90);
    EXPECT_EQ(chroma[1], 240);
}

TEST(KyvBlurFilterTest, BoxFilter_WhenUniform200Radius2_Gives72InCorners) {
    const int32_t w = 8, h = 8;
    std::vector<uint8_t> src(w * h * 3, 200), dst(w * h * 3, 0);
    // The work buffer holds one 32-bit value per colour sample, and the column buffer three per
    // image column, one for each channel.
    std::vector<int32_t> work(w * h * 3), columns(3 * w);
    KyvBlurFilter::FAST_BoxFilterBlur2D3_RGB(src.data(), dst.data(), work.data(), columns.data(), 2, w, h);
    // At a corner 3 x 3 of the 5 x 5 window pixels lie inside the image: 9 * 200 / 25 = 72.
    for (int32_t corner : {0, w - 1, (h - 1) * w, h * w - 1}) EXPECT_EQ(dst[corner * 3], 72) << corner;
    // The window around (3, 3) spans 1 to 5 both ways and fits in the 8 x 8 image, so the value
    // stays 200.
    EXPECT_EQ(dst[(3 * w + 3) * 3 + 1], 200);
}

TEST(KyvBlurFilterTest, BoxFilter_WhenAnyGeometry_EqualsWindowSum) {
    struct Case {
        int32_t width, height, r;
    };
    // Heights below 8 once overran the column sums.
    const Case cases[] = {{17, 13, 3}, {40, 3, 1}, {9, 2, 1}, {5, 5, 4}, {31, 7, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> src(c.width * c.height * 3);
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(c.width * 131 + c.height));
        std::vector<uint8_t> dst(src.size());
        std::vector<int32_t> work(src.size()), columns(3 * c.width);
        KyvBlurFilter::FAST_BoxFilterBlur2D3_RGB(src.data(), dst.data(), work.data(), columns.data(), c.r, c.width,
                                                 c.height);
        EXPECT_EQ(dst, windowBox(src, c.width, c.height, c.r)) << c.width << "x" << c.height << " r" << c.r;
    }
}

TEST(KyvBlurFilterTest, Convolution_WhenBoxKernel_MatchesRunningSumsWithinOne) {
    const int32_t w = 23, h = 19, r = 4;
    std::vector<uint8_t> src(w * h * 3);
    fillRandom(src.data(), src.size(), 7);
    std::vector<float> kernel(2 * r + 1), floats(src.size());
    // The kernel has 2 * 4 + 1 = 9 taps of equal weight, so two passes weigh a pixel 1/81, like
    // the 9 x 9 window sum.
    KyvBlurFilter::ComputeBoxKernel1D(kernel.data(), r);
    std::vector<uint8_t> convolved(src.size());
    KyvBlurFilter::GaussianBlur2D3_RGB(src.data(), convolved.data(), floats.data(), kernel.data(), r, w, h);
    const std::vector<uint8_t> box = windowBox(src, w, h, r);
    int differing = 0;
    for (size_t i = 0; i < src.size(); ++i) {
        // Both bytes are promoted to int before the subtraction, so 3 - 4 gives -1 and does not
        // wrap. The assertion stops at the first bad sample instead of reporting up to 1311 of
        // them.
        ASSERT_LE(std::abs(convolved[i] - box[i]), 1) << i;
        // Adds one for each sample that is off by one. The final check is loose: it fails only
        // when not a single sample matches exactly.
        differing += convolved[i] != box[i];
    }
    // Float sums of 1/9 weights fall just below the integer mean now and then.
    EXPECT_LT(differing, static_cast<int>(src.size()));
}

TEST(KyvBlurFilterTest, FastForms_WhenOddWidthsAndUnalignedPlanes_MatchReferenceBytes) {
    struct Case {
        int32_t width, height, stride, r;
    };
    // The sizes aim at edges: a single pixel, odd widths, strides with and without padding, and
    // radius 24 on 48 rows, where the window of 49 is taller than the image. The 300 rows with
    // radius 2 go far past the six rows that the row buffer holds.
    const Case cases[] = {{1, 1, 2, 0}, {37, 21, 40, 3}, {33, 9, 34, 4}, {64, 48, 64, 24}, {5, 300, 6, 2}, {129, 3, 131, 2}};
    for (const Case& c : cases) {
        for (bool vu : {false, true}) {
            // Chroma is stored in pairs, so an odd width rounds up: 37 pixels need 38 chroma bytes
            // in a row.
            const int32_t chromaRow = (c.width + 1) & ~1;
            // Planes ending at a page boundary, starting wherever that puts them.
            GuardedBuffer luma(imaging_test::planeSpan(c.stride, c.width, c.height));
            GuardedBuffer chroma(imaging_test::planeSpan(c.stride, chromaRow, (c.height + 1) / 2));
            fillRandom(luma.data(), luma.size(), static_cast<uint32_t>(c.width + c.height));
            fillRandom(chroma.data(), chroma.size(), static_cast<uint32_t>(c.stride));
            const size_t rgbSize = static_cast<size_t>(c.width) * c.height * 3;
            std::vector<uint8_t> rgb(rgbSize), rgbFast(rgbSize);
            KyvBlurFilter::NV12ToRGB_RGB(rgb.data(), luma.data(), chroma.data(), c.width, c.height, c.stride, vu);
            KyvBlurFilter::NV12ToRGB_RGB_Fast(rgbFast.data(), luma.data(), chroma.data(), c.width, c.height, c.stride,
                                              vu);
            EXPECT_EQ(rgb, rgbFast) << c.width << "x" << c.height;

            std::vector<uint8_t> box(rgbSize), boxFast(rgbSize);
            // The row form gets room for 2r + 2 rows instead of the whole image. For 5 x 300 with
            // radius 2 that is 6 * 15 = 90 values against 4500 in the work buffer.
            std::vector<int32_t> work(rgbSize), columns(3 * c.width), rows((2 * c.r + 2) * 3 * c.width);
            KyvBlurFilter::FAST_BoxFilterBlur2D3_RGB(rgb.data(), box.data(), work.data(), columns.data(), c.r, c.width,
                                                     c.height);
            KyvBlurFilter::BoxFilterBlurRows2D3_RGB(rgb.data(), boxFast.data(), rows.data(), columns.data(), c.r,
                                                    c.width, c.height);
            EXPECT_EQ(box, boxFast) << c.width << "x" << c.height << " r" << c.r;

            GuardedBuffer outLuma(luma.size()), outChroma(chroma.size());
            GuardedBuffer fastLuma(luma.size()), fastChroma(chroma.size());
            // Both outputs start from the same fill and are later compared over their full size,
            // so a fast form that writes into row padding which the reference leaves alone is
            // caught too.
            std::memset(outLuma.data(), 0x5A, luma.size());
            std::memset(fastLuma.data(), 0x5A, luma.size());
            std::memset(outChroma.data(), 0x5A, chroma.size());
            std::memset(fastChroma.data(), 0x5A, chroma.size());
            // Both conversions read the reference blur, not the fast one, so a difference in the
            // blur does not show up again as a conversion failure.
            KyvBlurFilter::RGBToNV12_RGB(box.data(), outLuma.data(), outChroma.data(), c.width, c.height, c.stride, vu);
            KyvBlurFilter::RGBToNV12_RGB_Fast(box.data(), fastLuma.data(), fastChroma.data(), c.width, c.height,
                                              c.stride, vu);
            EXPECT_EQ(std::memcmp(outLuma.data(), fastLuma.data(), luma.size()), 0) << c.width;
            EXPECT_EQ(std::memcmp(outChroma.data(), fastChroma.data(), chroma.size()), 0) << c.width;
        }
    }
}

TEST(KyvBlurFilterTest, Kernels_WhenComputed_SumToOne) {
    // Radius 0 leaves one tap, which must then be 1 by itself.
    for (int32_t r : {0, 1, 5, 24}) {
        std::vector<float> gaussian(2 * r + 1), box(2 * r + 1);
        KyvBlurFilter::ComputeGaussianKernel1D(gaussian.data(), r);
        KyvBlurFilter::ComputeBoxKernel1D(box.data(), r);
        // Summing in double keeps the rounding of the addition far below the tolerance of 1e-5.
        double gaussianSum = 0.0, boxSum = 0.0;
        for (int32_t t = 0; t <= 2 * r; ++t) {
            gaussianSum += gaussian[t];
            boxSum += box[t];
        }
        EXPECT_NEAR(gaussianSum, 1.0, 1e-5) << r;
        EXPECT_NEAR(boxSum, 1.0, 1e-5) << r;
        // Equality is allowed because for radius 0 the centre tap and the first tap are the same
        // one.
        EXPECT_GE(gaussian[r], gaussian[0]) << r;
    }
}

TEST(KyvBlurFilterTest, Pixelate_WhenPartialBlocks_AveragesInImagePixels) {
    const int32_t w = 20, h = 18;  // one whole block, partial ones right and below
    std::vector<uint8_t> src(w * h * 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // The first 16 columns hold 0, 10 and 20, the last four 200, 201 and 202. The step
            // lies on a block border, so no block of 16 mixes the two sides.
            for (int c = 0; c < 3; ++c) src[(y * w + x) * 3 + c] = static_cast<uint8_t>(x < 16 ? 10 * c : 200 + c);
        }
    }
    src[0] = 255;  // whole block: red sum 255 over 256 pixels
    std::vector<uint8_t> dst(src.size(), 0);
    // With blocks of 12, pixel (18, 5) would fall into columns 12 to 19, half 0 and half 200, and
    // give 100 instead of 200.
    KyvBlurFilter::Pixelate2D3_RGB(src.data(), dst.data(), 12, w, h);  // raised to 16
    // The mean is cut, not rounded: 255 / 256 gives 0, where rounding would give 1.
    EXPECT_EQ(dst[(5 * w + 5) * 3], 0);
    EXPECT_EQ(dst[(5 * w + 5) * 3 + 2], 20);
    // The partial blocks hold only 200 + c: their mean, not a darker one.
    EXPECT_EQ(dst[(5 * w + 18) * 3], 200);
    // The bottom right block has only 4 x 2 pixels inside the image, and the mean is taken over
    // those eight.
    EXPECT_EQ(dst[(17 * w + 19) * 3 + 2], 202);
    EXPECT_EQ(dst[(17 * w + 3) * 3 + 1], 10);
}

TEST(KyvBlurFilterTest, CopyAlpha_WhenHalfAlpha_BlendsAndShifts) {
    uint8_t dst[6] = {0, 100, 100, 0, 100, 100};
    // Both source rows are alike, so the expected bytes do not depend on which of them is read.
    const uint8_t src[6] = {255, 200, 0, 255, 200, 0};
    KyvBlurFilter::copy2DCropAlpha(dst, src, 2, 1, 3, 3, 1, 1, 128);
    // This byte is in row 0, above the target area, and must keep its value.
    EXPECT_EQ(dst[1], 100);
    // The weights 128 and 127 add up to 255 while the shift divides by 256, so results land
    // slightly low: 38300 >> 8 is 149, and 12700 >> 8 is 49 in the next line.
    EXPECT_EQ(dst[4], (128 * 200 + 127 * 100) >> 8);
    EXPECT_EQ(dst[5], (127 * 100) >> 8);
}

// Colour round trip of a frame (what radius 0 must give).
void roundTrip(const Planes& in, Planes& out, int32_t w, int32_t h, int32_t stride, bool vu) {
    std::vector<uint8_t> rgb(w * h * 3);
    KyvBlurFilter::NV12ToRGB_RGB(rgb.data(), in.luma.data(), in.chroma.data(), w, h, stride, vu);
    KyvBlurFilter::RGBToNV12_RGB(rgb.data(), out.luma.data(), out.chroma.data(), w, h, stride, vu);
}

// Compares image bytes only and skips the padding between width and stride, which need not match.
// Chroma is compared up to the even width, 36 bytes for a width of 37.
bool samePlanes(const Planes& a, const Planes& b, int32_t w, int32_t h, int32_t stride) {
    for (int32_t y = 0; y < h; ++y) {
        if (std::memcmp(a.luma.data() + y * stride, b.luma.data() + y * stride, w) != 0) return false;
    }
    for (int32_t y = 0; y < (h + 1) / 2; ++y) {
        if (std::memcmp(a.chroma.data() + y * stride, b.chroma.data() + y * stride, w & ~1) != 0) return false;
    }
    return true;
}

TEST(KyvBlurFilterTest, Blur_WhenRadiusZero_GivesColourRoundTrip) {
    const int32_t w = 37, h = 21, stride = 40;
    Planes in(w, h, stride), expected(w, h, stride), out(w, h, stride);
    fillRandom(in.luma.data(), in.luma.size(), 1);
    fillRandom(in.chroma.data(), in.chroma.size(), 2);
    // Type 2 is left out because pixelation raises small block sizes to 16, so it would still
    // change the picture at radius 0.
    for (int32_t type : {0, 1}) {
        roundTrip(in, expected, w, h, stride, true);
        KyvBlurFilter filter;
        // The fourth argument is the chroma order, and 1 has to agree with the true given to
        // roundTrip above.
        ASSERT_EQ(filter.init(w, h, stride, 1, type, 0), 0);
        filter.blurImageYUV(in.luma.data(), in.chroma.data(), out.luma.data(), out.chroma.data());
        EXPECT_TRUE(samePlanes(out, expected, w, h, stride)) << "type " << type;
    }
}

TEST(KyvBlurFilterTest, Init_WhenRadiusTooLargeOrNegative_ClampsIt) {
    struct Case {
        int32_t width, height, radius, clamped;
    };
    // The limit is the smaller side minus one: 16 x 6 allows 5 and 3 x 40 allows 2. A radius equal
    // to the side is already too large, and a negative one becomes 0.
    const Case cases[] = {{16, 6, 50, 5}, {16, 6, 6, 5}, {16, 6, -3, 0}, {3, 40, 3, 2}};
    for (const Case& c : cases) {
        // An odd width still has whole chroma pairs.
        const int32_t stride = (c.width + 1) & ~1;
        Planes in(c.width, c.height, stride), out(c.width, c.height, stride);
        fillRandom(in.luma.data(), in.luma.size(), 3);
        std::memset(in.chroma.data(), 128, in.chroma.size());
        KyvBlurFilter filter;
        ASSERT_EQ(filter.init(c.width, c.height, stride, 0, 0, c.radius), 0);
        EXPECT_EQ(filter.getRadius(), c.clamped) << c.radius;
        // Guarded planes: a read past the rows faults.
        filter.blurImageYUV(in.luma.data(), in.chroma.data(), out.luma.data(), out.chroma.data());
    }
}

TEST(KyvBlurFilterTest, Init_WhenGeometryInvalid_StaysUninitialised) {
    KyvBlurFilter filter;
    EXPECT_NE(filter.init(0, 10, 10, 0, 0, 1), 0);
    // A stride of 8 cannot hold a row of 10 pixels, so init has to refuse it.
    EXPECT_NE(filter.init(10, 10, 8, 0, 0, 1), 0);
    EXPECT_FALSE(filter.isInitialised());
    uint8_t y[4] = {1, 2, 3, 4}, uv[2] = {5, 6};
    filter.blurImageYUV(y, uv);  // nothing happens
    EXPECT_EQ(y[0], 1);
}

// Rows of the RGB image of a frame, for rectangle checks.
std::vector<uint8_t> toRgb(const Planes& p, int32_t w, int32_t h, int32_t stride) {
    std::vector<uint8_t> rgb(w * h * 3);
    KyvBlurFilter::NV12ToRGB_RGB(rgb.data(), p.luma.data(), p.chroma.data(), w, h, stride, false);
    return rgb;
}

// The convolution's window may be wider than the frame: the taps outside
// are skipped and the sum is still divided by the whole window.
TEST(KyvBlurFilterTest, Blur_WhenConvolutionWindowExceedsTheFrame_DividesByTheWholeWindow) {
    const int32_t w = 6, h = 8, stride = 8;
    Planes in(w, h, stride);
    std::memset(in.luma.data(), 128, in.luma.size());
    std::memset(in.chroma.data(), 128, in.chroma.size());
    const std::vector<uint8_t> rgb = toRgb(in, w, h, stride);
    // Both radii exceed 5, the limit that the clamping test pins for type 0 at this width. Either
    // window covers the whole frame from every pixel, so the 48 grey pixels of 130 sum to 6240:
    // 6240 / 225 gives 27 and 6240 / 625 gives 9. Dividing by the pixels inside would give 130.
    // Neither quotient is so close to a whole number that float rounding changes the byte, hence
    // the exact comparison.
    for (int32_t radius : {7, 12}) {
        KyvBlurFilter filter;
        ASSERT_EQ(filter.init(w, h, stride, 0, 1, radius), 0);
        Planes out(w, h, stride), expected(w, h, stride);
        std::memset(out.chroma.data(), 0, out.chroma.size());
        std::memset(expected.chroma.data(), 0, expected.chroma.size());
        filter.blurImageYUV(in.luma.data(), in.chroma.data(), out.luma.data(), out.chroma.data());
        const std::vector<uint8_t> box = windowBox(rgb, w, h, radius);
        KyvBlurFilter::RGBToNV12_RGB(box.data(), expected.luma.data(), expected.chroma.data(), w, h, stride, false);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(out.luma.data()[y * stride + x], expected.luma.data()[y * stride + x])
                        << "radius " << radius << " at " << x << "," << y;
            }
        }
    }
}

TEST(KyvBlurFilterTest, Blur_WhenRectangles_KeepsThemSharpClippedToTheImage) {
    const int32_t w = 48, h = 32, stride = 64;
    Planes in(w, h, stride), out(w, h, stride), trip(w, h, stride);
    fillRandom(in.luma.data(), in.luma.size(), 9);
    std::memset(in.chroma.data(), 128, in.chroma.size());  // grey: the round trip keeps luma
    roundTrip(in, trip, w, h, stride, false);
    struct Case {
        KyvBlurFilter::cropType rect;
        int32_t x0, y0, x1, y1;  // expected sharp area, empty when ignored
    };
    // A rectangle lists width, height, pitch, x and y, and the expected area excludes its end: {8,
    // 6, 999, 4, 4} covers columns 4 to 11 and rows 4 to 9. Clipping at the top left shortens the
    // size as well: -4 + 10 leaves 6 columns and -6 + 10 leaves 4 rows.
    const Case cases[] = {
        {{8, 6, 999, 4, 4}, 4, 4, 12, 10},        // inside; its own pitch is not used
        {{20, 20, 999, 40, 24}, 40, 24, 48, 32},  // crosses right and bottom: clipped
        {{10, 10, 999, -4, -6}, 0, 0, 6, 4},      // starts above and left: clipped
        {{10, 10, 999, 48, 0}, 0, 0, 0, 0},       // x = width: ignored
        {{10, 10, 999, -20, 0}, 0, 0, 0, 0},      // wholly left of the image: ignored
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps the rectangle of the previous one from taking part.
        KyvBlurFilter filter;
        ASSERT_EQ(filter.init(w, h, stride, 0, 0, 3), 0);
        filter.setCrop(&c.rect, 1);
        filter.blurImageYUV(in.luma.data(), in.chroma.data(), out.luma.data(), out.chroma.data());
        int sharp = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // A blurred pixel can equal the round trip by chance, so a match outside the
                // rectangle is not treated as a failure.
                const bool same = out.luma.data()[y * stride + x] == trip.luma.data()[y * stride + x];
                if (inside) {
                    EXPECT_TRUE(same) << c.rect.x << "," << c.rect.y << " at " << x << "," << y;
                    ++sharp;
                }
            }
        }
        EXPECT_EQ(sharp, (c.x1 - c.x0) * (c.y1 - c.y0));
        // Blurred elsewhere: the picture differs from the round trip.
        EXPECT_FALSE(samePlanes(out, trip, w, h, stride));
    }
}

TEST(KyvBlurFilterTest, SetCrop_WhenTwelveRectangles_KeepsTen) {
    std::vector<KyvBlurFilter::cropType> rects(12, KyvBlurFilter::cropType{1, 1, 1, 0, 0});
    KyvBlurFilter filter;
    filter.setCrop(rects.data(), 12);
    EXPECT_EQ(filter.getCropCount(), 10);
    // A negative count clears the list; it is not an error.
    filter.setCrop(rects.data(), -1);
    EXPECT_EQ(filter.getCropCount(), 0);
    // Only the first ten are restored: the eleventh pixel stays blurred.
    const int32_t w = 24, h = 4;
    // Single pixels on row 2 at columns 0, 2, 4 up to 22, so that each rectangle can be checked by
    // one luma byte.
    for (int32_t i = 0; i < 12; ++i) rects[i] = KyvBlurFilter::cropType{1, 1, w, 2 * i, 2};
    Planes in(w, h, w), out(w, h, w), trip(w, h, w);
    fillRandom(in.luma.data(), in.luma.size(), 11);
    std::memset(in.chroma.data(), 128, in.chroma.size());
    roundTrip(in, trip, w, h, w, false);
    ASSERT_EQ(filter.init(w, h, w, 0, 0, 1), 0);
    filter.setCrop(rects.data(), 12);
    filter.blurImageYUV(in.luma.data(), in.chroma.data(), out.luma.data(), out.chroma.data());
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(out.luma.data()[2 * w + 2 * i], trip.luma.data()[2 * w + 2 * i]) << i;
    // Column 20 belongs to rectangle index 10, the first one dropped. The fixed seed matters here,
    // since other data could blur to the same byte by chance.
    EXPECT_NE(out.luma.data()[2 * w + 20], trip.luma.data()[2 * w + 20]);
}

TEST(KyvBlurFilterTest, Blur_WhenTypes_PickTheirFilters) {
    const int32_t w = 32, h = 32;
    Planes in(w, h, w);
    fillRandom(in.luma.data(), in.luma.size(), 5);
    std::memset(in.chroma.data(), 128, in.chroma.size());
    const std::vector<uint8_t> rgb = toRgb(in, w, h, w);
    std::vector<uint8_t> expected[3];
    expected[0] = windowBox(rgb, w, h, 2);
    {
        std::vector<float> kernel(5), floats(rgb.size());
        // Type 1 runs the convolution with the box kernel, not the Gaussian one, so the
        // expectation must use equal weights.
        KyvBlurFilter::ComputeBoxKernel1D(kernel.data(), 2);
        expected[1].resize(rgb.size());
        KyvBlurFilter::GaussianBlur2D3_RGB(rgb.data(), expected[1].data(), floats.data(), kernel.data(), 2, w, h);
        expected[2].resize(rgb.size());
        // Type 2 with radius 2 has to give blocks of 16, the smallest size.
        KyvBlurFilter::Pixelate2D3_RGB(rgb.data(), expected[2].data(), 16, w, h);
    }
    for (int32_t type = 0; type < 3; ++type) {
        Planes out(w, h, w), want(w, h, w);
        KyvBlurFilter filter;
        ASSERT_EQ(filter.init(w, h, w, 0, type, 2), 0);
        filter.blurImageYUV(in.luma.data(), in.chroma.data(), out.luma.data(), out.chroma.data());
        KyvBlurFilter::RGBToNV12_RGB(expected[type].data(), want.luma.data(), want.chroma.data(), w, h, w, false);
        EXPECT_TRUE(samePlanes(out, want, w, h, w)) << "type " << type;
    }
}

}  // namespace
}  // namespace kyv
