// KyvFaceNetKernels: the operators of the face networks, each compute kernel in a plain reference form and a fast form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvFaceNetTensor.h"

namespace kyv::facenet {

// Which form of the compute kernels a network runs. The fast forms are built
// at -O3 with the wider vector units of the machine; the reference forms are
// the plain loops they are checked against (tests, benchmarks).
enum class KyvFaceNetForm { REFERENCE, FAST };

// TensorFlow's padding rules along one axis of n values, kernel k, stride s.
// "same": out = ceil(n / s), total padding max((out - 1) * s + k - n, 0),
// of which floor(total / 2) before (so an even axis under a 3x3 stride-2
// kernel gets 0 before and 1 after). "valid": no padding,
// out = floor((n - k) / s) + 1.
struct KyvFaceNetAxis {
    int32_t out = 0;
    int32_t before = 0;
};
KyvFaceNetAxis sameAxis(int32_t n, int32_t k, int32_t s);
KyvFaceNetAxis validAxis(int32_t n, int32_t k, int32_t s);

enum class KyvFaceNetPadding { SAME, VALID };
KyvFaceNetAxis paddedAxis(KyvFaceNetPadding padding, int32_t n, int32_t k, int32_t s);

// Contract of the three compute kernels: in and out are distinct tensors;
// out is reshaped to the output size; padded cells read as zero; bias may be
// null (no bias). Both forms give the same sums up to the order in which
// float products are added.
//
// Full convolution: filter [kh][kw][in.c][cout], bias [cout].
void convReference(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t kh, int32_t kw,
                   int32_t cout, int32_t stride, KyvFaceNetPadding padding, KyvFaceNetTensor& out);
void convFast(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t kh, int32_t kw,
              int32_t cout, int32_t stride, KyvFaceNetPadding padding, KyvFaceNetTensor& out);
// Depthwise 3x3 convolution, "same" padding, channel multiplier 1:
// filter [3][3][in.c], bias [in.c].
void depthwiseReference(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t stride,
                        KyvFaceNetTensor& out);
void depthwiseFast(const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t stride,
                   KyvFaceNetTensor& out);
// 1x1 convolution, stride 1 (also the fully connected layer on a 1x1 map):
// weights [in.c][cout], bias [cout].
void pointwiseReference(const KyvFaceNetTensor& in, const float* weights, const float* bias, int32_t cout,
                        KyvFaceNetTensor& out);
void pointwiseFast(const KyvFaceNetTensor& in, const float* weights, const float* bias, int32_t cout,
                   KyvFaceNetTensor& out);

// The form chosen at run time.
void conv(KyvFaceNetForm form, const KyvFaceNetTensor& in, const float* filter, const float* bias, int32_t kh,
          int32_t kw, int32_t cout, int32_t stride, KyvFaceNetPadding padding, KyvFaceNetTensor& out);
void depthwise(KyvFaceNetForm form, const KyvFaceNetTensor& in, const float* filter, const float* bias,
               int32_t stride, KyvFaceNetTensor& out);
void pointwise(KyvFaceNetForm form, const KyvFaceNetTensor& in, const float* weights, const float* bias,
               int32_t cout, KyvFaceNetTensor& out);

// The memory-bound operators have one form.
//
// Max pool k x k, stride s, "same" padding; padded cells are ignored.
void maxPool(const KyvFaceNetTensor& in, int32_t k, int32_t s, KyvFaceNetTensor& out);
// Average pool k x k, stride s, "valid": the plain mean of each window.
void avgPool(const KyvFaceNetTensor& in, int32_t k, int32_t s, KyvFaceNetTensor& out);

enum class KyvFaceNetActivation { RELU, RELU6, LEAKY };  // leaky slope 0.1
void activate(KyvFaceNetActivation activation, float* values, size_t n);
// dst[i] += src[i].
void addInto(const float* src, float* dst, size_t n);
// In place over n values; the largest value is taken off first.
void softmax(float* values, size_t n);
float sigmoid(float x);

// TensorFlow's legacy bilinear resize (no aligned corners, no half-pixel
// centres): output index d of an axis of n inputs and m outputs reads
// src = d * n / m, between floor(src) and min(ceil(src), n - 1).
void resizeBilinear(const KyvFaceNetTensor& in, int32_t outH, int32_t outW, KyvFaceNetTensor& out);

// Zero rows or columns added to the short axis to make a square.
// CENTRED: round(d / 2) (halves rounded up) after, the rest before, d being
// |h - w|. BOTTOM_RIGHT: all d after.
enum class KyvFaceNetSquare { CENTRED, BOTTOM_RIGHT };
void padToSquare(const KyvFaceNetTensor& in, KyvFaceNetSquare rule, KyvFaceNetTensor& out);

}  // namespace kyv::facenet
