// KyvFaceNetKernelsFast: the fast forms of the compute kernels and the memory-bound operators (built at -O3).
//
// The fast forms keep the channel loop innermost and contiguous so that it
// runs in vector registers: a convolution adds, per valid tap and input
// channel, one input value times a row of output-channel weights; the 1x1
// kernel does the same for four pixels at a time, so that each row of
// weights is read once for four output rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "KyvFaceNetKernels.h"
#include "KyvImagingVector.h"

namespace kyv::facenet {

namespace {

// Computes the layers' arithmetic on tensors whose channels lie side by side for each pixel. The
// three convolution kernels share one scheme: size the output, preset each output pixel with the
// bias, or with zeros when there is none, and add weighted inputs to it. Pooling, activation,
// softmax, scaling and padding complete the set. Functions that take both in and out reshape out
// before reading in, so the two must be different tensors. Nothing is kept between calls.
void fillBias(float* o, const float* bias, int32_t n) {
    if (bias != nullptr) {
        std::memcpy(o, bias, sizeof(float) * static_cast<size_t>(n));
    } else {
        std::fill(o, o + n, 0.0f);
    }
}

// Tied to the four rows and four values written out in pointwiseFast; changing the number alone
// would skip pixels or write some twice.
constexpr int32_t kPixelBlock = 4;

}  // namespace

// The filter is ordered by row, column, input channel and output channel, so the weights of one
// input channel for all outputs are contiguous. Taps outside the image are skipped, which gives
// the same sum as padding with zeros.
KYV_IMAGING_CLONES
void convFast(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t kh, int32_t kw,
              int32_t cout, int32_t stride, KyvFaceNetPadding padding, KyvFaceNetTensor& out) {
    const KyvFaceNetAxis ay = paddedAxis(padding, in.h, kh, stride);
    const KyvFaceNetAxis ax = paddedAxis(padding, in.w, kw, stride);
    out.reshape(ay.out, ax.out, cout);
    const int32_t cin = in.c;
    for (int32_t y = 0; y < out.h; ++y) {
        for (int32_t x = 0; x < out.w; ++x) {
            float* __restrict o = out.at(y, x);
            fillBias(o, bias, cout);
            for (int32_t i = 0; i < kh; ++i) {
                // With before = 1 and stride 1, tap 0 of output row 0 falls on input row -1 and is
                // left out.
                const int32_t iy = y * stride + i - ay.before;
                if (iy < 0 || iy >= in.h) continue;
                for (int32_t j = 0; j < kw; ++j) {
                    const int32_t ix = x * stride + j - ax.before;
                    if (ix < 0 || ix >= in.w) continue;
                    const float* p = in.at(iy, ix);
                    // For a 3x3 filter with 3 inputs and 32 outputs, tap (1, 2) starts at (1 * 3 +
                    // 2) * 96 = 480.
                    const float* f = filter + (static_cast<size_t>(i) * kw + j) * cin * cout;
                    for (int32_t ci = 0; ci < cin; ++ci) {
                        const float a = p[ci];
                        // __restrict promises that the weights and the output row do not overlap,
                        // which lets the inner loop be vectorised without overlap checks.
                        const float* __restrict w = f + static_cast<size_t>(ci) * cout;
                        for (int32_t co = 0; co < cout; ++co) o[co] += a * w[co];
                    }
                }
            }
        }
    }
}

// Each channel is filtered on its own with a 3x3 kernel, so the channel count is unchanged and
// there is one weight per tap and channel. Mixing between channels is left to the pointwise step
// that follows in a separable layer.
KYV_IMAGING_CLONES
void depthwiseFast(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t stride,
                   KyvFaceNetTensor& out) {
    const KyvFaceNetAxis ay = sameAxis(in.h, 3, stride);
    const KyvFaceNetAxis ax = sameAxis(in.w, 3, stride);
    const int32_t channels = in.c;
    out.reshape(ay.out, ax.out, channels);
    for (int32_t y = 0; y < out.h; ++y) {
        for (int32_t x = 0; x < out.w; ++x) {
            float* __restrict o = out.at(y, x);
            fillBias(o, bias, channels);
            for (int32_t i = 0; i < 3; ++i) {
                const int32_t iy = y * stride + i - ay.before;
                if (iy < 0 || iy >= in.h) continue;
                for (int32_t j = 0; j < 3; ++j) {
                    const int32_t ix = x * stride + j - ax.before;
                    if (ix < 0 || ix >= in.w) continue;
                    const float* __restrict p = in.at(iy, ix);
                    // Weights of one tap lie together across the channels: with 128 channels, tap
                    // (2, 1) starts at 7 * 128 = 896.
                    const float* __restrict f = filter + (i * 3 + j) * channels;
                    for (int32_t c = 0; c < channels; ++c) o[c] += p[c] * f[c];
                }
            }
        }
    }
}

// Multiplies each pixel's channel vector by a cin by cout matrix and adds the bias. On a 1x1 map
// this is a fully connected layer, which is how the networks apply their heads.
KYV_IMAGING_CLONES
void pointwiseFast(const KyvFaceNetTensor& in, const float* weights, const float* bias, int32_t cout,
                   KyvFaceNetTensor& out) {
    out.reshape(in.h, in.w, cout);
    // Position plays no part in a 1x1 kernel, so the map is walked as one run of pixels: 7x7 gives
    // 49, handled as 12 blocks of four and one left over.
    const int32_t pixels = in.h * in.w;
    const int32_t cin = in.c;
    const float* src = in.data.data();
    float* dst = out.data.data();
    int32_t p = 0;
    // Four pixels at a time: each row of weights read once adds into the
    // four output rows, which stay in the first-level cache.
    for (; p + kPixelBlock <= pixels; p += kPixelBlock) {
        const float* a = src + static_cast<size_t>(p) * cin;
        float* __restrict o0 = dst + static_cast<size_t>(p) * cout;
        float* __restrict o1 = o0 + cout;
        float* __restrict o2 = o1 + cout;
        float* __restrict o3 = o2 + cout;
        fillBias(o0, bias, cout);
        fillBias(o1, bias, cout);
        fillBias(o2, bias, cout);
        fillBias(o3, bias, cout);
        for (int32_t ci = 0; ci < cin; ++ci) {
            // The same channel of neighbouring pixels lies cin values apart.
            const float v0 = a[ci], v1 = a[cin + ci], v2 = a[2 * cin + ci], v3 = a[3 * cin + ci];
            const float* __restrict w = weights + static_cast<size_t>(ci) * cout;
            for (int32_t c = 0; c < cout; ++c) {
                const float wc = w[c];
                o0[c] += v0 * wc;
                o1[c] += v1 * wc;
                o2[c] += v2 * wc;
                o3[c] += v3 * wc;
            }
        }
    }
    // The pixels left over, one at a time.
    for (; p < pixels; ++p) {
        // p carries on from where the blocks stopped, so no pixel is computed twice; a 1x1 map
        // goes entirely through this loop.
        const float* a = src + static_cast<size_t>(p) * cin;
        float* __restrict o = dst + static_cast<size_t>(p) * cout;
        fillBias(o, bias, cout);
        for (int32_t ci = 0; ci < cin; ++ci) {
            const float v = a[ci];
            const float* __restrict w = weights + static_cast<size_t>(ci) * cout;
            for (int32_t c = 0; c < cout; ++c) o[c] += v * w[c];
        }
    }
}

// Cells outside the image are ignored, not counted as zero. The difference shows with negative
// inputs: a border window holding -2 and -5 gives -2, where zero padding would give 0.
void maxPool(const KyvFaceNetTensor& in, int32_t k, int32_t s, KyvFaceNetTensor& out) {
    const KyvFaceNetAxis ay = sameAxis(in.h, k, s);
    const KyvFaceNetAxis ax = sameAxis(in.w, k, s);
    out.reshape(ay.out, ax.out, in.c);
    for (int32_t y = 0; y < out.h; ++y) {
        for (int32_t x = 0; x < out.w; ++x) {
            float* o = out.at(y, x);
            // Starting at minus infinity lets the first real cell win, however low its value.
            std::fill(o, o + in.c, -std::numeric_limits<float>::infinity());
            for (int32_t i = 0; i < k; ++i) {
                const int32_t iy = y * s + i - ay.before;
                if (iy < 0 || iy >= in.h) continue;
                for (int32_t j = 0; j < k; ++j) {
                    const int32_t ix = x * s + j - ax.before;
                    if (ix < 0 || ix >= in.w) continue;
                    const float* p = in.at(iy, ix);
                    for (int32_t c = 0; c < in.c; ++c) o[c] = std::max(o[c], p[c]);
                }
            }
        }
    }
}

// Unlike maxPool it uses valid padding, where windows lie wholly inside the map. That is why the
// reads need no bounds test and the divisor is k * k throughout; a 7x7 map with k = 7 gives a
// single pixel.
void avgPool(const KyvFaceNetTensor& in, int32_t k, int32_t s, KyvFaceNetTensor& out) {
    const KyvFaceNetAxis ay = validAxis(in.h, k, s);
    const KyvFaceNetAxis ax = validAxis(in.w, k, s);
    out.reshape(ay.out, ax.out, in.c);
    const float count = static_cast<float>(k * k);
    for (int32_t y = 0; y < out.h; ++y) {
        for (int32_t x = 0; x < out.w; ++x) {
            float* o = out.at(y, x);
            std::fill(o, o + in.c, 0.0f);
            for (int32_t i = 0; i < k; ++i) {
                for (int32_t j = 0; j < k; ++j) {
                    const float* p = in.at(y * s + i, x * s + j);
                    for (int32_t c = 0; c < in.c; ++c) o[c] += p[c];
                }
            }
            for (int32_t c = 0; c < in.c; ++c) o[c] /= count;
        }
    }
}

// Works in place, so callers that still need the raw values must copy them first. LEAKY keeps a
// tenth of a negative value: -10 becomes -1.
void activate(KyvFaceNetActivation activation, float* values, size_t n) {
    switch (activation) {
        case KyvFaceNetActivation::RELU:
            for (size_t i = 0; i < n; ++i) values[i] = std::max(values[i], 0.0f);
            break;
        case KyvFaceNetActivation::RELU6:
            for (size_t i = 0; i < n; ++i) values[i] = std::min(std::max(values[i], 0.0f), 6.0f);
            break;
        case KyvFaceNetActivation::LEAKY:
            for (size_t i = 0; i < n; ++i) values[i] = values[i] > 0.0f ? values[i] : 0.1f * values[i];
            break;
    }
}

// Both arrays must hold n values; callers pass the size of the target, so the source has to have
// the same shape.
void addInto(const float* src, float* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] += src[i];
}

