// KyvDefocusRender: reduced-plane background blur, bilinear scale-back and the mask blend, with its floating-point reference.
#include "KyvDefocusRender.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

namespace kyv {

namespace {

// The cap is reached at a radius of 16; beyond that the reduced radius grows instead, keeping some
// detail in the reduced plane.
constexpr int32_t kMaxFactor = 8;

// Block averages of the background of a plane of channels interleaved
// samples per pixel, reduced by factor (the part of each block inside the
// plane): each sample counts by how much background its pixel is (255 -
// alpha; alpha packed, one per pixel). weight gets each block's background
// share (0 .. 1) plus a faint constant, so that deep inside the subject,
// with no background near, the blur is the plain one; a block without
// background takes its plain average.
void reduceBackground(const uint8_t* src, int32_t stride, const uint8_t* alpha, int32_t width, int32_t height,
                      int32_t channels, int32_t factor, int32_t smallWidth, int32_t smallHeight, std::vector<uint8_t>& out,
                      std::vector<float>& weight) {
    // smallWidth and smallHeight must be the plane's size divided by factor and rounded up, so
    // that every block holds at least one pixel and count is never zero.
    out.assign(static_cast<size_t>(smallWidth) * smallHeight * channels, 0);
    weight.assign(static_cast<size_t>(smallWidth) * smallHeight, 0.0f);
    // Per-column sums over the rows of one block row; the blocks are then summed across from
    // these. With blocks of at most 8 x 8, a weighted sum reaches at most 64 x 255 x 255, about
    // 4.2 million, well within 32 bits.
    std::vector<uint32_t> plain(static_cast<size_t>(width) * channels), back(plain.size()), share(static_cast<size_t>(width));
    for (int32_t sy = 0; sy < smallHeight; ++sy) {
        std::fill(plain.begin(), plain.end(), 0u);
        std::fill(back.begin(), back.end(), 0u);
        std::fill(share.begin(), share.end(), 0u);
        const int32_t y0 = sy * factor, y1 = std::min(height, y0 + factor);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* row = src + static_cast<ptrdiff_t>(y) * stride;
            const uint8_t* a = alpha + static_cast<ptrdiff_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t b = 255u - a[x];
                share[static_cast<size_t>(x)] += b;
                for (int32_t c = 0; c < channels; ++c) {
                    const size_t i = static_cast<size_t>(x) * channels + c;
                    plain[i] += row[i];
                    back[i] += row[i] * b;
                }
            }
        }
        for (int32_t sx = 0; sx < smallWidth; ++sx) {
            const int32_t x0 = sx * factor, x1 = std::min(width, x0 + factor);
            const uint32_t count = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
            uint32_t shareSum = 0;
            for (int32_t x = x0; x < x1; ++x) shareSum += share[static_cast<size_t>(x)];
            const size_t at = static_cast<size_t>(sy) * smallWidth + sx;
            // Half-covered blocks get about 0.5. The added constant gives blurBackground a divisor
            // where no background is near, yet is too small to matter beside real background.
            weight[at] = static_cast<float>(shareSum) / (255.0f * static_cast<float>(count)) + 1.0f / 65536.0f;
            for (int32_t c = 0; c < channels; ++c) {
                uint32_t sum = 0, backSum = 0;
                for (int32_t x = x0; x < x1; ++x) {
                    sum += plain[static_cast<size_t>(x) * channels + c];
                    backSum += back[static_cast<size_t>(x) * channels + c];
                }
                // Adding half the divisor rounds to nearest. In a 2 x 2 block with two subject
                // pixels of 200 and two background pixels of 40, the weighted average is 40 where
                // the plain one would be 120. A block with no background share takes the plain
                // average, which also avoids dividing by zero.
                out[at * channels + c] = static_cast<uint8_t>(
                        shareSum == 0 ? (sum + count / 2) / count : (backSum + shareSum / 2) / shareSum);
            }
        }
    }
}

