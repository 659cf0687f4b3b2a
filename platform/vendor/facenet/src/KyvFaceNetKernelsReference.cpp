// KyvFaceNetKernelsReference: the plain loops of the compute kernels, the forms the fast ones are checked against.
#include "KyvFaceNetKernels.h"

namespace kyv::facenet {

// Computes full, depthwise and 1x1 convolutions one output value at a time. The windowed loops
// first derive an output size and a leading pad for each axis, reshape the output to it, then
// shift their filter taps by that pad. A sum starts at the bias, or at zero when the bias pointer
// is null. Input and output must be different tensors, because the output is reshaped and written
// while the input is still being read. The functions that take a form pick between these loops and
// the fast kernels.
KyvFaceNetAxis sameAxis(int32_t n, int32_t k, int32_t s) {
    KyvFaceNetAxis axis;
    axis.out = (n + s - 1) / s;
    // Padding needed so that the last window still fits. For n = 512, k = 3, s = 2, out is 256 and
    // total is 255 * 2 + 3 - 512 = 1, so before is 0 and the odd cell goes to the end. With k
    // smaller than s the total can be negative, which counts as no padding.
    const int32_t total = (axis.out - 1) * s + k - n;
    axis.before = total > 0 ? total / 2 : 0;
    return axis;
}

KyvFaceNetAxis paddedAxis(KyvFaceNetPadding padding, int32_t n, int32_t k, int32_t s) {
    return padding == KyvFaceNetPadding::SAME ? sameAxis(n, k, s) : validAxis(n, k, s);
}

KyvFaceNetAxis validAxis(int32_t n, int32_t k, int32_t s) {
    KyvFaceNetAxis axis;
    // The test against k is needed because integer division truncates towards zero: n = 2, k = 3,
    // s = 2 would otherwise give -1 / 2 + 1 = 1 cell instead of none.
    axis.out = n >= k ? (n - k) / s + 1 : 0;
    return axis;
}

void convReference(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t kh, int32_t kw,
                   int32_t cout, int32_t stride, KyvFaceNetPadding padding, KyvFaceNetTensor& out) {
    const KyvFaceNetAxis ay = paddedAxis(padding, in.h, kh, stride);
    const KyvFaceNetAxis ax = paddedAxis(padding, in.w, kw, stride);
    out.reshape(ay.out, ax.out, cout);
    const int32_t cin = in.c;
    for (int32_t y = 0; y < out.h; ++y) {
        for (int32_t x = 0; x < out.w; ++x) {
            float* o = out.at(y, x);
            for (int32_t co = 0; co < cout; ++co) {
                float sum = bias != nullptr ? bias[co] : 0.0f;
                for (int32_t i = 0; i < kh; ++i) {
                    const int32_t iy = y * stride + i - ay.before;
                    // A tap outside the input adds nothing, as if the border were zero; the sum is
                    // not rescaled for the taps left out.
                    if (iy < 0 || iy >= in.h) continue;
                    for (int32_t j = 0; j < kw; ++j) {
                        const int32_t ix = x * stride + j - ax.before;
                        if (ix < 0 || ix >= in.w) continue;
                        const float* p = in.at(iy, ix);
                        // The filter is laid out [kh, kw, cin, cout] with the output channel
                        // running fastest, so the next input channel is cout floats further on.
                        // With kw = 3, cin = 2, cout = 4, the tap i = 1, j = 2 for co = 3 starts
                        // at (1 * 3 + 2) * 2 * 4 + 3 = 43 and goes on at 47.
                        const float* f = filter + (static_cast<size_t>(i) * kw + j) * cin * cout + co;
                        for (int32_t ci = 0; ci < cin; ++ci) sum += p[ci] * f[static_cast<size_t>(ci) * cout];
                    }
                }
                o[co] = sum;
            }
        }
    }
}

void depthwiseReference(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t stride,
                        KyvFaceNetTensor& out) {
    const KyvFaceNetAxis ay = sameAxis(in.h, 3, stride);
    const KyvFaceNetAxis ax = sameAxis(in.w, 3, stride);
    const int32_t channels = in.c;
    out.reshape(ay.out, ax.out, channels);
    for (int32_t y = 0; y < out.h; ++y) {
        for (int32_t x = 0; x < out.w; ++x) {
            float* o = out.at(y, x);
            for (int32_t c = 0; c < channels; ++c) {
                float sum = bias != nullptr ? bias[c] : 0.0f;
                for (int32_t i = 0; i < 3; ++i) {
                    const int32_t iy = y * stride + i - ay.before;
                    if (iy < 0 || iy >= in.h) continue;
                    for (int32_t j = 0; j < 3; ++j) {
                        const int32_t ix = x * stride + j - ax.before;
                        if (ix < 0 || ix >= in.w) continue;
                        // Channels do not mix: channel c reads its own nine taps, spaced channels
                        // floats apart.
                        sum += in.at(iy, ix)[c] * filter[(i * 3 + j) * channels + c];
                    }
                }
                o[c] = sum;
            }
        }
    }
}

void pointwiseReference(const KyvFaceNetTensor& in, const float* weights, const float* bias, int32_t cout,
                        KyvFaceNetTensor& out) {
    out.reshape(in.h, in.w, cout);
    const size_t pixels = static_cast<size_t>(in.h) * in.w;
    const int32_t cin = in.c;
    // A 1x1 kernel has no neighbours and needs no padding, so rows and columns collapse into one
    // pixel index.
    for (size_t p = 0; p < pixels; ++p) {
        const float* a = in.data.data() + p * cin;
        float* o = out.data.data() + p * cout;
        for (int32_t co = 0; co < cout; ++co) {
            float sum = bias != nullptr ? bias[co] : 0.0f;
            for (int32_t ci = 0; ci < cin; ++ci) sum += a[ci] * weights[static_cast<size_t>(ci) * cout + co];
            o[co] = sum;
        }
    }
}

void conv(KyvFaceNetForm form, const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t kh,
          int32_t kw, int32_t cout, int32_t stride, KyvFaceNetPadding padding, KyvFaceNetTensor& out) {
    // Any form other than FAST runs the plain loops. Both branches take the same arguments, so a
    // caller can switch form and compare results.
    if (form == KyvFaceNetForm::FAST) {
        convFast(in, filter, bias, kh, kw, cout, stride, padding, out);
    } else {
        convReference(in, filter, bias, kh, kw, cout, stride, padding, out);
    }
}

void depthwise(KyvFaceNetForm form, const KyvFaceNetTensor& in, const float* filter, const float* bias,
               int32_t stride, KyvFaceNetTensor& out) {
    if (form == KyvFaceNetForm::FAST) {
        depthwiseFast(in, filter, bias, stride, out);
    } else {
        depthwiseReference(in, filter, bias, stride, out);
    }
}

void pointwise(KyvFaceNetForm form, const KyvFaceNetTensor& in, const float* weights, const float* bias,
               int32_t cout, KyvFaceNetTensor& out) {
    if (form == KyvFaceNetForm::FAST) {
        pointwiseFast(in, weights, bias, cout, out);
    } else {
        pointwiseReference(in, weights, bias, cout, out);
    }
}

}  // namespace kyv::facenet