void softmax(float* values, size_t n) {
    if (n == 0) return;
    // Subtracting the largest value keeps each exponential at 1 or below, so big inputs cannot
    // overflow, and the shares are unchanged: 1000 and 998 become 1 and 0.135, then about 0.88 and
    // 0.12. For finite inputs the sum is at least 1, so the division is sound.
    const float top = *std::max_element(values, values + n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        values[i] = std::exp(values[i] - top);
        sum += values[i];
    }
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>(values[i] / sum);
}

// For very negative x the exponential overflows to infinity and the result is 0, not NaN.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Output pixel 0 maps exactly onto input pixel 0, with no half-pixel shift. Going from 56 to 112
// the ratio is 0.5, so output 3 reads at 1.5 and mixes inputs 1 and 2 equally.
void resizeBilinear(const KyvFaceNetTensor& in, int32_t outH, int32_t outW, KyvFaceNetTensor& out) {
    out.reshape(outH, outW, in.c);
    const double ry = static_cast<double>(in.h) / outH;
    const double rx = static_cast<double>(in.w) / outW;
    for (int32_t y = 0; y < outH; ++y) {
        const double sy = ry * y;
        const int32_t y0 = static_cast<int32_t>(std::floor(sy));
        // When enlarging, the last position can round up past the edge: output 111 of that example
        // reads at 55.5, and 56 is held to 55.
        const int32_t y1 = std::min(static_cast<int32_t>(std::ceil(sy)), in.h - 1);
        const double ty = sy - y0;
        for (int32_t x = 0; x < outW; ++x) {
            const double sx = rx * x;
            const int32_t x0 = static_cast<int32_t>(std::floor(sx));
            const int32_t x1 = std::min(static_cast<int32_t>(std::ceil(sx)), in.w - 1);
            const double tx = sx - x0;
            const float* p00 = in.at(y0, x0);
            const float* p01 = in.at(y0, x1);
            const float* p10 = in.at(y1, x0);
            const float* p11 = in.at(y1, x1);
            float* o = out.at(y, x);
            for (int32_t c = 0; c < in.c; ++c) {
                // Blends along x in the upper and lower rows, then between the two by ty, in
                // double until the final rounding to float.
                const double top = p00[c] + (static_cast<double>(p01[c]) - p00[c]) * tx;
                const double bottom = p10[c] + (static_cast<double>(p11[c]) - p10[c]) * tx;
                o[c] = static_cast<float>(top + (bottom - top) * ty);
            }
        }
    }
}

void padToSquare(const KyvFaceNetTensor& in, KyvFaceNetSquare rule, KyvFaceNetTensor& out) {
    const int32_t side = std::max(in.h, in.w);
    const int32_t d = side - std::min(in.h, in.w);
    // An odd difference puts the extra line after the image: 100x75 has d = 25, so 13 go after and
    // 12 before. Any other rule puts all of it after, leaving the image in the top left corner.
    const int32_t after = rule == KyvFaceNetSquare::CENTRED ? (d + 1) / 2 : d;
    const int32_t before = d - after;
    const int32_t top = in.h < in.w ? before : 0;
    const int32_t left = in.w < in.h ? before : 0;
    out.reshape(side, side, in.c);
    // The copy below covers just the image, so the zeros of the border come from here, whatever a
    // reused buffer held.
    std::fill(out.data.begin(), out.data.end(), 0.0f);
    const size_t rowValues = static_cast<size_t>(in.w) * in.c;
    for (int32_t y = 0; y < in.h; ++y) {
        std::memcpy(out.at(y + top, left), in.at(y, 0), rowValues * sizeof(float));
    }
}

}  // namespace kyv::facenet