// One box pass of radius r along a line of n values step apart, edges
// repeated; line is rewritten through tmp.
void boxLine(float* line, int32_t n, ptrdiff_t step, int32_t r, std::vector<float>& tmp) {
    tmp.resize(static_cast<size_t>(n));
    // The line is copied first because the running sum still needs original values from positions
    // already overwritten.
    for (int32_t i = 0; i < n; ++i) tmp[static_cast<size_t>(i)] = line[i * step];
    auto at = [&](int32_t i) { return tmp[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
    const float inverseSpan = 1.0f / static_cast<float>(2 * r + 1);
    float sum = 0.0f;
    for (int32_t i = -r; i <= r; ++i) sum += at(i);
    for (int32_t i = 0; i < n; ++i) {
        line[i * step] = sum * inverseSpan;
        sum += at(i + r + 1) - at(i - r);
    }
}

// Two box passes each way over a packed plane of channels values per pixel.
void blur(std::vector<float>& plane, int32_t width, int32_t height, int32_t channels, int32_t r) {
    std::vector<float> tmp;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t c = 0; c < channels; ++c) {
                // One line per channel with a step of channels, so the two chroma components are
                // never mixed.
                boxLine(&plane[static_cast<size_t>(y) * width * channels + c], width, channels, r, tmp);
            }
        }
        // Each interleaved sample column is its own line, and the step is one whole row.
        for (int32_t x = 0; x < width * channels; ++x) {
            boxLine(&plane[static_cast<size_t>(x)], height, static_cast<ptrdiff_t>(width) * channels, r, tmp);
        }
    }
}

// The background's blur on the reduced plane: the same two box passes, each
// block counted by its background share, so that the subject lends the
// background none of its colour.
void blurBackground(std::vector<uint8_t>& plane, std::vector<float>& weight, int32_t width, int32_t height,
                    int32_t channels, int32_t r) {
    // Without a radius the plane keeps its block averages and the weights stay unblurred.
    if (r < 1) return;
    const size_t pixels = weight.size();
    std::vector<float> sums(pixels * channels);
    for (size_t i = 0; i < pixels; ++i) {
        // Values are multiplied by their weights before the weights themselves are blurred; the
        // order matters because blur overwrites its input.
        for (int32_t c = 0; c < channels; ++c) sums[i * channels + c] = weight[i] * plane[i * channels + c];
    }
    blur(weight, width, height, 1, r);
    blur(sums, width, height, channels, r);
    for (size_t i = 0; i < pixels; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            // Both planes went through the same passes, so the quotient is a weighted mean. Two
            // full-background blocks of 40 beside a subject block of 200 still give about 40.
            // Where all weights are equally faint they cancel out, leaving the plain blur.
            const float v = sums[i * channels + c] / weight[i];
            plane[i * channels + c] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
        }
    }
}

// One row of the blend: the picture's sample where alpha is 255, the
// blurred one where it is 0, in proportion between.
template <int CH>
void blendRow(const uint8_t* in, const uint8_t* blurred, const uint8_t* alpha, uint8_t* out, int32_t width) {
    // An output sample depends only on the input at the same position, so out may be the same row
    // as in.
    for (int32_t x = 0; x < width; ++x) {
        // Multiplying by 257 stretches 0..255 to 0..65535. With the rounding term and the shift by
        // 16, alpha 255 returns the picture's sample exactly and alpha 0 the blurred one. The
        // largest product, 255 x 65535, fits in 32 bits.
        const int32_t a = alpha[x] * 257;
        for (int32_t c = 0; c < CH; ++c) {
            const int32_t b = blurred[x * CH + c];
            out[x * CH + c] = static_cast<uint8_t>(b + (((in[x * CH + c] - b) * a + 32768) >> 16));
        }
    }
}

// Widths count pixels, or chroma pairs on the second plane; a row's bytes are width x channels.
struct PlaneGeometry {
    int32_t width = 0;  // pixels
    int32_t height = 0;
    int32_t channels = 1;
};

bool validImage(const Kyv_defocusImage_t& image) {
    // An odd width needs a chroma pair for its last column: 5 pixels take 3 pairs, so a stride of
    // at least 6 bytes.
    return image.luma != nullptr && image.width > 0 && image.height > 0 && image.lumaStride >= image.width &&
           (image.chroma == nullptr || image.chromaStride >= 2 * ((image.width + 1) / 2));
}

}  // namespace

int32_t KyvDefocusRender::radiusForLevel(double level, int32_t longSide) {
    // Written as a negated comparison so that a NaN level also gives 0.
    if (!(level > 0.0) || longSide <= 0) return 0;
    // Level 10 on a picture 4000 pixels long gives 10 x 4000 / 320 = 125. Levels above 100 count
    // as 100.
    return static_cast<int32_t>(std::lround(std::min(level, 100.0) * longSide / 320.0));
}

void KyvDefocusRender::plan(int32_t radius, int32_t minFactor, int32_t& factor, int32_t& smallRadius) {
    if (radius <= 0) {
        factor = 1;
        smallRadius = 0;
        return;
    }
    // Radius 5 gives factor 2, and a minFactor of 4 would raise that to 4. Radius 40 would ask for
    // 20 but stops at 8.
    factor = std::clamp(std::max(radius / 2, minFactor), 1, kMaxFactor);
    // Two box passes reach twice the box radius, so each gets half the radius in reduced pixels:
    // 40 / (2 x 8) = 2.5, rounded to 3. The minimum of 1 keeps a small positive radius from losing
    // its blur.
    smallRadius = std::max(1, static_cast<int32_t>(std::lround(radius / (2.0 * factor))));
}

bool KyvDefocusRender::render(const Kyv_defocusImage_t& src, const uint8_t* mask, int32_t maskWidth,
                              int32_t maskHeight, int32_t radius, int32_t minFactor, const Kyv_defocusImage_t& dst) {
    // All arguments are checked before the first write, which is what leaves dst untouched on
    // failure. Chroma must be present in both pictures or in neither. The mask is read as packed
    // rows, so it must hold maskWidth x maskHeight bytes.
    if (!validImage(src) || !validImage(dst) || dst.width != src.width || dst.height != src.height ||
        (src.chroma == nullptr) != (dst.chroma == nullptr) || mask == nullptr || maskWidth <= 0 || maskHeight <= 0) {
        return false;
    }
    int32_t factor = 1, smallRadius = 0;
    plan(radius, minFactor, factor, smallRadius);
    const PlaneGeometry planes[2] = {{src.width, src.height, 1}, {(src.width + 1) / 2, (src.height + 1) / 2, 2}};
    for (int p = 0; p < 2; ++p) {
        const uint8_t* in = p == 0 ? src.luma : src.chroma;
        uint8_t* out = p == 0 ? dst.luma : dst.chroma;
        if (in == nullptr) continue;
        const int32_t inStride = p == 0 ? src.lumaStride : src.chromaStride;
        const int32_t outStride = p == 0 ? dst.lumaStride : dst.chromaStride;
        const PlaneGeometry& g = planes[p];
        const int32_t ch = g.channels;
        // Without blur the mask has no effect, so the picture is only copied, and not even that
        // when both planes are the same memory. Bytes beyond the row's width are left alone.
        if (radius <= 0) {
            if (in != out) {
                for (int32_t y = 0; y < g.height; ++y) {
                    std::memmove(out + static_cast<ptrdiff_t>(y) * outStride, in + static_cast<ptrdiff_t>(y) * inStride,
                                 static_cast<size_t>(g.width) * ch);
                }
            }
            continue;
        }
        // Rounded up so that a partial block at the edge is kept: 1001 pixels at factor 8 give 126
        // blocks, the last one pixel wide.
        const int32_t sw = (g.width + factor - 1) / factor;
        const int32_t sh = (g.height + factor - 1) / factor;
        // The mask scaled to the plane (bilinear), the background's blur
        // made from the background alone on the reduced plane and scaled
        // back (bilinear), then the two blended row by row.
        mAlphaPlane.resize(static_cast<size_t>(g.width) * g.height);
        libyuv::ScalePlane(mask, maskWidth, maskWidth, maskHeight, mAlphaPlane.data(), g.width, g.width, g.height,
                           libyuv::kFilterBilinear);
        std::vector<uint8_t>& small = p == 0 ? mSmallLuma : mSmallChroma;
        // Both planes share mWeight. It has to be refilled here each time, because blurBackground
        // leaves blurred weights in it.
        reduceBackground(in, inStride, mAlphaPlane.data(), g.width, g.height, ch, factor, sw, sh, small, mWeight);
        blurBackground(small, mWeight, sw, sh, ch, smallRadius);
        const size_t planeBytes = static_cast<size_t>(g.width) * g.height * ch;
        mBlurred.resize(planeBytes);
        if (ch == 1) {
            libyuv::ScalePlane(small.data(), sw, sw, sh, mBlurred.data(), g.width, g.width, g.height,
                               libyuv::kFilterBilinear);
        } else {
            // The strides are in bytes, two per pair, while the widths count pairs.
            libyuv::UVScale(small.data(), sw * 2, sw, sh, mBlurred.data(), g.width * 2, g.width, g.height,
                            libyuv::kFilterBilinear);
        }
        // The plane's blur is complete before the first output row is written, which is what lets
        // dst be src.
        for (int32_t y = 0; y < g.height; ++y) {
            const uint8_t* inRow = in + static_cast<ptrdiff_t>(y) * inStride;
            uint8_t* outRow = out + static_cast<ptrdiff_t>(y) * outStride;
            const uint8_t* blurRow = &mBlurred[static_cast<size_t>(y) * g.width * ch];
            const uint8_t* alphaRow = &mAlphaPlane[static_cast<size_t>(y) * g.width];
            if (ch == 1) {
                blendRow<1>(inRow, blurRow, alphaRow, outRow, g.width);
            } else {
                blendRow<2>(inRow, blurRow, alphaRow, outRow, g.width);
            }
        }
    }
    return true;
}

bool KyvDefocusRender::renderReference(const Kyv_defocusImage_t& src, const uint8_t* mask, int32_t maskWidth,
                                       int32_t maskHeight, int32_t radius, int32_t minFactor,
                                       const Kyv_defocusImage_t& dst) {
    // Unlike render, the reference refuses to work in place on the luma.
    if (!validImage(src) || !validImage(dst) || dst.width != src.width || dst.height != src.height ||
        (src.chroma == nullptr) != (dst.chroma == nullptr) || mask == nullptr || maskWidth <= 0 || maskHeight <= 0 ||
        src.luma == dst.luma) {
        return false;
    }
    int32_t factor = 1, smallRadius = 0;
    plan(radius, minFactor, factor, smallRadius);
    const PlaneGeometry planes[2] = {{src.width, src.height, 1}, {(src.width + 1) / 2, (src.height + 1) / 2, 2}};
    // Bilinear sample of a packed grid at plane coordinate (x, y) of a plane
    // scale times the grid's size per axis.
    auto sample = [](const uint8_t* grid, int32_t gw, int32_t gh, int32_t ch, int32_t c, double sx, double sy) {
        // Positions outside the grid take the nearest edge value. After the clamp the coordinates
        // are not negative, so the casts below round down.
        sx = std::clamp(sx, 0.0, gw - 1.0);
        sy = std::clamp(sy, 0.0, gh - 1.0);
        const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
        // At the last column or row the second neighbour falls back onto the first instead of
        // leaving the grid.
        const int32_t x1 = std::min(x0 + 1, gw - 1), y1 = std::min(y0 + 1, gh - 1);
        const double fx = sx - x0, fy = sy - y0;
        auto at = [&](int32_t x, int32_t y) { return static_cast<double>(grid[(static_cast<size_t>(y) * gw + x) * ch + c]); };
        return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    };
    for (int p = 0; p < 2; ++p) {
        const uint8_t* in = p == 0 ? src.luma : src.chroma;
        uint8_t* out = p == 0 ? dst.luma : dst.chroma;
        if (in == nullptr) continue;
        const int32_t inStride = p == 0 ? src.lumaStride : src.chromaStride;
        const int32_t outStride = p == 0 ? dst.lumaStride : dst.chromaStride;
        const PlaneGeometry& g = planes[p];
        const int32_t ch = g.channels;
        const int32_t sw = (g.width + factor - 1) / factor;
        const int32_t sh = (g.height + factor - 1) / factor;
        // Maps pixel centres to pixel centres. With a mask 4 wide over a plane 8 wide, x = 1 lands
        // at 0.25, and x = 0 lands at -0.25, which sample clamps to 0.
        auto alphaAt = [&](int32_t x, int32_t y) {
            return sample(mask, maskWidth, maskHeight, 1, 0, (x + 0.5) * maskWidth / g.width - 0.5,
                          (y + 0.5) * maskHeight / g.height - 0.5) /
                   255.0;
        };
        std::vector<uint8_t> alphaPlane(static_cast<size_t>(g.width) * g.height);
        for (int32_t y = 0; y < g.height; ++y) {
            for (int32_t x = 0; x < g.width; ++x) {
                // The reduction takes 8-bit alpha, so the mask is rounded for it; the blend below
                // uses the unrounded value.
                alphaPlane[static_cast<size_t>(y) * g.width + x] = static_cast<uint8_t>(std::lround(alphaAt(x, y) * 255.0));
            }
        }
        std::vector<uint8_t> small;
        std::vector<float> weight;
        reduceBackground(in, inStride, alphaPlane.data(), g.width, g.height, ch, factor, sw, sh, small, weight);
        blurBackground(small, weight, sw, sh, ch, smallRadius);
        for (int32_t y = 0; y < g.height; ++y) {
            for (int32_t x = 0; x < g.width; ++x) {
                const double alpha = alphaAt(x, y);
                for (int32_t c = 0; c < ch; ++c) {
                    const double sharp = in[static_cast<ptrdiff_t>(y) * inStride + x * ch + c];
                    // With no radius both sides of the blend are the sharp sample, so the picture
                    // comes out unchanged. Otherwise a block's value sits at the block's centre:
                    // at factor 4, position 1.5 maps to grid coordinate 0.
                    const double blurred =
                            radius <= 0 ? sharp
                                        : sample(small.data(), sw, sh, ch, c, (x + 0.5) / factor - 0.5, (y + 0.5) / factor - 0.5);
                    out[static_cast<ptrdiff_t>(y) * outStride + x * ch + c] =
                            static_cast<uint8_t>(std::lround(std::clamp(blurred + (sharp - blurred) * alpha, 0.0, 255.0)));
                }
            }
        }
    }
    return true;
}

}  // namespace kyv
